// The official MCP SDK's client talking to `tovu mcp` over stdio, as an outside agent program does.
//   node sdk_client.mjs THIRD_PARTY TOVU [SCENARIO]
// Prints one JSON object: what the SDK accepted (its schemas validate every answer) and saw. Without
// a scenario it lists the tools, reads one note, calls a tool outside the subset and pings; the
// scenarios are:
//   versions  connects once under each protocol version the server supports and lists its tools
//   reads     calls every reading tool, pictures and documents included
//   vaults    copies a note between two vaults, answering the questions it is asked in turn
//   noask     copies a note between two vaults as a client that cannot ask its user
import { createRequire } from 'node:module';

const [thirdParty, tovu, scenario = 'basic'] = process.argv.slice(2);
const require = createRequire(`${thirdParty}/package.json`);
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { ElicitRequestSchema } = require('@modelcontextprotocol/sdk/types.js');

// The SDK always offers its newest version; `offer` puts another one into its initialize request,
// and the version it then settles on is the one the server answered.
function transport(offer) {
  const stdio = new StdioClientTransport({ command: tovu, args: ['mcp'], env: process.env, stderr: 'inherit' });
  const agreed = { version: null };
  if (offer) {
    const send = stdio.send.bind(stdio);
    stdio.send = (message, options) => {
      if (message.method === 'initialize') {
        message = { ...message, params: { ...message.params, protocolVersion: offer } };
      }
      return send(message, options);
    };
  }
  stdio.setProtocolVersion = (version) => { agreed.version = version; };
  return { stdio, agreed };
}

async function connected(capabilities = {}, offer = undefined) {
  const client = new Client({ name: 'sdk-check', version: '1.0.0' }, { capabilities });
  const { stdio, agreed } = transport(offer);
  await client.connect(stdio);
  return { client, agreed };
}

function text(result) {
  return result.content[0].text;
}

// What a tool result holds, without the bytes: the SDK has already checked each item's shape.
function shape(result) {
  return {
    isError: result.isError ?? false,
    text: text(result),
    items: result.content.slice(1).map((item) => item.type === 'image'
      ? { type: item.type, mimeType: item.mimeType, bytes: Buffer.from(item.data, 'base64').length }
      : { type: item.type, uri: item.resource.uri, mimeType: item.resource.mimeType,
          bytes: Buffer.from(item.resource.blob, 'base64').length }),
  };
}

function revision(read) {
  return /expected_revision: (\S+)/.exec(text(read))[1];
}

async function basic() {
  const { client } = await connected();
  const listed = await client.listTools();
  const read = await client.callTool({ name: 'read_file', arguments: { path: 'Plan.md' } });
  const outside = await client.callTool({ name: 'read_web_page', arguments: { url: 'https://example.com' } });
  await client.ping();
  const hints = Object.fromEntries(listed.tools.map((tool) => [tool.name, tool.annotations]));
  await client.close();
  return {
    server: client.getServerVersion(),
    names: listed.tools.map((tool) => tool.name),
    readFileHints: hints.read_file,
    deleteFileHints: hints.delete_file,
    readText: read.content[0].text,
    readIsError: read.isError ?? false,
    outside: { text: outside.content[0].text, isError: outside.isError },
  };
}

async function versions() {
  const seen = {};
  for (const offer of ['2025-11-25', '2025-06-18', '2025-03-26', '2024-11-05']) {
    const { client, agreed } = await connected({}, offer);
    const listed = await client.listTools();
    await client.ping();
    seen[offer] = {
      agreed: agreed.version,
      tools: listed.tools.map((tool) => ({ name: tool.name, title: tool.title, annotations: tool.annotations })),
    };
    await client.close();
  }
  return seen;
}

// One change is made first, so that the note has a version to list and read.
async function reads() {
  const { client } = await connected();
  const call = async (name, args) => shape(await client.callTool({ name, arguments: args }));
  const results = {};
  results.append_to_note = await call('append_to_note', { note: 'Plan.md', text: 'Ask the client.' });
  results.search_notes = await call('search_notes', { query: 'plan' });
  results.search_text = await call('search_text', { query: 'Ship' });
  results.glob_files = await call('glob_files', { pattern: '**/*' });
  results.list_directory = await call('list_directory', {});
  results.file_info = await call('file_info', { path: 'Plan.md' });
  results.read_file = await call('read_file', { path: 'Plan.md' });
  results.list_recent_notes = await call('list_recent_notes', {});
  results.list_versions = await call('list_versions', { path: 'Plan.md' });
  const version = /^([0-9a-f]{12}) /m.exec(results.list_versions.text);
  results.read_version = await call('read_version', { path: 'Plan.md', version: version ? version[1] : 'none' });
  results.diagram_guide = await call('diagram_guide', {});
  results.picture = await call('read_attachment', { path: 'Pictures/Chart.png' });
  results.document = await call('read_attachment', { path: 'Scans/Café receipt.pdf' });
  await client.close();
  return results;
}

// Four copies from Work into Home: the answers to the questions are, in turn, decline, accept with
// nothing filled in (the SDK fills in the schema's default), and accept with "Always allow"; the
// fourth copy must not ask.
async function vaults() {
  const { client } = await connected({ elicitation: { form: { applyDefaults: true } } });
  const answers = [{ action: 'decline' }, { action: 'accept', content: {} },
    { action: 'accept', content: { alwaysAllow: true } }];
  const questions = [];
  client.setRequestHandler(ElicitRequestSchema, (request) => {
    questions.push({ message: request.params.message, requestedSchema: request.params.requestedSchema });
    return answers[questions.length - 1] ?? { action: 'cancel' };
  });
  const read = await client.callTool({ name: 'read_file', arguments: { path: 'Work/Plan.md' } });
  const copies = [];
  for (let number = 0; number < 4; ++number) {
    const copied = await client.callTool({
      name: 'copy_file',
      arguments: { source: 'Work/Plan.md', destination: `Home/Copy ${number}.md`, expected_revision: revision(read) },
    });
    copies.push({ isError: copied.isError ?? false, text: text(copied), questionsSoFar: questions.length });
  }
  await client.close();
  return { questions, copies };
}

async function noask() {
  const { client } = await connected();
  const read = await client.callTool({ name: 'read_file', arguments: { path: 'Work/Plan.md' } });
  const copied = await client.callTool({
    name: 'copy_file',
    arguments: { source: 'Work/Plan.md', destination: 'Home/Copy.md', expected_revision: revision(read) },
  });
  await client.close();
  return { isError: copied.isError ?? false, text: text(copied) };
}

const scenarios = { basic, versions, reads, vaults, noask };
console.log(JSON.stringify(await scenarios[scenario]()));
