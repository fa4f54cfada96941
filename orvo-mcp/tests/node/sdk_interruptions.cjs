// What a client does out of the usual order, through the MCP SDK's own client
// and transport: a ping before the handshake (answered, and the handshake
// still taken), arguments of many megabytes (the error quotes a short prefix),
// and an export cancelled half-way (it stops, leaves --out byte for byte as
// it was, and leaves no temporary file).
// Usage: node sdk_interruptions.cjs ORVO_MCP; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { LONG, SECOND, open, scratch, run, writeProject, writeRecording } = require('./mcp_session.cjs');

// The stdio transport, started before the client is given it: the test sends
// its own messages first, then the client takes over (its start is the one
// already made).
function earlyTransport(program, args) {
  const inner = new StdioClientTransport({ command: program, args, stderr: 'pipe' });
  const early = [];
  const outer = {
    started: inner.start().then(() => {
      inner.onmessage = (m) => (outer.onmessage ? outer.onmessage(m) : early.push(m));
      inner.onclose = () => outer.onclose && outer.onclose();
      inner.onerror = (e) => outer.onerror && outer.onerror(e);
    }),
    early,
    start: async () => outer.started,
    send: (m, o) => inner.send(m, o),
    close: () => inner.close(),
    setProtocolVersion: () => {},
  };
  return { inner, outer };
}

// The next message the server sends before the client is connected.
async function nextEarly(early) {
  for (let i = 0; i < 500 && early.length === 0; ++i) await new Promise((r) => setTimeout(r, 10));
  assert.ok(early.length > 0, 'no answer before the handshake');
  return early.shift();
}

run('interruptions', async () => {
  const { dir, remove } = scratch('orvo-mcp-interruptions-');

  // A ping before initialize is answered; the handshake that follows works.
  const small = path.join(dir, 'small.orvoplenk');
  writeProject(small, { duration: 10 * SECOND });
  const { inner, outer } = earlyTransport(process.argv[2], ['--project', small, '--out', path.join(dir, 'small.mp4')]);
  const stderr = [];
  inner.stderr.on('data', (c) => stderr.push(String(c)));
  await outer.started;
  for (const id of ['before-1', 7]) {
    await inner.send({ jsonrpc: '2.0', id, method: 'ping' });
    assert.deepEqual(await nextEarly(outer.early), { jsonrpc: '2.0', id, result: {} });
  }
  const client = new Client({ name: 'orvo-mcp-check', version: '1.0.0' });
  await client.connect(outer);
  assert.equal(client.getServerVersion().name, 'orvo-mcp');
  assert.deepEqual(await client.ping(), {});

  // A name or key of 10 MB comes back as its first 60 characters and "...".
  const huge = 'n'.repeat(10 * 1024 * 1024);
  const shown = 'n'.repeat(60) + '...';
  for (const [request, message] of [
    [{ name: huge, arguments: {} }, `Unknown tool: ${shown}`],
    [{ name: 'set_trim', arguments: { [huge]: 1 } },
      `failed to deserialize parameters: unknown field \`${shown}\`, expected \`start\` or \`end\``],
  ]) {
    await assert.rejects(client.callTool(request), (e) => {
      assert.equal(e.code, -32602);
      assert.equal(e.message, `MCP error -32602: ${message}`);
      return true;
    });
  }
  await client.close();
  assert.equal(stderr.join(''), '');

  // An export cancelled half-way: the time of a whole export is measured
  // first in this run, then the next export (of a changed edit) is cancelled
  // after half that time, while its temporary file is being written.
  const folder = path.join(dir, 'p.orvoplenk');
  writeRecording(folder, { size: '640x360', seconds: 6 });
  const out = path.join(dir, 'out.mp4');
  const s = await open(process.argv[2], folder, { out });
  const began = performance.now();
  const first = await s.call('export', {}, LONG);
  const whole = performance.now() - began;
  assert.equal(first.error, undefined, first.error);
  const before = fs.readFileSync(out);
  const beforeInode = fs.statSync(out).ino;
  assert.equal((await s.call('set_trim', { start: 0, end: 5 * SECOND })).error, undefined);

  const temporaries = () => fs.readdirSync(dir).filter((n) => n.startsWith('.orvo-') || n.startsWith('.tmp'));
  const abort = new AbortController();
  let seenTemporary = false;
  const poll = setInterval(() => { if (temporaries().length > 0) seenTemporary = true; }, 5);
  const cancelled = s.client.callTool({ name: 'export', arguments: {} }, undefined, { ...LONG, signal: abort.signal });
  await new Promise((r) => setTimeout(r, whole / 2));
  abort.abort('half-way');
  await assert.rejects(cancelled);
  // The output lock is handed on only when the cancelled export has ended:
  // the chapter file written next proves it is over.
  const chapters = await s.call('export_guide', { format: 'vtt' }, LONG);
  clearInterval(poll);
  assert.equal(chapters.error, undefined, chapters.error);
  assert.ok(seenTemporary, 'the cancelled export had not started writing');
  assert.deepEqual(temporaries(), []);
  assert.equal(fs.statSync(out).ino, beforeInode);
  assert.ok(fs.readFileSync(out).equals(before), '--out changed');
  await s.close();
  process.stdout.write(`whole export ${Math.round(whole)} ms, cancelled after ${Math.round(whole / 2)} ms\n`);
  remove();
});
