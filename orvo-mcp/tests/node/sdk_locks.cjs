// The bundle lock against util-linux flock(1), through the MCP SDK's own
// client: while flock holds .orvoplenk-mcp.lock, set_trim is answered only
// after the holder has ended and works on project.json as the holder left it;
// the same call cancelled by the client (notifications/cancelled) while it
// waits is still saved, and undo_edit undoes it.
// Usage: node sdk_locks.cjs ORVO_MCP; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { SECOND, checkKeyOrder, open, writeProject } = require('./mcp_session.cjs');

const FLOCK = '/usr/bin/flock';

// Starts flock on the bundle lock running script (with the folder as $1);
// resolves once the lock is held, with the time it was held and a promise of
// the holder's exit code.
function holdLock(folder, script) {
  return new Promise((resolve, reject) => {
    const holder = spawn(FLOCK, [path.join(folder, '.orvoplenk-mcp.lock'), '/bin/sh', '-c', `echo held; ${script}`, 'sh', folder],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    const ended = new Promise((done) => holder.on('exit', (code) => done(code)));
    holder.on('error', reject);
    holder.stdout.once('data', (chunk) => {
      assert.equal(String(chunk), 'held\n');
      resolve({ ended, heldAt: performance.now() });
    });
  });
}

async function until(check, what) {
  const limit = performance.now() + 30000;
  while (!check()) {
    if (performance.now() > limit) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

(async () => {
  const [program] = process.argv.slice(2);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvo-mcp-locks-'));
  const folder = path.join(dir, 'p.orvoplenk');
  const manifest = path.join(folder, 'project.json');
  writeProject(folder, { duration: 2 * SECOND }, [{ kind: 'click', at: SECOND, position: { x: 0.25, y: 0.75 } }]);
  const results = [];
  const session = await open(program, folder, { out: path.join(dir, 'out.mp4'), log: results });
  const call = session.call;
  const read = () => JSON.parse(fs.readFileSync(manifest));

  // The holder rewrites project.json with jq, then keeps the lock a little longer.
  const rewritten = await holdLock(folder,
    'sleep 2; /usr/bin/jq ".hide_captions = true" "$1/project.json" >"$1/next.json" && mv "$1/next.json" "$1/project.json"; sleep 1');
  const trimmed = await call('set_trim', { start: 0, end: SECOND });
  // The holder lets go 3 s after it took the lock; an edit that did not
  // wait would be answered within milliseconds.
  const waited = performance.now() - rewritten.heldAt;
  assert.ok(waited >= 2500, `set_trim was answered ${waited} ms after flock took the lock`);
  assert.equal(await rewritten.ended, 0);
  assert.equal(trimmed.text, `{"kept_range":{"end":${SECOND},"start":0}}`);
  assert.equal(read().hide_captions, true);
  assert.deepEqual(read().trim, { start: 0, end: SECOND });
  const afterFirst = fs.readFileSync(manifest);

  // Cancelled while it waits: the client gives up, the edit is still saved.
  const held = await holdLock(folder, 'sleep 3');
  const abort = new AbortController();
  const cancelled = call('set_trim', { start: 0, end: SECOND / 2 }, { signal: abort.signal });
  setTimeout(() => abort.abort('the client gave up'), 300);
  await assert.rejects(cancelled);
  assert.deepEqual(read().trim, { start: 0, end: SECOND });  // still waiting for the lock
  await held.ended;
  await until(() => read().trim && read().trim.end === SECOND / 2, 'the cancelled edit to be saved');
  assert.equal((await call('undo_edit')).text, '{"can_redo":true,"can_undo":true}');
  assert.deepEqual(fs.readFileSync(manifest), afterFirst);
  assert.equal((await call('redo_edit')).text, '{"can_redo":false,"can_undo":true}');
  assert.deepEqual(read().trim, { start: 0, end: SECOND / 2 });

  await session.close();
  fs.rmSync(dir, { recursive: true, force: true });
  process.stdout.write('locks checked; ' + checkKeyOrder(results) + '\n');
})().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
