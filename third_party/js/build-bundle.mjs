// Bundles one of the renderer entry scripts into a single minified IIFE for JavaScriptCore:
//   node build-bundle.mjs <entry.js> <output.js> <package>...
// The packages named go into the bundle's opening comment with their versions and licences.
// MathJax's default font loads its glyph ranges on demand, which cannot work here, so its font
// imports are mapped to the TeX font, whose glyphs are all static.
import * as esbuild from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const [entry, output, ...packages] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const modules = path.join(here, '..', 'node_modules');
const notices = packages.map((name) => {
  const manifest = JSON.parse(fs.readFileSync(path.join(modules, name, 'package.json'), 'utf8'));
  return `${name} ${manifest.version} (${manifest.license})`;
});

const texFont = {
  name: 'tex-font',
  setup(build) {
    build.onResolve({filter: /^#default-font\//}, (args) => ({
      path: path.join(modules, '@mathjax/mathjax-tex-font/mjs', args.path.slice('#default-font/'.length)),
    }));
  },
};

await esbuild.build({
  entryPoints: [entry],
  outfile: output,
  bundle: true,
  format: 'iife',
  target: 'es2020',
  minify: true,
  legalComments: 'none',
  banner: {js: `/*! ${notices.join('; ')} */`},
  platform: 'neutral',
  mainFields: ['module', 'main'],
  nodePaths: [modules],
  plugins: [texFont],
  logLevel: 'warning',
});
