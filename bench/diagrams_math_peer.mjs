// The renderer bundles in Node, as bench_diagrams_math runs them in JavaScriptCore: warm renders
// timed by CPU time. node diagrams_math_peer.mjs <diagrams|math> <bundle> <inputs.json> <rounds>
// prints {"name": milliseconds per render, ...}. Rounds 0 times each input's first render instead,
// after one render of an input of its own (as a store meets formulas it has never drawn).
import fs from 'node:fs';
import vm from 'node:vm';

const [kind, bundle, inputs, roundsText] = process.argv.slice(2);
const rounds = roundsText === undefined ? 5 : Number(roundsText);
const context = {__tovuMeasure: (text, size, style) => String(text).length * size * ((style & 1) ? 0.62 : 0.56)};
vm.createContext(context);
vm.runInContext(fs.readFileSync(bundle, 'utf8'), context);
const items = JSON.parse(fs.readFileSync(inputs, 'utf8'));

async function renderDiagram(source) {
  context.__tovuResult = undefined;
  context.__tovuRender(source, 600);
  for (let round = 0; round < 10000; ++round) {
    await Promise.resolve();
    await new Promise((resolve) => setImmediate(resolve));
    if (context.__tovuResult !== undefined) return context.__tovuResult;
    if (!context.__pendingTimers()) break;
    context.__runTimers();
  }
  return context.__tovuResult;
}

const cpu = () => { const u = process.cpuUsage(); return (u.user + u.system) / 1000; };
const out = {};
const render = (input) => kind === 'diagrams' ? renderDiagram(input) : context.tovuMath(input, false, 16, 8, 100000);
if (rounds === 0) await render(kind === 'diagrams' ? 'flowchart LR\n  A --> B' : 'x');
for (const [name, input] of Object.entries(items)) {
  if (rounds === 0) {
    const started = cpu();
    await render(input);
    out[name] = cpu() - started;
    continue;
  }
  await render(input);  // warm
  const started = cpu();
  for (let i = 0; i < rounds; ++i) await render(input);
  out[name] = (cpu() - started) / rounds;
}
process.stdout.write(JSON.stringify(out));
