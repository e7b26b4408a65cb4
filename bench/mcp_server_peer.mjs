// The peer of bench_mcp_server: the official MCP SDK's McpServer over stdio, serving one tool,
// read_file, on the same vault, with the answer ours gives (path, revision, line range, text).
//   node mcp_server_peer.mjs THIRD_PARTY_DIR VAULT
import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';
import { readFileSync, realpathSync } from 'node:fs';
import { join, sep } from 'node:path';

const [thirdParty, vault] = process.argv.slice(2);
const require = createRequire(thirdParty + '/');
const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { StdioServerTransport } = require('@modelcontextprotocol/sdk/server/stdio.js');
const { z } = require('zod');

const root = realpathSync(vault);
const server = new McpServer({ name: 'peer', version: '1.0.0' });
server.registerTool('read_file', {
  title: 'Read file',
  description: 'Reads a vault file.',
  inputSchema: { path: z.string() },
  annotations: { readOnlyHint: true, openWorldHint: false },
}, async ({ path }) => {
  const file = realpathSync(join(root, path));
  if (!file.startsWith(root + sep)) {
    return { content: [{ type: 'text', text: `tool_error: ${path} is outside the vault` }], isError: true };
  }
  const bytes = readFileSync(file);
  const text = bytes.toString('utf8');
  const lines = text.split('\n').length;
  const revision = createHash('sha256').update(bytes).digest('hex');
  return {
    content: [{ type: 'text', text: `path: ${path}\nexpected_revision: ${revision}\nlines: 1-${lines} of ${lines}\n\n${text}` }],
    isError: false,
  };
});
await server.connect(new StdioServerTransport());
