// turndown on linkedom's DOM converting the same page as the web reader's HTML-to-Markdown
// renderer: parse the HTML, convert the body. Prints {"seconds": CPU seconds per pass, "bytes":
// length of the last pass's Markdown}.
//   node html_markdown_peer.mjs NODE_MODULES FILE PASSES
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const [modules, file, passesText] = process.argv.slice(2);
const require = createRequire(`${modules}/`);
const { parseHTML } = require('linkedom');
const TurndownService = require('turndown');
const html = readFileSync(file, 'utf8');
const passes = Number(passesText);
let bytes = 0;
const started = process.cpuUsage();
for (let pass = 0; pass < passes; pass++) {
  const { document } = parseHTML(html);
  const service = new TurndownService({ headingStyle: 'atx', codeBlockStyle: 'fenced' });
  service.remove(['script', 'style', 'nav', 'footer', 'aside', 'button', 'select', 'iframe', 'svg']);
  bytes = service.turndown(document.body ?? document.documentElement).length;
}
const used = process.cpuUsage(started);
console.log(JSON.stringify({ seconds: (used.user + used.system) / 1e6 / passes, bytes }));
