// The capture source tools through the MCP SDK's own client on the test's
// Xvfb (openbox) and PulseAudio server: the display and an xmessage window
// listed as the X clients see them, a still of each listed source, the region
// refusals, the microphones as pactl lists them and no camera; and, with
// DISPLAY naming no X server, the screen permission refusal.
// Usage: node sdk_capture_sources.cjs ORVO_MCP
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { scratch, run } = require('./mcp_session.cjs');
const { captureEnv, openCapture, xclient, xmessageWindow, jpegSize, still } = require('./capture_support.cjs');

const PERMISSION = 'Screen access required';
const BAD_REGION = 'invalid recording region';

run('capture sources', async () => {
  const [program] = process.argv.slice(2);
  const { dir, remove } = scratch('orvo-mcp-sources-');
  const window = await xmessageWindow('T');
  const sine = xclient('pactl', ['load-module', 'module-sine-source', 'source_name=orvo_mcp_sine', 'frequency=660']).trim();
  const s = await openCapture(program, path.join(dir, 'new.orvoplenk'));
  try {
    const listed = await s.call('list_capture_sources');
    assert.equal(listed.error, undefined, listed.error);
    const sources = listed.value.sources;
    const display = sources.find((e) => e.source.kind === 'display');
    assert.deepEqual({ ...display, source: { kind: display.source.kind } },
      { height: 1080, name: 'Екран 1 · головний', source: { kind: 'display' }, width: 1920 });
    assert.equal(sources.filter((e) => e.source.kind === 'display').length, 1);
    assert.deepEqual(sources.find((e) => e.source.kind === 'window' && e.source.id === window.xid),
      { height: window.height, name: `${window.wmClass} \u2014 T`, source: { id: window.xid, kind: 'window' },
        width: window.width });
    assert.deepEqual([window.width, window.height, window.wmClass], [300, 200, 'Xmessage']);
    for (const e of sources) {
      assert.deepEqual(Object.keys(e.source), e.source.kind === 'display' || e.source.kind === 'window' ? ['id', 'kind'] : []);
    }

    // Every listed source, passed on unchanged, gives one JPEG.
    const sizes = {};
    for (const e of sources) {
      const r = await still(s, e.source);
      assert.equal(r.error, undefined, `${JSON.stringify(e)}: ${r.error}`);
      sizes[`${e.source.kind} ${e.source.id}`] = jpegSize(r.data, dir);
    }
    assert.deepEqual(sizes[`display ${display.source.id}`], [640, 360]);
    assert.deepEqual(sizes[`window ${window.xid}`], [300, 200]);
    assert.deepEqual(jpegSize((await still(s, { kind: 'main' })).data, dir), [640, 360]);

    const region = (r) => ({ kind: 'region', display: display.source.id, x: 0, y: 0, width: 100, height: 100, ...r });
    assert.deepEqual(await still(s, region({ width: 1 })), { error: BAD_REGION });
    assert.deepEqual(await still(s, region({ height: 1 })), { error: BAD_REGION });
    assert.deepEqual(await still(s, region({ x: 4294967295, width: 2 })), { error: BAD_REGION });
    assert.deepEqual(await still(s, region({ y: 4294967293, height: 2 })), { error: 'preview the display to choose a region' });
    assert.deepEqual(await still(s, region({})), { error: 'preview the display to choose a region' });
    const gone = await still(s, { kind: 'window', id: 1 });
    assert.ok(gone.error, 'a window that does not exist has no still');

    // The microphones: every source pactl lists except the monitors, by name, in its order.
    const devices = await s.call('list_capture_devices');
    assert.equal(devices.error, undefined, devices.error);
    const names = xclient('pactl', ['list', 'short', 'sources']).trim().split('\n').map((l) => l.split('\t')[1]);
    assert.ok(names.some((n) => n.endsWith('.monitor')), 'the sound server has monitors to leave out');
    assert.deepEqual(devices.value.microphones.map((m) => m.id), names.filter((n) => !n.endsWith('.monitor')));
    const mic = devices.value.microphones.find((m) => m.id === 'orvo_mcp_sine');
    assert.ok(mic, JSON.stringify(devices.value.microphones));
    assert.equal(typeof mic.name, 'string');
    assert.ok(mic.name.length > 0);
    assert.deepEqual(Object.keys(mic), ['id', 'name']);
    assert.deepEqual(devices.value.cameras, []);
  } finally {
    await s.close();
    xclient('pactl', ['unload-module', sine]);
    window.close();
  }

  // DISPLAY naming no running X server: no screen access.
  let free = 4000;
  while (fs.existsSync(`/tmp/.X11-unix/X${free}`) || fs.existsSync(`/tmp/.X${free}-lock`)) free += 1;
  const blind = await openCapture(program, path.join(dir, 'blind.orvoplenk'), captureEnv({ DISPLAY: `:${free}` }));
  try {
    assert.deepEqual(await blind.call('list_capture_sources'), { error: PERMISSION });
    assert.deepEqual(await still(blind, { kind: 'main' }), { error: PERMISSION });
    assert.deepEqual(await still(blind, { kind: 'region', display: 1, x: 0, y: 0, width: 1, height: 1 }), { error: PERMISSION });
  } finally {
    await blind.close();
  }
  assert.deepEqual(fs.readdirSync(dir).filter((n) => n.endsWith('.orvoplenk')), []);
  remove();
});
