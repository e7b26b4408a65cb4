// The official MCP SDK's client talking to `tovu mcp` over stdio, as an outside agent program does.
//   node sdk_client.mjs THIRD_PARTY TOVU
// Prints one JSON object: what the SDK accepted (its schemas validate every answer) and saw.
import { createRequire } from 'node:module';

const [thirdParty, tovu] = process.argv.slice(2);
const require = createRequire(`${thirdParty}/package.json`);
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const client = new Client({ name: 'sdk-check', version: '1.0.0' });
await client.connect(new StdioClientTransport({ command: tovu, args: ['mcp'], env: process.env, stderr: 'inherit' }));
const listed = await client.listTools();
const read = await client.callTool({ name: 'read_file', arguments: { path: 'Plan.md' } });
const outside = await client.callTool({ name: 'read_web_page', arguments: { url: 'https://example.com' } });
await client.ping();
const hints = Object.fromEntries(listed.tools.map((tool) => [tool.name, tool.annotations]));
console.log(JSON.stringify({
  server: client.getServerVersion(),
  names: listed.tools.map((tool) => tool.name),
  readFileHints: hints.read_file,
  deleteFileHints: hints.delete_file,
  readText: read.content[0].text,
  readIsError: read.isError ?? false,
  outside: { text: outside.content[0].text, isError: outside.isError },
}));
await client.close();
