// The recorder through the MCP SDK's own client with real takes on the test's
// Xvfb (openbox) and PulseAudio server: the start checks in their order, a
// countdown stopped, pause and resume answered in every phase, a stop that
// publishes while other calls wait or not, and a time limit that ends the
// take by itself. Usage: node sdk_recording.cjs ORVO_MCP
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { open, scratch, run, streams } = require('./mcp_session.cjs');
const { openCapture, waitForState, sleep } = require('./capture_support.cjs');

const MAIN = { kind: 'main' };
// A start that is accepted stays in its countdown, and stopping it leaves nothing.
const HELD = { source: MAIN, countdown_seconds: 30 };

run('recording', async () => {
  const [program] = process.argv.slice(2);
  const { dir, remove } = scratch('orvo-mcp-recording-');
  const project = path.join(dir, 'take.orvoplenk');
  const s = await openCapture(program, project);
  try {
    assert.deepEqual(await s.call('get_recording_status'), { text: '{"state":"idle"}', value: { state: 'idle' } });
    assert.deepEqual(await s.call('stop_recording'), { text: '{"state":"idle"}', value: { state: 'idle' } });
    for (const tool of ['pause_recording', 'resume_recording']) {
      assert.deepEqual(await s.call(tool), { error: 'no active recording' }, tool);
    }

    // The checks in their order: each case fails only the check it names,
    // or passes all of them and is stopped during its countdown.
    const cases = [
      [{ countdown_seconds: 61 }, 'invalid countdown or recording duration'],
      [{ countdown_seconds: 61, camera_id: 'x' }, 'invalid countdown or recording duration'],
      [{ countdown_seconds: 60 }, null],
      [{ duration_seconds: 0 }, 'invalid countdown or recording duration'],
      [{ duration_seconds: 86401, camera_id: 'x' }, 'invalid countdown or recording duration'],
      [{ duration_seconds: 1 }, null],
      [{ duration_seconds: 86400 }, null],
      [{ camera_id: 'front' }, 'enable the selected device first'],
      [{ microphone_id: 'orvo_test_mic' }, 'enable the selected device first'],
      [{ camera_id: 'front', auto_zoom: { max_scale_percent: 401 } }, 'enable the selected device first'],
      [{ camera: true, camera_id: 'front' }, null],
      [{ microphone: true, microphone_id: 'orvo_test_mic' }, null],
      [{ auto_zoom: { max_scale_percent: 401 } }, 'auto zoom must be 1\u20134\u00d7 with hold times of 0\u201330 seconds'],
      [{ auto_zoom: { mouse_hold_ms: 30001 }, source: { kind: 'region', display: 0, x: 0, y: 0, width: 1, height: 1 } },
        'auto zoom must be 1\u20134\u00d7 with hold times of 0\u201330 seconds'],
      [{ source: { kind: 'region', display: 0, x: 0, y: 0, width: 1, height: 100 } }, 'invalid recording region'],
      [{ source: { kind: 'region', display: 0, x: 4294967295, y: 0, width: 2, height: 100 } }, 'invalid recording region'],
    ];
    for (const [args, error] of cases) {
      const r = await s.call('start_recording', { ...HELD, ...args });
      const what = JSON.stringify(args);
      if (error !== null) {
        assert.deepEqual(r, { error }, what);
        continue;
      }
      assert.equal(r.error, undefined, `${what}: ${r.error}`);
      assert.equal(r.value.state, 'countdown', what);
      assert.deepEqual(await s.call('start_recording', HELD), { error: 'a recording is in progress' }, what);
      assert.deepEqual((await s.call('stop_recording')).value, { state: 'cancelled' }, what);
    }

    // A countdown of 3: its seconds, no resume, and a stop that cancels.
    const counting = await s.call('start_recording', { source: MAIN, countdown_seconds: 3 });
    assert.equal(counting.value.state, 'countdown');
    assert.ok([1, 2, 3].includes(counting.value.countdown_seconds), counting.text);
    assert.equal(counting.value.elapsed, '00:00');
    assert.deepEqual(Object.keys(counting.value), ['countdown_seconds', 'elapsed', 'state']);
    assert.deepEqual(await s.call('resume_recording'), { error: 'recording is not ready for this action' });
    assert.deepEqual(await s.call('pause_recording'), { error: 'recording is not ready for this action' });
    assert.deepEqual(await s.call('stop_recording'), { text: '{"state":"cancelled"}', value: { state: 'cancelled' } });
    assert.equal(fs.existsSync(project), false);
    assert.deepEqual(fs.readdirSync(dir).filter((n) => n.startsWith('OrvoPlenk Takes')), []);

    // A take: resume while active, pause twice, resume, then stop.
    const started = await s.call('start_recording', { source: MAIN });
    assert.equal(started.error, undefined, started.error);
    assert.ok(['preparing', 'active'].includes(started.value.state), started.text);
    assert.equal(started.value.countdown_seconds, null);
    await waitForState(s, ['active']);
    const resumed = await s.call('resume_recording');
    assert.equal(resumed.error, undefined, resumed.error);
    assert.equal(resumed.value.state, 'active');
    await sleep(1200);
    const first = await s.call('pause_recording');
    assert.ok(['pausing', 'paused'].includes(first.value.state), first.text);
    const second = await s.call('pause_recording');
    assert.equal(second.error, undefined, second.error);
    assert.ok(['pausing', 'paused'].includes(second.value.state), second.text);
    const paused = await waitForState(s, ['paused']);
    assert.match(paused.elapsed, /^00:0[1-9]$/);
    const again = await s.call('pause_recording');
    assert.equal(again.value.state, 'paused');
    const onward = await s.call('resume_recording');
    assert.ok(['preparing', 'active'].includes(onward.value.state), onward.text);
    await waitForState(s, ['active']);
    await sleep(1000);

    // The stop holds the recorder while it publishes: a status sent meanwhile
    // waits and answers the published project; a still (which takes the recorder
    // only for its checks) answers before the stop.
    const order = [];
    const stopping = s.call('stop_recording').then((r) => { order.push('stop'); return r; });
    const picture = s.client.callTool({ name: 'preview_capture_source', arguments: { source: MAIN } })
      .then((r) => { order.push('still'); return r; });
    await sleep(150);
    const status = s.call('get_recording_status').then((r) => { order.push('status'); return r; });
    const [stopped, after, shown] = await Promise.all([stopping, status, picture]);
    assert.equal(stopped.error, undefined, stopped.error);
    assert.deepEqual(Object.keys(stopped.value), ['project', 'state', 'warnings']);
    assert.deepEqual([stopped.value.project, stopped.value.state], [project, 'finished']);
    assert.ok(Array.isArray(stopped.value.warnings));
    assert.deepEqual(after.value, stopped.value);
    assert.equal(shown.isError, false);
    // The status is computed once the collection is over (it answers the published
    // project, never "finishing"); its reply and the stop's are written by two
    // workers as they end, so only the still's place before the stop is fixed.
    assert.equal(order[0], 'still', order.join());
    assert.ok(fs.existsSync(path.join(project, 'project.json')));
    assert.deepEqual(await s.call('start_recording', { source: MAIN }), { error: 'recording destination already exists' });
    assert.deepEqual((await s.call('get_recording_status')).value, stopped.value);
  } finally {
    await s.close();
  }
  const joined = JSON.parse(fs.readFileSync(path.join(project, 'project.json')));
  assert.equal(joined.scenes.length, 2, 'the two takes are two scenes');

  // A limit of 2 s ends the take by itself; the next status collects it.
  const limited = path.join(dir, 'limited.orvoplenk');
  const t = await openCapture(program, limited);
  let finished;
  try {
    const r = await t.call('start_recording', { source: MAIN, duration_seconds: 2 });
    assert.equal(r.error, undefined, r.error);
    finished = await waitForState(t, ['finished', 'failed', 'cancelled']);
    assert.deepEqual(Object.keys(finished), ['project', 'state', 'warnings']);
    assert.deepEqual([finished.state, finished.project], ['finished', limited]);
    assert.ok(Array.isArray(finished.warnings));
    assert.deepEqual(await t.call('start_recording', { source: MAIN, countdown_seconds: 5 }),
      { error: 'recording destination already exists' });
    assert.deepEqual(await t.call('get_recording_status'), { text: JSON.stringify(finished), value: finished });
  } finally {
    await t.close();
  }
  const reopened = await open(program, limited);
  try {
    const p = await reopened.call('get_project');
    assert.equal(p.error, undefined, p.error);
    const screen = path.join(limited, p.value.manifest.screen);
    const [video] = streams(screen).filter((st) => st.codec_type === 'video');
    const seconds = Number(video.duration);
    assert.ok(seconds > 1.7 && seconds < 2.4, `screen movie of ${seconds} s`);
  } finally {
    await reopened.close();
  }
  remove();
});
