// The peer of bench_openai_stream: the official openai SDK reading the same Responses stream from
// the same loopback fake. Prints one JSON line.
//   node openai_stream_peer.mjs THIRD_PARTY_DIR BASE_URL throughput|latency
import { createRequire } from 'node:module';

const [thirdParty, baseURL, mode] = process.argv.slice(2);
const require = createRequire(thirdParty + '/');
const OpenAI = require('openai').default ?? require('openai');

const client = new OpenAI({ apiKey: 'sk-bench', baseURL: baseURL + '/v1', maxRetries: 0 });

const start = process.hrtime.bigint();
const stream = await client.responses.create({ model: 'gpt-6-luna', input: 'bench', stream: true });
let text = '';
const latencies = [];
for await (const event of stream) {
  if (event.type !== 'response.output_text.delta') continue;
  if (mode === 'latency') {
    // The fake writes its monotonic send time into the delta.
    latencies.push(Number(process.hrtime.bigint() - BigInt(event.delta.trim())) / 1000);
  } else {
    text += event.delta;
  }
}
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
latencies.sort((a, b) => a - b);
const at = (q) => (latencies.length ? latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))] : 0);
console.log(JSON.stringify({ seconds, chars: text.length, p50: at(0.5), p99: at(0.99) }));
