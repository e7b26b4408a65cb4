// The peer of bench_agent_session: the official openai SDK sending the bodies our agent session
// sent in one turn to the same loopback fake, one after another, reading each streamed answer.
// Prints one JSON line with the seconds of each round.
//   node agent_session_peer.mjs THIRD_PARTY_DIR BASE_URL BODIES_JSON REPEATS
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const [thirdParty, baseURL, bodiesFile, repeats] = process.argv.slice(2);
const require = createRequire(thirdParty + '/');
const OpenAI = require('openai').default ?? require('openai');

const client = new OpenAI({ apiKey: 'sk-bench', baseURL: baseURL + '/v1', maxRetries: 0 });
const bodies = JSON.parse(readFileSync(bodiesFile, 'utf8'));

const rounds = [];
for (let turn = 0; turn < Number(repeats); ++turn) {
  for (const body of bodies) {
    const start = process.hrtime.bigint();
    const stream = await client.responses.create(body);
    let calls = 0;
    let text = '';
    for await (const event of stream) {
      if (event.type === 'response.output_text.delta') text += event.delta;
      if (event.type === 'response.output_item.done' && event.item.type === 'function_call') ++calls;
    }
    rounds.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
}
console.log(JSON.stringify({ rounds }));
