// The import-folder listing through the MCP SDK's own client: pages of 100
// in byte order, what is left out (hidden names, links, other kinds, names
// that are not UTF-8) and which folders may be named.
// Usage: node sdk_imports.cjs ORVO_MCP; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { SECOND, writeProject, open, scratch, run } = require('./mcp_session.cjs');

const RELATIVE = 'expected a relative directory';
const file = (name) => ({ kind: 'file', name });
const folderRow = (name) => ({ kind: 'directory', name });

run('import listing', async () => {
  const { dir, remove } = scratch('orvo-mcp-imports-');
  const assets = path.join(dir, 'assets');
  const many = path.join(assets, 'many');
  const hundred = path.join(assets, 'hundred');
  fs.mkdirSync(many, { recursive: true });
  fs.mkdirSync(hundred);
  fs.mkdirSync(path.join(dir, 'elsewhere'));
  // Written in an order other than the names'.
  const names = Array.from({ length: 250 }, (_, i) => `clip-${String((i * 97) % 250).padStart(3, '0')}.gif`);
  for (const name of names) fs.writeFileSync(path.join(many, name), '');
  for (let i = 0; i < 100; i += 1) fs.writeFileSync(path.join(hundred, `${i}.png`), '');
  for (const name of ['b.png', 'B.png', 'a.wav', 'Z.gif', '_x', '.hidden.png']) fs.writeFileSync(path.join(assets, name), '');
  fs.mkdirSync(path.join(assets, 'Sounds'));
  fs.mkdirSync(path.join(assets, '.cache'));
  fs.symlinkSync('b.png', path.join(assets, 'link.png'));
  fs.symlinkSync('many', path.join(assets, 'many-link'));
  fs.symlinkSync('../elsewhere', path.join(assets, 'outside'));
  execFileSync('/usr/bin/mkfifo', [path.join(assets, 'pipe')]);
  // A name that is not UTF-8.
  execFileSync('/usr/bin/python3', ['-c', 'import os, sys; open(os.path.join(os.fsencode(sys.argv[1]), b"bad-\\xff.png"), "wb").close()', assets]);
  assert.equal(fs.readdirSync(assets, { encoding: 'buffer' }).some((n) => n.includes(0xff)), true);

  const folder = path.join(dir, 'p.orvoplenk');
  writeProject(folder, { duration: 10 * SECOND }, []);
  const s = await open(process.argv[2], folder, { assets });
  const digest = s.sha256();
  const list = async (args) => {
    const r = await s.call('list_import_assets', args);
    assert.equal(r.error, undefined, `${JSON.stringify(args)}: ${r.error}`);
    assert.deepEqual(Object.keys(r.value), ['entries', 'next_after']);
    return r.value;
  };

  // The root: byte order (upper case first), only files and folders.
  const root = [file('B.png'), folderRow('Sounds'), file('Z.gif'), file('_x'), file('a.wav'), file('b.png'),
    folderRow('hundred'), folderRow('many')];
  assert.deepEqual(await list({}), { entries: root, next_after: null });
  // Listed again, the same: every listing reads the folder from its start.
  assert.deepEqual(await list(undefined), { entries: root, next_after: null });
  assert.deepEqual(await list({ after: 'Z.gif' }), { entries: root.slice(3), next_after: null });
  assert.deepEqual(await list({ after: 'B' }), { entries: root, next_after: null });
  assert.deepEqual(await list({ after: 'many' }), { entries: [], next_after: null });

  // 250 files: 100, 100 and 50, passing next_after on.
  const sorted = [...names].sort();
  let after;
  const pages = [];
  for (;;) {
    const page = await list(after === undefined ? { directory: 'many' } : { directory: 'many', after });
    pages.push(page.entries.map((e) => e.name));
    assert.ok(page.entries.every((e) => e.kind === 'file'));
    if (page.next_after === null) break;
    assert.equal(page.next_after, page.entries[page.entries.length - 1].name);
    after = page.next_after;
  }
  assert.deepEqual(pages.map((p) => p.length), [100, 100, 50]);
  assert.deepEqual(pages.flat(), sorted);
  // Exactly 100: one page without a next one.
  const full = await list({ directory: 'hundred' });
  assert.equal(full.entries.length, 100);
  assert.equal(full.next_after, null);
  // A link to a folder inside may be listed through.
  assert.deepEqual((await list({ directory: 'many-link/' })).entries.length, 100);

  // Folders that may not be named, or cannot be opened.
  for (const directory of ['../x', '/tmp', '', './x', 'many/..', '.']) {
    assert.deepEqual(await s.call('list_import_assets', { directory }), { error: RELATIVE }, directory);
  }
  assert.deepEqual(await s.call('list_import_assets', { directory: 'outside' }), { error: `${RELATIVE}: outside leads outside the --assets folder` });
  assert.deepEqual(await s.call('list_import_assets', { directory: 'missing' }), { error: 'opening missing: No such file or directory' });
  assert.deepEqual(await s.call('list_import_assets', { directory: 'b.png' }), { error: 'opening b.png: Not a directory' });
  assert.equal(s.sha256(), digest);
  await s.close();

  const bare = await open(process.argv[2], folder);
  assert.deepEqual(await bare.call('list_import_assets', {}), { error: 'start orvo-mcp with --assets DIR to browse local imports' });
  await bare.close();
  remove();
});
