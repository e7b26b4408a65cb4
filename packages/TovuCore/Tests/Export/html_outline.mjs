// What parse5, a browser-grade HTML parser, builds from an HTML text on standard input:
//   node html_outline.mjs PARSE5_DIR document|fragment
// One line per element in document order, indented two spaces per level, with its attributes as
// name=JSON-value in the order written; one "!error CODE" line per parse error. Text is left out:
// the outline shows which markup a text made, not what it says.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [parse5Dir, mode] = process.argv.slice(2);
const parse5 = await import(pathToFileURL(`${parse5Dir}/dist/index.js`).href);
const html = readFileSync(0, 'utf8');
const errors = [];
const options = { onParseError: (error) => errors.push(error.code) };
const root = mode === 'fragment' ? parse5.parseFragment(html, options) : parse5.parse(html, options);

const lines = [];
const walk = (node, depth) => {
  for (const child of node.childNodes ?? []) {
    if (!child.tagName) continue;
    const attributes = child.attrs.map((a) => ` ${a.name}=${JSON.stringify(a.value)}`).join('');
    lines.push(`${'  '.repeat(depth)}${child.tagName}${attributes}`);
    walk(child.tagName === 'template' ? child.content : child, depth + 1);
  }
};
walk(root, 0);
for (const code of errors) lines.push(`!error ${code}`);
process.stdout.write(lines.map((line) => `${line}\n`).join(''));
