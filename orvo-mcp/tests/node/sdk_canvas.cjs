// The background, canvas and camera tools through the MCP SDK's own client,
// with pictures from the assets folder and what project.json holds after
// each call; every refusal leaves project.json as it was.
// Usage: node sdk_canvas.cjs ORVO_MCP, with ORVO_SEGMENTATION_MODEL_BUILT=1 when
// the build carries a segmentation model; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { SECOND, writeProject, open, scratch, run } = require('./mcp_session.cjs');
const { refused, undoDepth, draw, sized } = require('./media_checks.cjs');

const NO_ASSETS = 'start orvo-mcp with --assets DIR to import local media';
const TOO_LARGE = 'Зображення має перевищений розмір (до 32 Мп)';
// Whether this build carries a person-segmentation model (set by the test's declaration).
const MODEL_BUILT = process.env.ORVO_SEGMENTATION_MODEL_BUILT === '1';
const NO_MODEL = 'Loading webcam segmentation model: no segmentation model was built into this program';

// Empty camera movies beside the manifest, as the loader asks for them.
function cameraFiles(folder, names) {
  for (const name of names) fs.writeFileSync(path.join(folder, name), '');
}

// Width, height and size of the stored JPEG behind Base64 text (base64 -d, ffprobe).
function storedPicture(dir, text) {
  const encoded = path.join(dir, 'stored.b64');
  fs.writeFileSync(encoded, text);
  const jpeg = path.join(dir, 'stored.jpg');
  fs.writeFileSync(jpeg, execFileSync('/usr/bin/base64', ['-d', encoded]));
  const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries',
    'stream=codec_name,width,height', '-of', 'json', jpeg]).toString()).streams[0];
  return { codec: probe.codec_name, width: probe.width, height: probe.height, bytes: fs.statSync(jpeg).size };
}

run('canvas and camera', async () => {
  const { dir, remove } = scratch('orvo-mcp-canvas-');
  const assets = path.join(dir, 'assets');
  fs.mkdirSync(assets);
  draw(path.join(assets, 'wall.png'), 'testsrc2=s=2400x1350');
  draw(path.join(assets, 'person.jpg'), 'testsrc2=s=320x240');
  draw(path.join(assets, 'huge.png'), 'color=s=6000x5334');
  assert.ok(fs.statSync(path.join(assets, 'huge.png')).size < 1024 * 1024);
  fs.writeFileSync(path.join(assets, 'notes.txt'), 'not a picture\n');
  sized(path.join(assets, 'over.png'), 33554433);

  const duration = 10 * SECOND;
  const folder = path.join(dir, 'p.orvoplenk');
  writeProject(folder, {
    duration,
    style: { background_rgb: [24, 28, 36], corner_radius_px: 12, backdrop: 'aurora' },
    camera: { asset: 'camera.mp4', duration: 8 * SECOND, at: SECOND },
  }, []);
  cameraFiles(folder, ['camera.mp4']);
  const s = await open(process.argv[2], folder, { assets });
  let edits = 0;
  const edit = async (name, args) => {
    const r = await s.call(name, args);
    assert.equal(r.error, undefined, `${name} ${JSON.stringify(args)}: ${r.error}`);
    edits += 1;
    return r.value;
  };
  const no = (name, args, message) => refused(s, folder, name, args, message);

  // The solid colour replaces the gradient.
  assert.deepEqual(await edit('set_background', { rgb: [255, 255, 255] }), { background_rgb: [255, 255, 255] });
  assert.deepEqual(s.jq('.style | [.backdrop // "solid", .background_rgb]'), ['solid', [255, 255, 255]]);
  // An explicit backdrop wins over the colour's solid one.
  assert.deepEqual(await edit('set_canvas', { rgb: [1, 2, 3], backdrop: 'ocean' }), { backdrop: 'ocean' });
  assert.deepEqual(s.jq('.style | [.backdrop, .background_rgb]'), ['ocean', [1, 2, 3]]);

  // Wallpaper refusals: none imported yet, a backdrop that is not the image
  // one (before the file is looked at), names and files that are no picture.
  await no('set_canvas', { backdrop: 'image' }, 'no wallpaper imported');
  await no('set_canvas', { image_file: 'wall.png', backdrop: 'dusk' }, 'image_file requires the image backdrop');
  await no('set_canvas', { image_file: 'missing.png', backdrop: 'dusk' }, 'image_file requires the image backdrop');
  await no('set_canvas', { image_file: 'missing.png' }, 'reading missing.png: No such file or directory');
  await no('set_canvas', { image_file: '../wall.png' }, 'expected a relative asset name');
  await no('set_canvas', { image_file: 'over.png' }, 'invalid asset or asset exceeds size limit');
  await no('set_canvas', { image_file: 'notes.txt' }, 'The image format could not be determined');
  await no('set_canvas', { image_file: 'huge.png' }, TOO_LARGE);
  // A refusal later in the call drops the picture it imported.
  await no('set_canvas', { image_file: 'wall.png', screen_percent: 29 }, 'screen size must be 30\u2013100 percent');

  assert.deepEqual(await edit('set_canvas', { backdrop: 'image', image_file: 'wall.png' }), { backdrop: 'image' });
  assert.equal((await s.call('inspect_tracks')).value.has_wallpaper, true);
  const wallpaper = (await s.call('get_project')).value.manifest.style.wallpaper;
  const stored = storedPicture(dir, wallpaper);
  assert.equal(stored.codec, 'mjpeg');
  assert.ok(stored.width <= 1600 && stored.height <= 1600, JSON.stringify(stored));
  assert.equal(stored.width, 1600);  // the largest size that fits
  assert.ok(stored.bytes < 368641, JSON.stringify(stored));
  // Now the image backdrop alone is accepted again.
  assert.deepEqual(await edit('set_canvas', { backdrop: 'solid' }), { backdrop: 'solid' });
  assert.deepEqual(await edit('set_canvas', { backdrop: 'image' }), { backdrop: 'image' });

  // Crop, screen size and cursor at and past their bounds.
  assert.deepEqual(await edit('set_canvas', { crop: { left: 50, right: 45, top: 0, bottom: 0 } }), { backdrop: 'image' });
  assert.deepEqual(s.jq('.style.crop'), { left: 50, right: 45, top: 0, bottom: 0 });
  await no('set_canvas', { crop: { left: 50, right: 46, top: 0, bottom: 0 } }, 'crop must keep at least 5% of each axis');
  await no('set_canvas', { crop: { left: 0, right: 0, top: 90, bottom: 6 } }, 'crop must keep at least 5% of each axis');
  for (const percent of [30, 100]) {
    await edit('set_canvas', { screen_percent: percent });
    assert.equal(s.jq('.style.screen_percent // 90'), percent);
  }
  for (const percent of [29, 101]) {
    await no('set_canvas', { screen_percent: percent }, 'screen size must be 30\u2013100 percent');
  }
  await no('set_canvas', { cursor: { size_percent: 301 } }, 'cursor size must be between 50 and 300 percent');
  await edit('set_canvas', { cursor: { size_percent: 300, touch: true } });
  assert.deepEqual(s.jq('.style.cursor'), { hidden: false, raw_motion: false, hide_idle: false, touch: true, size_percent: 300 });

  // The "show" and "enable" switches store their opposites.
  await edit('set_canvas', { show_screen: false, enable_zoom: false, show_annotations: false, show_clicks: true,
    click_ripples: true, corner_radius_px: 40, aspect: 'square' });
  assert.deepEqual(s.jq('.style | [.hide_screen, .disable_zoom, .hide_ink, .show_clicks, .click_ripples, .corner_radius_px, .aspect]'),
    [true, true, true, true, true, 40, 'square']);
  // Nothing given changes nothing and records no step.
  const depth = edits;
  assert.deepEqual((await s.call('set_canvas', {})).value, { backdrop: 'image' });
  assert.equal(await undoDepth(s), depth);

  // The camera: size and position bounds.
  const camera = (args) => edit('set_camera', args);
  for (const size of [0.1, 0.6]) {
    assert.equal((await camera({ size })).overlay.size, size);
    assert.equal(s.jq('.style.overlay.size'), size);
  }
  for (const size of [0.09, 0.61]) await no('set_camera', { size }, 'size must be in 0.10..0.60');
  await no('set_camera', { position: { x: 1.01, y: 0.5 } }, 'position must be normalized');
  await no('set_camera', { position: { x: 0.5, y: -0.01 } }, 'position must be normalized');
  const placed = await camera({ position: { x: 0, y: 1 }, circle: false, visible: false, presenter_mode: 'auto' });
  assert.deepEqual(placed.overlay, { presenter_mode: 'auto', visible: false,
    circle: false, position: { x: 0, y: 1 }, size: 0.6 });
  assert.deepEqual(placed.camera, { asset: 'camera.mp4', duration: 8 * SECOND, at: SECOND });

  // The clip: set, removed, not both; one past the movie is refused by the project.
  const clip = { start: 2 * SECOND, offset: SECOND, length: 3 * SECOND };
  assert.deepEqual((await camera({ clip, reset_clip: false })).camera.edit, clip);
  assert.deepEqual(s.jq('.camera.edit'), clip);
  await no('set_camera', { clip, reset_clip: true }, 'cannot set and reset camera clip');
  await no('set_camera', { clip: { start: 0, offset: 6 * SECOND, length: 3 * SECOND } }, 'invalid camera clip');
  assert.equal('edit' in (await camera({ reset_clip: true })).camera, false);
  assert.equal(s.jq('.camera.edit'), null);

  if (MODEL_BUILT) {
    // Backgrounds behind the person: a colour, then an imported picture that
    // is stored but never sent back.
    assert.deepEqual((await camera({ background: { mode: 'color', rgb: [0, 128, 255] } })).overlay.background,
      { mode: 'color', rgb: [0, 128, 255] });
    const imaged = await s.call('set_camera', { background: { mode: 'image', file: 'person.jpg' } });
    edits += 1;
    assert.deepEqual(imaged.value.overlay.background, { mode: 'image' });
    assert.equal(imaged.text.includes('"data"'), false);
    const person = s.jq('.style.overlay.background');
    assert.equal(person.mode, 'image');
    // Prepared like a wallpaper: scaled to fit 1600 pixels, the shape kept.
    const shown = storedPicture(dir, person.data);
    assert.deepEqual([shown.codec, shown.width, shown.height], ['mjpeg', 1600, 1200]);
  } else {
    // A build without a segmentation model cannot cut the person out: every
    // replaced background is refused with the renderer's own words, and the
    // original one is still taken.
    for (const background of [{ mode: 'color', rgb: [0, 128, 255] }, { mode: 'transparent' },
      { mode: 'image', file: 'person.jpg' }]) {
      await no('set_camera', { background }, NO_MODEL);
    }
    // The original background is the default, which the overlay leaves out; it was already
    // the project's, so the call changes nothing and adds no step to the history.
    const original = await s.call('set_camera', { background: { mode: 'original' } });
    assert.equal(original.error, undefined, original.error);
    assert.equal(original.value.overlay.background, undefined);
    assert.equal(s.jq('.style.overlay.background'), null);
  }
  await no('set_camera', { background: { mode: 'image', file: 'notes.txt' } }, 'The image format could not be determined');
  await no('set_camera', { background: { mode: 'image', file: '/etc/hostname' } }, 'expected a relative asset name');
  await no('set_camera', { background: { mode: 'transparent' }, index: 1 }, 'unknown camera take');
  await no('set_camera', { presenter_marks: [2 * SECOND, 11 * SECOND] }, 'invalid presenter shortcut times');
  await no('set_camera', { presenter_marks: [3 * SECOND, 2 * SECOND] }, 'invalid presenter shortcut times');
  await camera({ presenter_marks: [2 * SECOND, 3 * SECOND] });
  assert.deepEqual(s.jq('.presenter.marks'), [2 * SECOND, 3 * SECOND]);
  assert.equal(await undoDepth(s), Math.min(edits, 32));
  await s.close();

  // Takes count main track first, then the clips: take 1 is the first clip.
  const clips = path.join(dir, 'clips.orvoplenk');
  const track = (asset, at) => ({ asset, duration: 3 * SECOND, at });
  const overlay = (size) => ({ visible: true, circle: true, position: { x: 1, y: 1 }, size });
  writeProject(clips, {
    duration,
    camera: track('camera.mp4', 0),
    camera_clips: [{ track: track('camera-2.mp4', 4 * SECOND), overlay: overlay(0.2) },
      { track: track('camera-3.mp4', 7 * SECOND), overlay: overlay(0.3) }],
  }, []);
  cameraFiles(clips, ['camera.mp4', 'camera-2.mp4', 'camera-3.mp4']);
  const c = await open(process.argv[2], clips, { assets });
  const listed = (await c.call('inspect_tracks')).value.cameras.map((take) => take.track.asset);
  assert.deepEqual(listed, ['camera.mp4', 'camera-2.mp4', 'camera-3.mp4']);
  const second = (await c.call('set_camera', { index: 1, size: 0.5, clip: { start: 4 * SECOND, offset: 0, length: SECOND } })).value;
  assert.equal(second.camera.asset, 'camera-2.mp4');
  assert.deepEqual(c.jq('[.style.overlay.size // 0.26, .camera_clips[0].overlay.size, .camera_clips[1].overlay.size]'), [0.26, 0.5, 0.3]);
  assert.deepEqual(c.jq('[.camera.edit, .camera_clips[0].track.edit.start]'), [null, 4 * SECOND]);
  assert.equal((await c.call('set_camera', { index: 2, circle: false })).value.camera.asset, 'camera-3.mp4');
  await refused(c, clips, 'set_camera', { index: 3, size: 0.2 }, 'unknown camera take');
  await c.close();

  // A project with camera clips but no main track is no valid project: the
  // server does not start on it.
  const orphans = path.join(dir, 'orphans.orvoplenk');
  writeProject(orphans, { duration, camera_clips: [{ track: track('camera-2.mp4', 0), overlay: overlay(0.2) }] }, []);
  cameraFiles(orphans, ['camera-2.mp4']);
  const started = spawnSync(process.argv[2], ['--project', orphans, '--out', path.join(dir, 'out.mp4'), '--assets', assets],
    { input: '', encoding: 'utf8' });
  assert.deepEqual([started.status, started.stderr], [1, 'Error: invalid project: invalid recording sources\n']);

  // Without --assets no picture is read; everything else works.
  const bare = await open(process.argv[2], folder);
  await refused(bare, folder, 'set_canvas', { image_file: 'wall.png' }, NO_ASSETS);
  await refused(bare, folder, 'set_camera', { background: { mode: 'image', file: 'person.jpg' } }, NO_ASSETS);
  assert.deepEqual((await bare.call('set_canvas', { backdrop: 'mist' })).value, { backdrop: 'mist' });
  await bare.close();
  remove();
});
