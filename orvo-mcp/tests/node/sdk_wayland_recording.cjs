// The source and recording tools through the MCP SDK's own client on a Wayland desktop
// (run by the test as the session's user, in the session's environment): the screen and
// a window, each chosen in the desktop's dialog; a still of the screen (its dialog, which
// the test answers) that grants the screen from then on; a take of the screen that starts
// from the kept choice, runs until the test has moved the pointer, and is published; then,
// on a second server, a region of the screen for a time limit.
// Usage: node sdk_wayland_recording.cjs ORVO_MCP PROJECT FOLDER
// Prints "still" before the still's dialog and "recording" once the take records; waits
// for FOLDER/moved, which the test writes when its pointer moves are done.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { run, streams } = require('./mcp_session.cjs');
const { openCapture, waitForState, sleep, jpegSize, still } = require('./capture_support.cjs');

const SCREEN = 'Екран · вибір у вікні спільного доступу';
const WINDOW = 'Вікно · вибір у вікні спільного доступу';

run('recording on Wayland', async () => {
  const [program, project, folder] = process.argv.slice(2);
  const s = await openCapture(program, project, { ...process.env });
  try {
    const before = await s.call('get_capture_permissions');
    assert.equal(before.error, undefined, before.error);
    assert.equal(before.value.screen, 'unknown', 'before any choice the dialog decides');

    // The screen (the compositor's one output gives its size) and a window, whose size is
    // known once one has been chosen.
    const listed = await s.call('list_capture_sources');
    assert.equal(listed.error, undefined, listed.error);
    assert.deepEqual(listed.value.sources, [
      { height: 1080, name: SCREEN, source: { id: 0, kind: 'display' }, width: 1920 },
      { height: 0, name: WINDOW, source: { id: 0, kind: 'window' }, width: 0 },
    ]);

    // The still asks in the dialog; its picture is the cast's first frame.
    process.stdout.write('still\n');
    const shot = await still(s, listed.value.sources[0].source);
    assert.equal(shot.error, undefined, shot.error);
    fs.writeFileSync(path.join(folder, 'screen-still.jpg'), Buffer.from(shot.data, 'base64'));
    assert.deepEqual(jpegSize(shot.data, folder), [640, 360]);
    const after = await s.call('get_capture_permissions');
    assert.equal(after.value.screen, 'granted', 'the kept choice grants the screen');

    // The take starts from the kept choice (no second dialog: the test counts them).
    const started = await s.call('start_recording', { source: { kind: 'display', id: 0 } });
    assert.equal(started.error, undefined, started.error);
    const recording = await waitForState(s, ['active', 'failed', 'cancelled']);
    assert.equal(recording.state, 'active', JSON.stringify(recording));
    process.stdout.write('recording\n');
    const moved = path.join(folder, 'moved');
    const until = Date.now() + 120000;
    while (!fs.existsSync(moved)) {
      assert.ok(Date.now() < until, 'the test did not move the pointer');
      await sleep(50);
    }
    const stopped = await s.call('stop_recording');
    assert.equal(stopped.error, undefined, stopped.error);
    assert.equal(stopped.value.state, 'finished', JSON.stringify(stopped.value));
    assert.ok(fs.existsSync(path.join(project, 'project.json')), 'the take is published');
    const again = await s.call('list_capture_sources');
    assert.deepEqual(again.value.sources[0], listed.value.sources[0]);
  } finally {
    await s.close();
  }

  // A region: the screen's stream cropped, from the same kept choice, for its time limit.
  const regionProject = path.join(folder, 'region.orvoplenk');
  const r = await openCapture(program, regionProject, { ...process.env });
  try {
    const region = { kind: 'region', display: 0, x: 480, y: 270, width: 640, height: 360 };
    const started = await r.call('start_recording', { source: region, duration_seconds: 2 });
    assert.equal(started.error, undefined, started.error);
    const ended = await waitForState(r, ['finished', 'failed', 'cancelled']);
    assert.equal(ended.state, 'finished', JSON.stringify(ended));
    const [video] = streams(path.join(regionProject, 'screen.mp4')).filter((e) => e.codec_type === 'video');
    assert.deepEqual([video.width, video.height], [640, 360]);
  } finally {
    await r.close();
  }
});
