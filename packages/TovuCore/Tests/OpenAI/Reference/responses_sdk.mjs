// The official openai SDK as a second reader and sender of Responses requests, for the tests that
// compare our client with it over the same loopback fake.
//   node responses_sdk.mjs THIRD_PARTY_DIR BASE_URL read COUNT
//       makes COUNT streamed requests one after another and prints, for each, what the SDK's
//       events say: text, function calls, usage, web searches, citations, served model, failure
//   node responses_sdk.mjs THIRD_PARTY_DIR BASE_URL send BODIES_FILE
//       sends every body of the JSON list through responses.create and reads each answer whole
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const [thirdParty, baseURL, mode, argument] = process.argv.slice(2);
const require = createRequire(thirdParty + '/');
const OpenAI = require('openai').default ?? require('openai');

// Silent: a stream it cannot read is reported in the printed result, not on standard error.
const client = new OpenAI({ apiKey: 'sk-sdk-reference', baseURL, maxRetries: 0, logLevel: 'off' });

function messageTexts(items) {
  let text = '';
  for (const item of items) {
    if (item.type !== 'message') continue;
    for (const part of item.content ?? []) if (part.type === 'output_text') text += part.text;
  }
  return text;
}

function citations(items) {
  const seen = new Map();
  for (const item of items) {
    if (item.type !== 'message') continue;
    for (const part of item.content ?? []) {
      for (const annotation of part.annotations ?? []) {
        if (annotation.type === 'url_citation' && !seen.has(annotation.url)) seen.set(annotation.url, annotation.title);
      }
    }
  }
  return [...seen].map(([url, title]) => ({ url, title }));
}

async function read() {
  const stream = await client.responses.create({ model: 'gpt-6-luna', input: 'fixture', stream: true });
  let deltas = '';
  let completed = null;
  let failure = null;
  const doneItems = [];
  try {
    for await (const event of stream) {
      if (failure !== null) continue;
      if (event.type === 'response.output_text.delta') deltas += event.delta;
      else if (event.type === 'response.output_item.done') doneItems.push(event.item);
      else if (event.type === 'response.completed') completed = event.response;
      else if (event.type === 'response.failed') failure = event.response?.error?.message ?? '';
      else if (event.type === 'error') failure = event.message;
    }
  } catch (error) {
    failure = error.message;
  }
  if (failure !== null) return { failure };
  const items = completed ? completed.output : doneItems;
  const calls = new Map();
  for (const item of [...doneItems, ...(completed?.output ?? [])]) {
    if (item.type === 'function_call' && !calls.has(item.call_id)) {
      calls.set(item.call_id, { id: item.call_id, name: item.name, arguments: item.arguments });
    }
  }
  const searches = new Set();
  for (const item of [...doneItems, ...(completed?.output ?? [])]) {
    if (item.type === 'web_search_call') searches.add(item.id);
  }
  const usage = completed?.usage;
  return {
    text: completed ? messageTexts(items) : deltas,
    calls: [...calls.values()],
    usage: usage
      ? {
          input: usage.input_tokens,
          cachedInput: usage.input_tokens_details?.cached_tokens ?? 0,
          output: usage.output_tokens,
          reasoning: usage.output_tokens_details?.reasoning_tokens ?? 0,
        }
      : null,
    webSearchCalls: searches.size,
    citations: citations(items),
    servedModel: completed?.model ?? null,
  };
}

if (mode === 'read') {
  const results = [];
  for (let i = 0; i < Number(argument); ++i) results.push(await read());
  console.log(JSON.stringify(results));
} else if (mode === 'send') {
  for (const body of JSON.parse(readFileSync(argument, 'utf8'))) {
    const answer = await client.responses.create(body);
    if (body.stream) for await (const _ of answer);
  }
  console.log(JSON.stringify('sent'));
} else {
  console.error('unknown mode ' + mode);
  process.exit(2);
}
