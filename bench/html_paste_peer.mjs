// turndown (npm, pinned in third_party) converting the same HTML as the paste importer: the file
// is read once, converted a few times to warm the engine up, then timed in process.
// Prints {"seconds": CPU seconds per conversion, "bytes": length of the last Markdown}.
//   node html_paste_peer.mjs TURNDOWN_DIR FILE PASSES
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const [turndownDir, file, passesText] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const TurndownService = require(turndownDir);
const html = readFileSync(file, 'utf8');
const passes = Number(passesText);
const service = new TurndownService({ headingStyle: 'atx', codeBlockStyle: 'fenced', bulletListMarker: '-' });

let markdown = '';
for (let i = 0; i < 3; i++) markdown = service.turndown(html);
const started = process.cpuUsage();
for (let i = 0; i < passes; i++) markdown = service.turndown(html);
const used = process.cpuUsage(started);
console.log(JSON.stringify({ seconds: (used.user + used.system) / 1e6 / passes, bytes: markdown.length }));
