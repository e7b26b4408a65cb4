// The peers of the code highlighting benchmark, on the blocks the benchmark wrote:
//   node code_highlighting_peer.mjs MODULES BLOCKS.json hljs PASSES
//     highlight.js 11 colouring each block (hljs.highlight with the block's language);
//   node code_highlighting_peer.mjs MODULES BLOCKS.json treesitter PASSES
//     web-tree-sitter parsing each block and running its highlight query (Query.matches).
// Prints {"seconds": [CPU seconds per block and pass, one per block], "items": [tokens or captures]}.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [modules, blocksFile, mode, passesText] = process.argv.slice(2);
const blocks = JSON.parse(readFileSync(blocksFile, 'utf8'));
const passes = Number(passesText);
const cpu = () => {
  const usage = process.cpuUsage();
  return (usage.user + usage.system) / 1e6;
};

const seconds = [];
const items = [];
if (mode === 'hljs') {
  const hljs = (await import(pathToFileURL(`${modules}/highlight.js/lib/common.js`).href)).default;
  for (const block of blocks) {
    hljs.highlight(block.text, { language: block.hljs, ignoreIllegals: true });
    const started = cpu();
    let html = '';
    for (let pass = 0; pass < passes; ++pass) html = hljs.highlight(block.text, { language: block.hljs, ignoreIllegals: true }).value;
    seconds.push((cpu() - started) / passes);
    items.push((html.match(/<span/g) || []).length);
  }
} else {
  const { Parser, Language, Query } = await import(pathToFileURL(`${modules}/web-tree-sitter/tree-sitter.js`).href);
  await Parser.init();
  for (const block of blocks) {
    const language = await Language.load(block.wasm);
    const query = new Query(language, block.queries.map((file) => readFileSync(file, 'utf8') + '\n').join(''));
    const parser = new Parser();
    parser.setLanguage(language);
    let count = 0;
    const run = () => {
      const tree = parser.parse(block.text);
      count = 0;
      for (const match of query.matches(tree.rootNode)) count += match.captures.length;
      tree.delete();
    };
    run();
    const started = cpu();
    for (let pass = 0; pass < passes; ++pass) run();
    seconds.push((cpu() - started) / passes);
    items.push(count);
    parser.delete();
    query.delete();
  }
}
console.log(JSON.stringify({ seconds, items }));
