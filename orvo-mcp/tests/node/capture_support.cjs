// What the capture checks share: a server for a new recording destination
// with the test's display and sound server in its environment, polling the
// recording status, a window of xmessage found as the X clients see it, and
// a still's JPEG measured by ffprobe.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { open } = require('./mcp_session.cjs');

// The display and the sound server of the test program, handed on to the server.
function captureEnv(overrides = {}) {
  return { DISPLAY: process.env.DISPLAY, PULSE_SERVER: process.env.PULSE_SERVER, ...overrides };
}

async function openCapture(program, project, env = captureEnv()) {
  return open(program, project, { env });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls get_recording_status until its state is one of `states`; a limit only a hang reaches.
async function waitForState(session, states, limitMs = 120000) {
  const until = Date.now() + limitMs;
  for (;;) {
    const r = await session.call('get_recording_status');
    assert.equal(r.error, undefined, r.error);
    if (states.includes(r.value.state)) return r.value;
    assert.ok(Date.now() < until, `still ${JSON.stringify(r.value)}, waiting for ${states}`);
    await sleep(50);
  }
}

function xclient(program, args) {
  return execFileSync(`/usr/bin/${program}`, args, { env: process.env }).toString();
}

// An xmessage window titled `title` of 300 x 200, its XID as xdotool finds it,
// its size as xwininfo reports it and its WM_CLASS class as xprop shows it.
async function xmessageWindow(title) {
  const child = spawn('/usr/bin/xmessage', ['-title', title, '-geometry', '300x200', 'OrvoPlenk capture check'],
    { env: process.env, stdio: 'ignore' });
  const until = Date.now() + 30000;
  let xid;
  while (xid === undefined) {
    try {
      const found = xclient('xdotool', ['search', '--name', `^${title}$`]).trim().split('\n');
      if (found.length === 1 && found[0] !== '') xid = Number(found[0]);
    } catch (e) {
      // not mapped yet: xdotool ends with 1
    }
    assert.ok(xid !== undefined || Date.now() < until, 'the xmessage window did not appear');
    if (xid === undefined) await sleep(50);
  }
  const info = xclient('xwininfo', ['-id', String(xid)]);
  const width = Number(/Width: (\d+)/.exec(info)[1]);
  const height = Number(/Height: (\d+)/.exec(info)[1]);
  const wmClass = /WM_CLASS\(STRING\) = "[^"]*", "([^"]*)"/.exec(xclient('xprop', ['-id', String(xid), 'WM_CLASS']))[1];
  return { child, xid, width, height, wmClass, close: () => child.kill('SIGTERM') };
}

// The width and height of a JPEG given as Base64, as ffprobe decodes it.
function jpegSize(base64, dir) {
  const file = path.join(dir, 'still.jpg');
  fs.writeFileSync(file, Buffer.from(base64, 'base64'));
  const [s] = JSON.parse(execFileSync('/usr/bin/ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', file])
    .toString()).streams;
  assert.equal(s.codec_name, 'mjpeg');
  return [s.width, s.height];
}

// A still of one source: the one image item's data, or the error text.
async function still(session, source) {
  const r = await session.client.callTool({ name: 'preview_capture_source', arguments: { source } });
  assert.equal(r.content.length, 1);
  if (r.isError) {
    assert.equal(r.content[0].type, 'text');
    return { error: r.content[0].text };
  }
  assert.equal(r.structuredContent, undefined);
  assert.equal(r.content[0].type, 'image');
  assert.equal(r.content[0].mimeType, 'image/jpeg');
  assert.match(r.content[0].data, /^[A-Za-z0-9+/]*={0,2}$/);
  return { data: r.content[0].data };
}

module.exports = { captureEnv, openCapture, waitForState, sleep, xclient, xmessageWindow, jpegSize, still };
