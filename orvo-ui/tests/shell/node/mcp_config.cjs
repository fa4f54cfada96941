// Starts the server an MCP client configuration names, with the MCP SDK's own
// stdio client, exactly as the configuration gives its command and arguments,
// and lists its tools. Usage: node mcp_config.cjs CONFIG.json
// Prints one JSON document: the command and arguments used and the tool names.
'use strict';
const fs = require('node:fs');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

(async () => {
  const config = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  const server = config.mcpServers.orvoplenk;
  const transport = new StdioClientTransport({ command: server.command, args: server.args, stderr: 'pipe' });
  const client = new Client({ name: 'orvo-config-check', version: '1.0.0' });
  await client.connect(transport);
  const { tools } = await client.listTools();
  await client.close();
  process.stdout.write(JSON.stringify({ command: server.command, args: server.args, tools: tools.map((t) => t.name) }));
})().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
