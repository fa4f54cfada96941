// The zoom tools through the MCP SDK's own client: automatic zoom with its
// settings, and single keys added, replaced and removed by their time.
// Usage: node sdk_zoom.cjs ORVO_MCP; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const { SECOND, writeProject, open, scratch, run } = require('./mcp_session.cjs');

const RANGE = 'auto zoom must be 1\u20134\u00d7 with hold times of 0\u201330 seconds';
const NO_INPUT = 'recording contains no clicks, scrolls or typing locations';
const TAKEN = 'a zoom keyframe already exists at the destination timestamp';
const NO_KEY = 'no zoom keyframe at the specified timestamp';

const move = (at, x, y) => ({ kind: 'move', at, position: { x, y } });
const active = [
  move(0, 0.5, 0.5),
  { kind: 'click', at: SECOND, position: { x: 0.2, y: 0.3 }, button: 'left' },
  move(2 * SECOND, 0.6, 0.6),
  { kind: 'scroll', at: 3 * SECOND, position: { x: 0.7, y: 0.4 } },
  { kind: 'typing', at: 5 * SECOND, position: { x: 0.3, y: 0.8 } },
  { kind: 'click', at: 7 * SECOND, position: { x: 0.8, y: 0.2 }, button: 'left' },
];
const quiet = [move(0, 0.5, 0.5), move(SECOND, 0.6, 0.4), move(2 * SECOND, 0.1, 0.9)];
const key = (at, scale, target) => ({ at, scale, target });
const point = (x, y) => ({ point: { x, y } });

run('zoom', async () => {
  const { dir, remove } = scratch('orvo-mcp-zoom-');
  const folder = path.join(dir, 'p.orvoplenk');
  writeProject(folder, { duration: 10 * SECOND }, active);
  const s = await open(process.argv[2], folder);

  // Never zoomed: the built-in settings plan the track and are saved.
  assert.equal(s.jq('.auto_zoom'), null);
  const planned = await s.call('auto_zoom');
  assert.ok(planned.value.zoom.length > 0);
  assert.deepEqual(s.jq('.zoom'), planned.value.zoom);
  assert.deepEqual(s.jq('.auto_zoom'), { max_scale_percent: 200, mouse_hold_ms: 2000, typing_hold_ms: 3000 });
  assert.deepEqual((await s.call('auto_zoom', { settings: { max_scale_percent: 200, mouse_hold_ms: 2000, typing_hold_ms: 3000 } })).value, planned.value);

  // Settings given once are saved and used by the next call without arguments.
  const mine = { max_scale_percent: 350, mouse_hold_ms: 500, typing_hold_ms: 800 };
  const deeper = await s.call('auto_zoom', { settings: mine });
  assert.notDeepEqual(deeper.value.zoom, planned.value.zoom);
  assert.deepEqual(s.jq('.auto_zoom'), mine);
  assert.deepEqual((await s.call('auto_zoom', {})).value, deeper.value);
  assert.deepEqual(s.jq('.auto_zoom'), mine);

  // The ranges, both ends.
  for (const [settings, ok] of [
    [{ max_scale_percent: 99 }, false], [{ max_scale_percent: 401 }, false],
    [{ mouse_hold_ms: 30001 }, false], [{ typing_hold_ms: 30001 }, false],
    [{ max_scale_percent: 100 }, true], [{ max_scale_percent: 400 }, true],
    [{ mouse_hold_ms: 30000, typing_hold_ms: 30000 }, true], [{ mouse_hold_ms: 0, typing_hold_ms: 0 }, true],
  ]) {
    const before = s.sha256();
    const full = { max_scale_percent: 200, mouse_hold_ms: 2000, typing_hold_ms: 3000, ...settings };
    const r = await s.call('auto_zoom', { settings: full });
    if (ok) {
      assert.ok(r.value, JSON.stringify(settings));
      assert.deepEqual(s.jq('.auto_zoom'), full);
    } else {
      assert.deepEqual(r, { error: RANGE }, JSON.stringify(settings));
      assert.equal(s.sha256(), before);
    }
  }
  await s.close();

  // Nothing to follow: refused before the settings are looked at.
  const still = path.join(dir, 'still.orvoplenk');
  writeProject(still, { duration: 10 * SECOND }, quiet);
  const q = await open(process.argv[2], still);
  const untouched = q.sha256();
  assert.deepEqual(await q.call('auto_zoom'), { error: NO_INPUT });
  assert.deepEqual(await q.call('auto_zoom', { settings: { max_scale_percent: 99, mouse_hold_ms: 30001 } }), { error: NO_INPUT });
  assert.equal(q.sha256(), untouched);

  // Single keys by their time.
  const k1 = key(SECOND, 2, point(0.5, 0.5));
  const k3 = key(3 * SECOND, 1.5, point(0.25, 0.75));
  assert.deepEqual((await q.call('add_zoom_keyframe', { keyframe: k3 })).value, { keyframe: k3 });
  assert.deepEqual((await q.call('add_zoom_keyframe', { keyframe: k1 })).value, { keyframe: k1 });
  const before = q.sha256();
  assert.deepEqual(await q.call('add_zoom_keyframe', { keyframe: key(SECOND, 3, point(0.1, 0.1)) }), { error: TAKEN });
  assert.equal(q.sha256(), before);
  const k2 = { at: 2 * SECOND, scale: 1.25, target: point(0.4, 0.6), instant: true };
  assert.deepEqual((await q.call('add_zoom_keyframe', { keyframe: k2 })).value, { keyframe: k2 });
  assert.deepEqual(q.jq('.zoom'), [k1, k2, k3]);

  // Replacing keeps or moves the time; onto another key it is refused.
  const k2b = key(2 * SECOND, 3, point(0.9, 0.1));
  assert.deepEqual((await q.call('update_zoom_keyframe', { at: 2 * SECOND, keyframe: k2b })).value, { keyframe: k2b });
  assert.deepEqual(q.jq('.zoom'), [k1, k2b, k3]);
  const k2c = { ...k2b, at: 4 * SECOND };
  assert.deepEqual((await q.call('update_zoom_keyframe', { at: 2 * SECOND, keyframe: k2c })).value, { keyframe: k2c });
  assert.deepEqual(q.jq('.zoom'), [k1, k3, k2c]);
  const settled = q.bytes();
  assert.deepEqual(await q.call('update_zoom_keyframe', { at: 4 * SECOND, keyframe: { ...k2c, at: SECOND } }), { error: TAKEN });
  assert.deepEqual(await q.call('update_zoom_keyframe', { at: 2 * SECOND, keyframe: k2b }), { error: NO_KEY });
  assert.deepEqual(await q.call('remove_zoom_keyframe', { at: 2 * SECOND }), { error: NO_KEY });

  // The engine's rules on the resulting track, with nothing saved.
  for (const [target, scale, message] of [
    [point(0.5, 0.5), 0.5, 'zoom scale must be finite and at least 1'],
    [{ click: 4 * SECOND }, 2, 'zoom refers to a missing click'],
    [point(1.2, 0.5), 2, 'zoom target outside source frame'],
  ]) {
    assert.deepEqual(await q.call('add_zoom_keyframe', { keyframe: key(5 * SECOND, scale, target) }), { error: message });
    assert.deepEqual(await q.call('update_zoom_keyframe', { at: SECOND, keyframe: key(SECOND, scale, target) }), { error: message });
  }
  assert.deepEqual(await q.call('add_zoom_keyframe', { keyframe: key(11 * SECOND, 2, point(0.5, 0.5)) }),
    { error: 'zoom timestamps must increase within the timeline' });
  assert.deepEqual(q.bytes(), settled);

  // Removing every key leaves an empty track.
  for (const at of [SECOND, 3 * SECOND]) {
    assert.deepEqual((await q.call('remove_zoom_keyframe', { at })).value, { removed_at: at });
  }
  assert.deepEqual(q.jq('.zoom | map(.at)'), [4 * SECOND]);
  assert.equal((await q.call('remove_zoom_keyframe', { at: 4 * SECOND })).text, `{"removed_at":${4 * SECOND}}`);
  assert.deepEqual(q.jq('.zoom'), []);
  await q.close();

  // A click target names a recorded click by its time.
  const c = await open(process.argv[2], folder);
  const onClick = key(7 * SECOND, 2, { click: 7 * SECOND });
  await c.call('auto_zoom');
  const planned7 = c.jq('.zoom | map(select(.at == ' + 7 * SECOND + ')) | length');
  const r = await c.call(planned7 ? 'update_zoom_keyframe' : 'add_zoom_keyframe', planned7 ? { at: 7 * SECOND, keyframe: onClick } : { keyframe: onClick });
  assert.deepEqual(r.value, { keyframe: onClick });
  await c.close();
  remove();
});
