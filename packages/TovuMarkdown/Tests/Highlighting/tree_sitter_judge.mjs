// Reads jobs as JSON on standard input: [{wasm, queries: [file...], file}], parses each file with
// web-tree-sitter and the grammar's own .wasm, and prints one JSON line per job: the error flag,
// the captures of Query.matches after its predicates as [name, start, end] in UTF-16 units, and
// every child below the root, depth first, as [type, fieldNameForChild].
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [moduleFolder] = process.argv.slice(2);
const { Parser, Language, Query } = await import(pathToFileURL(`${moduleFolder}/web-tree-sitter/tree-sitter.js`).href);
await Parser.init();

const jobs = JSON.parse(readFileSync(0, 'utf8'));
const languages = new Map();
for (const job of jobs) {
  if (!languages.has(job.wasm)) languages.set(job.wasm, await Language.load(job.wasm));
  const language = languages.get(job.wasm);
  const parser = new Parser();
  parser.setLanguage(language);
  const source = readFileSync(job.file, 'utf8');
  const tree = parser.parse(source);
  const querySource = job.queries.map((file) => readFileSync(file, 'utf8') + '\n').join('');
  const query = new Query(language, querySource);
  const captures = [];
  for (const match of query.matches(tree.rootNode)) {
    for (const capture of match.captures) captures.push([capture.name, capture.node.startIndex, capture.node.endIndex]);
  }
  const walk = [];
  const visit = (node) => {
    for (let i = 0; i < node.childCount; ++i) {
      const child = node.child(i);
      walk.push([child.type, node.fieldNameForChild(i)]);
      visit(child);
    }
  };
  visit(tree.rootNode);
  console.log(JSON.stringify({ file: job.file, hasError: tree.rootNode.hasError, captures, walk }));
  query.delete();
  tree.delete();
  parser.delete();
}
