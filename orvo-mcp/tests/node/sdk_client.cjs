// Drives orvo-mcp with the MCP SDK's own client over stdio and checks what a
// client sees: the handshake, the server information, the tool list and a
// refused call. Usage: node sdk_client.cjs ORVO_MCP MARK_SVG
// Prints one JSON document with what was checked; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const expectedTools = require('./tools.json');
const { instructions } = require('./server.json');

(async () => {
  const [program, markFile] = process.argv.slice(2);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvo-mcp-sdk-'));
  const project = path.join(dir, 'new.orvoplenk');
  const stderr = [];
  const transport = new StdioClientTransport({
    command: program,
    args: ['--project', project, '--out', path.join(dir, 'out.mp4')],
    env: { ...process.env },
    stderr: 'pipe',
  });
  transport.stderr.on('data', (chunk) => stderr.push(String(chunk)));
  // The client hands the answered version to a transport that takes it.
  let answered;
  transport.setProtocolVersion = (version) => {
    answered = version;
  };
  const client = new Client({ name: 'orvo-sdk-check', version: '1.0.0' });
  await client.connect(transport);

  assert.equal(answered, '2025-11-25');
  const info = client.getServerVersion();
  assert.equal(info.name, 'orvo-mcp');
  assert.equal(info.version, '0.21.60');
  assert.equal(info.icons.length, 1);
  const icon = info.icons[0];
  const prefix = 'data:image/svg+xml;base64,';
  assert.ok(icon.src.startsWith(prefix), icon.src.slice(0, 40));
  assert.deepEqual(Buffer.from(icon.src.slice(prefix.length), 'base64'), fs.readFileSync(markFile));
  assert.equal(icon.mimeType, 'image/svg+xml');
  assert.deepEqual(icon.sizes, ['any']);
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  assert.equal(client.getInstructions(), instructions);
  assert.equal(Buffer.byteLength(client.getInstructions()), 511);

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  assert.equal(tools.length, 39);
  assert.equal(names[0], 'add_zoom_keyframe');
  assert.equal(names[38], 'update_zoom_keyframe');
  assert.ok(names.indexOf('export') < names.indexOf('export_guide'));
  assert.deepEqual(names, Object.keys(expectedTools).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))));
  const counts = { readOnlyHint: 0, idempotentHint: 0 };
  for (const tool of tools) {
    const expected = expectedTools[tool.name];
    assert.equal(tool.description, expected.description, tool.name);
    assert.equal(tool.title, undefined, tool.name);
    assert.equal(tool.inputSchema.type, 'object', tool.name);
    const a = tool.annotations;
    assert.equal(a.openWorldHint, false, tool.name);
    assert.equal('destructiveHint' in a, false, tool.name);
    assert.equal('title' in a, false, tool.name);
    assert.equal(a.readOnlyHint === true, expected.hint === 'read-only', tool.name);
    assert.equal(a.idempotentHint === true, expected.hint === 'idempotent', tool.name);
    for (const k of Object.keys(counts)) if (a[k] === true) counts[k] += 1;
  }
  assert.deepEqual(counts, { readOnlyHint: 12, idempotentHint: 6 });
  for (const name of ['edit_graphics', 'set_sound_effects']) {
    assert.ok(tools.find((t) => t.name === name).description.includes('\u2013'), name);
  }

  // A call that does not decode is a JSON-RPC error, not a tool result.
  await assert.rejects(client.callTool({ name: 'set_trim', arguments: { start: 0 } }), (e) => {
    assert.equal(e.code, -32602);
    assert.match(e.message, /failed to deserialize parameters: missing field `end`/);
    return true;
  });
  // A server for a new destination starts without a recording.
  const idle = await client.callTool({ name: 'get_recording_status', arguments: {} });
  assert.equal(idle.isError, false);
  assert.deepEqual(idle.structuredContent, { state: 'idle' });
  assert.equal(idle.content[0].text, '{"state":"idle"}');

  await client.close();
  assert.equal(fs.existsSync(project), false);
  fs.rmSync(dir, { recursive: true, force: true });
  process.stdout.write(JSON.stringify({ tools: tools.length, protocol: answered, stderr: stderr.join('') }) + '\n');
})().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
