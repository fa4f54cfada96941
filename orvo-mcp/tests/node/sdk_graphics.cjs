// The graphics and annotation tools through the MCP SDK's own client: list
// positions, the graphics limit, GIFs imported from the assets folder, and
// how a drawing is removed or disappears; every refusal leaves project.json
// as it was and adds no step to the session history.
// Usage: node sdk_graphics.cjs ORVO_MCP; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SECOND, writeProject, open, scratch, run } = require('./mcp_session.cjs');
const { refused, undoDepth, draw, sized } = require('./media_checks.cjs');

const UNKNOWN = 'unknown graphic';
const CHOOSE = 'choose remove or disappearance';

const box = (red) => ({ kind: 'rectangle', range: { start: SECOND, end: 2 * SECOND }, a: { x: 0.1, y: 0.1 },
  b: { x: 0.5, y: 0.5 }, color: [red, 0, 0], stroke: 0.01, filled: false, opacity: 200, visible: true });
const point = (at, x) => ({ at, x, y: 0.5 });

run('graphics and annotations', async () => {
  const { dir, remove } = scratch('orvo-mcp-graphics-');
  const assets = path.join(dir, 'assets');
  fs.mkdirSync(assets);
  const spin = draw(path.join(assets, 'spin.gif'), 'testsrc2=s=64x48:r=10', 5);
  sized(path.join(assets, 'over.gif'), 8388609);
  fs.writeFileSync(path.join(assets, 'empty.gif'), '');
  fs.writeFileSync(path.join(assets, 'notes.gif'), 'not a picture\n');

  const duration = 10 * SECOND;
  const folder = path.join(dir, 'p.orvoplenk');
  writeProject(folder, {
    duration,
    ink: [
      { tool: 'pen', color: [255, 0, 0], released_at: 1.5 * SECOND, end: 3 * SECOND,
        points: [point(SECOND, 0.1), point(1.2 * SECOND, 0.2)] },
      // Without a release: completed at load, released where they ended.
      { tool: 'marker', color: [0, 255, 0], end: 5 * SECOND, points: [point(4 * SECOND, 0.3), point(4.5 * SECOND, 0.4)] },
      { tool: 'arrow', color: [0, 0, 255], end: 9.5 * SECOND, points: [point(8 * SECOND, 0.5), point(8.5 * SECOND, 0.6)] },
    ],
  }, []);
  const s = await open(process.argv[2], folder, { assets });
  let edits = 0;
  const edit = async (name, args) => {
    const r = await s.call(name, args);
    assert.equal(r.error, undefined, `${name} ${JSON.stringify(args)}: ${r.error}`);
    edits += 1;
    return r.value;
  };
  const graphics = (e) => edit('edit_graphics', { edit: e });
  const no = (name, args, message) => refused(s, folder, name, args, message);
  const reds = () => s.jq('[.graphics[].color[0]]');

  // Annotations: a position past the list, both or neither choice.
  await no('edit_annotation', { index: 3, remove: true }, 'unknown annotation');
  await no('edit_annotation', { index: 0, remove: true, disappearance: 'fade' }, CHOOSE);
  await no('edit_annotation', { index: 0 }, CHOOSE);
  await no('edit_annotation', { index: 0, remove: false }, CHOOSE);
  const ink = () => s.jq('[.ink[] | [.released_at, .end]]');
  // A stroke recorded without a release fades from its old end; the last one
  // is cut at the recording's end. That is how the project loads, so the
  // session history sees no change.
  assert.deepEqual(s.jq('.ink[1] | [.released_at, .end]'), [null, 5 * SECOND]);
  assert.deepEqual((await s.call('edit_annotation', { index: 1, disappearance: 'fade' })).value, { count: 3 });
  assert.deepEqual(ink(), [[1.5 * SECOND, 3 * SECOND], [5 * SECOND, 6.5 * SECOND], [9.5 * SECOND, duration]]);
  // "instant" ends a stroke at its release.
  assert.deepEqual(await edit('edit_annotation', { index: 0, remove: false, disappearance: 'instant' }), { count: 3 });
  assert.deepEqual(ink()[0], [1.5 * SECOND, 1.5 * SECOND]);
  assert.deepEqual(await edit('edit_annotation', { index: 0, disappearance: 'fade' }), { count: 3 });
  assert.deepEqual(ink()[0], [1.5 * SECOND, 3 * SECOND]);
  assert.deepEqual(await edit('edit_annotation', { index: 1, remove: true }), { count: 2 });
  assert.deepEqual(s.jq('[.ink[].tool]'), ['pen', 'arrow']);
  assert.equal(await undoDepth(s), 3);

  // Three graphics A, B, C; positions equal to the count name none.
  for (const [i, red] of [10, 20, 30].entries()) assert.deepEqual(await graphics({ add: { graphic: box(red) } }), { count: i + 1 });
  await no('edit_graphics', { edit: { replace: { index: 3, graphic: box(40) } } }, UNKNOWN);
  await no('edit_graphics', { edit: { remove: { index: 3 } } }, UNKNOWN);
  await no('edit_graphics', { edit: { move: { index: 3, to: 0 } } }, UNKNOWN);
  await no('edit_graphics', { edit: { move: { index: 0, to: 3 } } }, UNKNOWN);
  // Moving 0 to 2 ends at 2: B, C, A. Moving one onto itself keeps the order.
  assert.deepEqual(await graphics({ move: { index: 0, to: 2 } }), { count: 3 });
  assert.deepEqual(reds(), [20, 30, 10]);
  assert.deepEqual(await graphics({ move: { index: 2, to: 0 } }), { count: 3 });
  assert.deepEqual(reds(), [10, 20, 30]);
  assert.deepEqual((await s.call('edit_graphics', { edit: { move: { index: 1, to: 1 } } })).value, { count: 3 });
  assert.deepEqual(reds(), [10, 20, 30]);
  assert.deepEqual(await graphics({ replace: { index: 1, graphic: box(25) } }), { count: 3 });
  assert.deepEqual(await graphics({ remove: { index: 0 } }), { count: 2 });
  assert.deepEqual(reds(), [25, 30]);
  await no('edit_graphics', { edit: { add: { graphic: { ...box(1), range: { start: 0, end: 11 * SECOND } } } } },
    'trim must satisfy 0 <= start < end <= duration');

  // GIFs from the assets folder.
  const range = { start: SECOND, end: 3 * SECOND };
  const gif = (file) => ({ import_gif: { file, range, a: { x: 0.6, y: 0.1 }, b: { x: 0.9, y: 0.4 } } });
  await no('edit_graphics', { edit: gif('over.gif') }, 'invalid asset or asset exceeds size limit');
  await no('edit_graphics', { edit: gif('empty.gif') }, 'invalid GIF size');
  await no('edit_graphics', { edit: gif('notes.gif') }, 'Data is not in GIF format');
  await no('edit_graphics', { edit: gif('../spin.gif') }, 'expected a relative asset name');
  await no('edit_graphics', { edit: gif('gone.gif') }, 'reading gone.gif: No such file or directory');
  assert.deepEqual(await graphics(gif('spin.gif')), { count: 3 });
  const imported = s.jq('.graphics[2]');
  assert.equal(imported.kind.gif.data, fs.readFileSync(spin).toString('base64'));
  delete imported.kind;
  assert.deepEqual(imported, { range, a: { x: 0.6, y: 0.1 }, b: { x: 0.9, y: 0.4 }, color: [255, 255, 255],
    stroke: 0.004, filled: false, opacity: 255, visible: true });
  assert.ok(fs.readFileSync(path.join(folder, 'project.json'), 'utf8').includes('"stroke": 0.004,'));
  assert.equal(edits, 11);
  assert.equal(await undoDepth(s), edits);

  // At most 64 graphics.
  for (let count = 4; count <= 64; count += 1) await graphics({ add: { graphic: box(count) } });
  assert.equal(s.jq('.graphics | length'), 64);
  await no('edit_graphics', { edit: { add: { graphic: box(1) } } }, 'too many graphics');
  await no('edit_graphics', { edit: gif('spin.gif') }, 'too many graphics');
  assert.equal(await undoDepth(s), 32);
  await s.close();

  // Without --assets no GIF is read.
  const none = await open(process.argv[2], folder);
  await refused(none, folder, 'edit_graphics', { edit: gif('spin.gif') }, 'start orvo-mcp with --assets DIR to import local media');
  await none.close();
  remove();
});
