// Edits, undo and redo through the MCP SDK's own client on a project folder
// written here: the answers a client reads and the bytes of project.json.
// Usage: node sdk_edits.cjs ORVO_MCP; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { SECOND, checkKeyOrder, open, writeProject } = require('./mcp_session.cjs');

const NO_MATCH = 'no matching session history for the current project revision';
const NO_FURTHER = 'no further edit in this direction';

(async () => {
  const [program] = process.argv.slice(2);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvo-mcp-edits-'));
  const folder = path.join(dir, 'p.orvoplenk');
  const manifest = path.join(folder, 'project.json');
  writeProject(folder, { duration: 2 * SECOND }, [{ kind: 'click', at: SECOND, position: { x: 0.25, y: 0.75 } }]);
  const results = [];
  const session = await open(program, folder, { out: path.join(dir, 'out.mp4'), log: results });
  const call = session.call;
  const bytes = () => fs.readFileSync(manifest);
  const inode = () => fs.statSync(manifest).ino;

  assert.deepEqual(await call('undo_edit'), { error: NO_MATCH });

  // A no-op edit rewrites the file without a history entry.
  const firstInode = inode();
  await call('set_trim', { start: 0, end: 2 * SECOND });
  assert.notEqual(inode(), firstInode);
  const beforeEdit = bytes();
  assert.deepEqual(await call('undo_edit'), { error: NO_MATCH });

  assert.equal((await call('set_trim', { start: 0, end: SECOND })).text, `{"kept_range":{"end":${SECOND},"start":0}}`);
  const afterEdit = bytes();
  assert.equal((await call('undo_edit')).text, '{"can_redo":true,"can_undo":false}');
  assert.deepEqual(bytes(), beforeEdit);
  assert.deepEqual(await call('undo_edit'), { error: NO_FURTHER });
  assert.equal((await call('redo_edit')).text, '{"can_redo":false,"can_undo":true}');
  assert.deepEqual(bytes(), afterEdit);
  assert.equal((await call('undo_edit')).text, '{"can_redo":true,"can_undo":false}');
  await call('set_trim', { start: 1, end: SECOND });
  assert.deepEqual(await call('redo_edit'), { error: NO_FURTHER });

  // Refused edits leave the bytes and the history.
  const settled = bytes();
  for (const [name, args, message] of [
    ['set_trim', { start: SECOND, end: SECOND }, 'trim must satisfy 0 <= start < end <= duration'],
    ['edit_scenes', { edits: [{ split: { at: SECOND } }, { remove: { index: 2 } }] }, 'unknown scene'],
    ['edit_scenes', { edits: [] }, 'expected 1\u2013256 scene edits'],
  ]) {
    assert.deepEqual(await call(name, args), { error: message }, name);
    assert.deepEqual(bytes(), settled, name);
  }

  // An outside rewrite: undo refuses and touches nothing; the next edit starts anew.
  const rewritten = execFileSync('/usr/bin/jq', ['.hide_captions = true', manifest]);
  fs.writeFileSync(manifest, rewritten);
  const sum = () => execFileSync('/usr/bin/sha256sum', [manifest]).toString();
  const outside = sum();
  assert.deepEqual(await call('undo_edit'), { error: NO_MATCH });
  assert.equal(sum(), outside);
  await call('edit_scenes', { edits: [{ cut: { range: { start: SECOND / 2, end: SECOND } } }] });
  assert.equal((await call('undo_edit')).text, '{"can_redo":true,"can_undo":false}');
  const back = JSON.parse(bytes());
  assert.equal(back.hide_captions, true);
  assert.equal('scenes' in back, false);

  const project = await call('get_project');
  assert.equal(project.value.ticks_per_second, 254016000000);
  assert.equal(project.value.output, path.join(dir, 'out.mp4'));
  assert.equal(project.value.manifest.hide_captions, true);
  const scenes = await call('list_scenes');
  assert.deepEqual(scenes.value.kept_range, { end: SECOND, start: 1 });
  const clicks = await call('list_clicks', { limit: 1 });
  assert.equal(clicks.text, '{"clicks":[{"at":254016000000,"button":null,"position":{"x":0.25,"y":0.75}}],"next_start":null}');

  await session.close();
  fs.rmSync(dir, { recursive: true, force: true });
  process.stdout.write('edits checked; ' + checkKeyOrder(results) + '\n');
})().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
