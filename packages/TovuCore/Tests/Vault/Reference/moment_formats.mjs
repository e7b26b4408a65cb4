// Writes what the moment package makes of each format for each date and locale, in UTC, so the
// tests can compare the template date formats with it. Usage:
//   node moment_formats.mjs <node_modules folder> <input.json> <output.json>
// input: {"locales": [...], "formats": [...], "dates": [milliseconds since 1970, ...]}
// output: {locale: {format: [text per date]}}
import { createRequire } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';

const [modules, inputPath, outputPath] = process.argv.slice(2);
const require = createRequire(`${modules}/`);
const moment = require('moment');
const { locales, formats, dates } = JSON.parse(readFileSync(inputPath, 'utf8'));
for (const locale of locales) {
  if (locale !== 'en') require(`moment/locale/${locale}`);
}
const output = {};
for (const locale of locales) {
  output[locale] = {};
  for (const format of formats) {
    output[locale][format] = dates.map((milliseconds) => moment.utc(milliseconds).locale(locale).format(format));
  }
}
writeFileSync(outputPath, JSON.stringify(output));
