// What the SDK client checks share: project folders written here (one with an
// empty screen movie, one over real media), a client session on orvo-mcp for
// a project, tool calls with the checks every answer gets (one text item; an
// error without "structuredContent"; a success whose text is its
// "structuredContent"), the bytes and digest of project.json, and the python3
// check of the key order of logged result values.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const SECOND = 254016000000;
// The call options of the output tools: exports on Mesa's software rasteriser
// outlast the SDK's 60 s default.
const LONG = { timeout: 600000 };
const PYTHON = '/usr/bin/python3';
const KEY_ORDER = path.join(__dirname, '..', 'result_key_order.py');

// A bundle with an empty screen movie, the manifest (an object, written
// pretty) and the telemetry events (one compact line each).
function writeProject(folder, manifest = {}, events = []) {
  fs.mkdirSync(folder, { recursive: true });
  const full = { schema_version: 1, screen: 'screen.mp4', telemetry: 'telemetry.jsonl',
    style: { background_rgb: [24, 28, 36], corner_radius_px: 12 }, zoom: [], ...manifest };
  fs.writeFileSync(path.join(folder, 'project.json'), JSON.stringify(full, null, 2) + '\n');
  fs.writeFileSync(path.join(folder, 'telemetry.jsonl'), events.map((e) => JSON.stringify(e) + '\n').join(''));
  fs.writeFileSync(path.join(folder, 'screen.mp4'), '');
}

// A recording over real media: ffmpeg's moving test picture of `size` (x264,
// 30 fps) for `seconds`, two scenes split in the middle, a 440 Hz stereo tone
// from sox as an audio lane, a left click at 0.5 s, and the given manifest
// keys on top.
function writeRecording(folder, { size = '320x180', seconds = 3, manifest = {} } = {}) {
  fs.mkdirSync(folder, { recursive: true });
  execFileSync('/usr/bin/ffmpeg', ['-nostdin', '-v', 'error', '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=30`,
    '-t', String(seconds), '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '30', '-y',
    path.join(folder, 'screen.mp4')]);
  execFileSync('/usr/bin/sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', path.join(folder, 'tone.wav'),
    'synth', String(seconds), 'sine', '440', 'gain', '-12']);
  const duration = seconds * SECOND;
  const half = duration / 2;
  const full = {
    schema_version: 1, duration, screen: 'screen.mp4', telemetry: 'telemetry.jsonl',
    style: { background_rgb: [24, 28, 36], corner_radius_px: 12 }, zoom: [],
    scenes: [{ bounds: { start: 0, end: half }, range: { start: 0, end: half } },
      { bounds: { start: half, end: duration }, range: { start: half, end: duration } }],
    audio: [{ asset: 'tone.wav', name: 'Tone', at: 0, offset: 0, length: duration, source_length: duration, gain: 1,
      muted: false }],
    ...manifest,
  };
  fs.writeFileSync(path.join(folder, 'project.json'), JSON.stringify(full, null, 2) + '\n');
  fs.writeFileSync(path.join(folder, 'telemetry.jsonl'),
    JSON.stringify({ kind: 'click', at: SECOND / 2, position: { x: 0.25, y: 0.75 }, button: 'left' }) + '\n');
}

// The streams ffprobe reads from a file, with their frames counted.
function streams(file) {
  return JSON.parse(execFileSync('/usr/bin/ffprobe',
    ['-v', 'error', '-count_frames', '-show_streams', '-of', 'json', file]).toString()).streams;
}

// A session on the project at folder. Options: out (the --out path; else
// out.mp4 beside the folder), assets (the --assets folder), env (variables
// set for the server on top of the SDK's defaults), launcher (a command and
// its arguments that run the server, such as setpriv), log (an array that gets
// the text item and the structured content of every success, for
// checkKeyOrder). call(name, args, callOptions) gives {text, value} for a
// result and {error} for an error result; pid() is the server's process id.
async function open(program, folder, options = {}) {
  const out = options.out ?? path.join(path.dirname(folder), 'out.mp4');
  const launcher = options.launcher ?? [];
  const args = [...launcher.slice(1), ...(launcher.length ? [program] : []), '--project', folder, '--out', out];
  if (options.assets) args.push('--assets', options.assets);
  const command = launcher.length ? launcher[0] : program;
  const transport = new StdioClientTransport({ command, args, stderr: 'pipe', env: options.env });
  const client = new Client({ name: 'orvo-mcp-check', version: '1.0.0' });
  await client.connect(transport);
  const manifest = path.join(folder, 'project.json');
  const call = async (name, args = {}, callOptions) => {
    const r = await client.callTool({ name, arguments: args }, undefined, callOptions);
    assert.equal(r.content.length, 1, name);
    assert.equal(r.content[0].type, 'text', name);
    if (r.isError) {
      assert.equal('structuredContent' in r, false, name);
      return { error: r.content[0].text };
    }
    assert.equal(r.isError, false, name);
    assert.deepEqual(JSON.parse(r.content[0].text), r.structuredContent, name);
    if (options.log) options.log.push(r.content[0].text, JSON.stringify(r.structuredContent));
    return { text: r.content[0].text, value: r.structuredContent };
  };
  return {
    call,
    client,
    pid: () => transport.pid,
    close: () => client.close(),
    bytes: () => fs.readFileSync(manifest),
    sha256: () => execFileSync('/usr/bin/sha256sum', [manifest]).toString().split(' ')[0],
    jq: (filter) => JSON.parse(execFileSync('/usr/bin/jq', ['-c', filter, manifest]).toString()),
  };
}

// Runs the python3 check over the logged values; throws when it fails.
function checkKeyOrder(log) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvo-mcp-results-'));
  const file = path.join(dir, 'results.jsonl');
  fs.writeFileSync(file, log.map((l) => l + '\n').join(''));
  try {
    return execFileSync(PYTHON, [KEY_ORDER, file], { stdio: ['ignore', 'pipe', 'inherit'] }).toString().trim();
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// A fresh folder for one check program, removed by the returned function.
function scratch(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  return { dir, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

// Runs the check program's body; a failed check ends the process with 1.
function run(name, body) {
  body().then(() => process.stdout.write(`${name} checked\n`), (e) => {
    process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
    process.exit(1);
  });
}

module.exports = { LONG, SECOND, writeProject, writeRecording, streams, open, checkKeyOrder, scratch, run };
