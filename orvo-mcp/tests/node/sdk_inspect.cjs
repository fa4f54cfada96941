// The track overview through the MCP SDK's own client on a project holding a
// GIF graphic, a wallpaper and an image behind the main camera's person:
// every key, and none of the embedded Base64 texts anywhere in the answer.
// Usage: node sdk_inspect.cjs ORVO_MCP; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { SECOND, writeProject, open, scratch, run } = require('./mcp_session.cjs');

const KEYS = ['annotations', 'audio', 'camera', 'cameras', 'caption_style', 'captions', 'captions_visible',
  'edited_duration', 'graphics', 'has_wallpaper', 'presenter_marks', 'sound_effects', 'source_duration', 'steps',
  'style', 'ticks_per_second', 'zoom'];

// The Base64 text of a picture ffmpeg draws from a lavfi source.
function picture(dir, name, source, frames) {
  const file = path.join(dir, name);
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-f', 'lavfi', '-i', source, '-frames:v', String(frames), '-y', file]);
  return fs.readFileSync(file).toString('base64');
}

run('track overview', async () => {
  const { dir, remove } = scratch('orvo-mcp-inspect-');
  const gif = picture(dir, 'spin.gif', 'testsrc2=s=64x48:r=10', 5);
  const wallpaper = picture(dir, 'wall.jpg', 'color=c=0x3366AA:s=160x90', 1);
  const person = picture(dir, 'person.jpg', 'testsrc2=s=96x96', 1);
  assert.equal(new Set([gif, wallpaper, person]).size, 3);

  const duration = 10 * SECOND;
  const box = (kind, a, b) => ({ kind, range: { start: SECOND, end: 4 * SECOND }, a, b, color: [250, 40, 10],
    stroke: 0.01, filled: false, opacity: 200, visible: true });
  const graphics = [
    box({ gif: { data: gif } }, { x: 0.1, y: 0.1 }, { x: 0.3, y: 0.3 }),
    box('rectangle', { x: 0.5, y: 0.5 }, { x: 0.7, y: 0.8 }),
    box({ blur: { strength: 40 } }, { x: 0.2, y: 0.6 }, { x: 0.4, y: 0.9 }),
  ];
  const captions = [{ range: { start: SECOND, end: 2 * SECOND }, text: 'Привіт' }];
  const folder = path.join(dir, 'p.orvoplenk');
  writeProject(folder, {
    duration,
    trim: { start: SECOND, end: 9 * SECOND },
    captions,
    hide_captions: true,
    caption_style: 'neo_minimal',
    steps: [{ at: 2 * SECOND, title: 'Open the menu', note: 'Top left' }],
    presenter: { marks: [2 * SECOND, 5 * SECOND] },
    graphics,
    style: {
      background_rgb: [24, 28, 36], corner_radius_px: 12, backdrop: 'image', wallpaper,
      overlay: { background: { mode: 'image', data: person }, visible: true, circle: false,
        position: { x: 0.9, y: 0.85 }, size: 0.3 },
    },
    zoom: [{ at: 3 * SECOND, scale: 2, target: { point: { x: 0.5, y: 0.5 } } }],
    ink: [
      { tool: 'arrow', color: [0, 200, 80], released_at: 2.5 * SECOND, end: 3 * SECOND,
        points: [{ at: 2 * SECOND, x: 0.2, y: 0.2 }, { at: 2.2 * SECOND, x: 0.3, y: 0.25 }] },
      // Drawn to the very end without a release: released where it ends.
      { tool: 'pen', color: [10, 20, 30], end: duration,
        points: [{ at: 9 * SECOND, x: 0.6, y: 0.6 }, { at: 9.5 * SECOND, x: 0.7, y: 0.6 }] },
    ],
  }, [{ kind: 'click', at: SECOND, position: { x: 0.2, y: 0.3 } }]);

  const s = await open(process.argv[2], folder);
  const digest = s.sha256();
  const r = await s.call('inspect_tracks');
  const v = r.value;
  assert.deepEqual(Object.keys(v), KEYS);
  assert.deepEqual(Object.keys(JSON.parse(r.text)), KEYS);
  for (const text of [gif, wallpaper, person]) assert.equal(r.text.includes(text), false);
  assert.equal(r.text.includes('"data"'), false);

  assert.equal(v.ticks_per_second, 254016000000);
  assert.equal(v.source_duration, duration);
  assert.equal(v.edited_duration, 8 * SECOND);
  assert.equal(v.camera, null);
  assert.deepEqual(v.cameras, []);
  assert.deepEqual(v.audio, []);
  assert.equal(v.caption_style, 'neo_minimal');
  assert.equal(v.captions_visible, false);
  assert.deepEqual(v.captions, captions);
  assert.deepEqual(v.steps, [{ at: 2 * SECOND, title: 'Open the menu', note: 'Top left' }]);
  assert.deepEqual(v.presenter_marks, [2 * SECOND, 5 * SECOND]);
  assert.deepEqual(v.zoom, [{ at: 3 * SECOND, scale: 2, target: { point: { x: 0.5, y: 0.5 } } }]);
  assert.deepEqual(Object.keys(v.sound_effects).sort(), ['clicks', 'transitions']);

  assert.equal(v.has_wallpaper, true);
  assert.equal('wallpaper' in v.style, false);
  assert.equal(v.style.backdrop, 'image');
  assert.deepEqual(v.style.overlay, { background: { mode: 'image' }, presenter_mode: 'off', visible: true, circle: false,
    position: { x: 0.9, y: 0.85 }, size: 0.3 });

  assert.deepEqual(v.graphics.map((g) => g.index), [0, 1, 2]);
  assert.deepEqual(v.graphics[0].kind, { gif: { embedded: true } });
  for (const i of [1, 2]) assert.deepEqual(v.graphics[i], { ...graphics[i], index: i });
  const { kind, ...rest } = graphics[0];
  assert.deepEqual({ ...v.graphics[0], kind: undefined }, { ...rest, kind: undefined, index: 0 });

  assert.deepEqual(v.annotations, [
    { color: [0, 200, 80], end: 3 * SECOND, index: 0, released_at: 2.5 * SECOND, start: 2 * SECOND, tool: 'arrow' },
    { color: [10, 20, 30], end: duration, index: 1, released_at: duration, start: 9 * SECOND, tool: 'pen' },
  ]);

  // The full manifest still carries every embedded text; nothing was written.
  const project = (await s.call('get_project')).value.manifest;
  assert.equal(project.style.wallpaper, wallpaper);
  assert.equal(project.style.overlay.background.data, person);
  assert.equal(project.graphics[0].kind.gif.data, gif);
  assert.equal(s.sha256(), digest);

  // Without a wallpaper, nothing to hide.
  writeProject(path.join(dir, 'plain.orvoplenk'), { duration, hide_captions: false }, []);
  const p = await open(process.argv[2], path.join(dir, 'plain.orvoplenk'));
  const plain = (await p.call('inspect_tracks')).value;
  assert.deepEqual([plain.has_wallpaper, plain.captions_visible, plain.annotations, plain.graphics], [false, true, [], []]);
  assert.equal(plain.edited_duration, duration);
  await p.close();
  await s.close();
  remove();
});
