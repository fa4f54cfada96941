// The movie export through the MCP SDK's own client on a recording over real
// media (320x180, 3 s, two scenes, a tone lane): ffprobe reads the MP4 and
// the GIF beside --out; the refusals come in the export's order and leave an
// existing output and its folder as they were; two long jobs sent together
// never overlap (a watcher polls the folder for temporary files), and an edit
// sent during an export is answered before it.
// Usage: node sdk_exports.cjs ORVO_MCP; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { LONG, SECOND, checkKeyOrder, open, streams, writeRecording } = require('./mcp_session.cjs');

function probe(file) {
  const all = streams(file);
  return { video: all.find((s) => s.codec_type === 'video'), audio: all.find((s) => s.codec_type === 'audio') };
}

// The renderer Mesa names through GLX on a virtual X server, independent of our EGL set-up.
function rendererName() {
  const text = execFileSync('/usr/bin/xvfb-run', ['-a', '/usr/bin/glxinfo', '-B']).toString();
  const line = text.split('\n').find((l) => l.startsWith('OpenGL renderer string: '));
  assert.ok(line, text);
  return line.slice('OpenGL renderer string: '.length).trim();
}

// An export's hidden file beside its output (and any older-style temporary name).
const temporaries = (dir) => fs.readdirSync(dir).filter((n) => n.startsWith('.orvo-') || n.startsWith('.tmp'));

// Polls the folder every few milliseconds: the temporary files seen at each
// moment, and when each named output was last replaced.
function watch(dir, outputs) {
  const inode = (name) => { try { return fs.statSync(path.join(dir, name)).ino; } catch { return 0; } };
  const start = Object.fromEntries(outputs.map((n) => [n, inode(n)]));
  const seen = new Map();  // temporary name -> {first, last}
  const published = {};
  let most = 0;
  const sample = () => {
    const now = performance.now();
    const tmps = temporaries(dir);
    most = Math.max(most, tmps.length);
    for (const t of tmps) {
      const s = seen.get(t) || { first: now, last: now };
      s.last = now;
      seen.set(t, s);
    }
    for (const n of outputs) if (published[n] === undefined && inode(n) !== start[n]) published[n] = now;
  };
  const timer = setInterval(sample, 2);
  return { stop: () => { clearInterval(timer); sample(); return { most, seen, published }; } };
}

// Two long jobs sent at once: both succeed, the watcher never sees two
// temporary files, and one job's temporary file shows only after the other's
// output was published.
async function together(call, dir, jobs) {
  const watcher = watch(dir, jobs.map((j) => j.output));
  const answered = {};
  const results = await Promise.all(jobs.map(async (j) => {
    const r = await call(j.tool, j.args, LONG);
    answered[j.output] = performance.now();
    return r;
  }));
  const { most, seen, published } = watcher.stop();
  results.forEach((r, i) => assert.equal(r.error, undefined, `${jobs[i].tool}: ${r.error}`));
  assert.equal(most, 1, 'temporary files side by side');
  const [first, second] = jobs.map((j) => j.output).sort((a, b) => answered[a] - answered[b]);
  assert.ok(published[first] !== undefined && published[second] !== undefined, JSON.stringify(published));
  assert.ok(published[first] < published[second]);
  assert.ok(answered[second] > published[first]);
  // No temporary file was there both before and after the first publication.
  const spans = [...seen.values()];
  assert.ok(spans.length >= 1);
  for (const s of spans) {
    assert.ok(s.last <= published[first] || s.first >= published[first], JSON.stringify({ s, published }));
  }
  assert.deepEqual(temporaries(dir), []);
  return results;
}

(async () => {
  const [program] = process.argv.slice(2);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvo-mcp-exports-'));
  const folder = path.join(dir, 'demo.orvoplenk');
  const manifest = path.join(folder, 'project.json');
  writeRecording(folder);
  const out = path.join(dir, 'a.mp4');
  const log = [];
  const session = await open(program, folder, { out, log });
  const call = session.call;
  const sha256 = () => execFileSync('/usr/bin/sha256sum', [manifest]).toString().split(' ')[0];
  const saved = sha256();

  // MP4 at --out: H.264 and AAC of the reported size and frame count.
  const mp4 = await call('export', {}, LONG);
  assert.equal(mp4.error, undefined, mp4.error);
  assert.deepEqual(Object.keys(mp4.value), ['adapter', 'frames', 'height', 'output', 'width']);
  assert.equal(mp4.value.output, out);
  const movie = probe(out);
  assert.equal(movie.video.codec_name, 'h264');
  assert.equal(movie.audio.codec_name, 'aac');
  assert.equal(movie.video.width, mp4.value.width);
  assert.equal(movie.video.height, mp4.value.height);
  assert.equal(Number(movie.video.nb_read_frames), mp4.value.frames);
  assert.ok(mp4.value.frames > 0);
  const renderer = rendererName();
  assert.ok(mp4.value.adapter.includes(renderer), `${mp4.value.adapter} does not name ${renderer}`);
  assert.equal(sha256(), saved);

  // GIF beside it.
  const gifPath = path.join(dir, 'a.gif');
  const gif = await call('export', { format: 'gif' }, LONG);
  assert.equal(gif.error, undefined, gif.error);
  assert.equal(gif.value.output, gifPath);
  const animation = probe(gifPath);
  assert.equal(animation.video.codec_name, 'gif');
  assert.equal(animation.audio, undefined);
  assert.equal(animation.video.width, gif.value.width);
  assert.equal(animation.video.height, gif.value.height);
  assert.equal(Number(animation.video.nb_read_frames), gif.value.frames);
  assert.equal(sha256(), saved);

  // Refusals, in the export's order. `put` stands something else at the
  // output for the call; after it the output and the folder are unchanged.
  const aside = path.join(dir, 'kept');
  fs.mkdirSync(aside);
  const elsewhere = path.join(aside, 'elsewhere.mp4');
  fs.writeFileSync(elsewhere, 'not a movie');
  const screen = path.join(folder, 'screen.mp4');
  const refusals = [
    { args: { format: 'gif', qp: 41 }, target: 'a.gif', error: 'H.264 quantizer must be 10\u201340' },
    { args: { format: 'gif', qp: 41 }, target: 'a.gif', put: (p) => fs.mkdirSync(p), error: 'output must be a regular file' },
    { args: { format: 'gif', fps: 60 }, target: 'a.gif', error: 'GIF supports up to 50 fps' },
    { args: { long_edge: 4097 }, target: 'a.mp4', error: 'output long edge must be even and between 2 and 4096 pixels' },
    { args: { long_edge: 321 }, target: 'a.mp4', error: 'output long edge must be even and between 2 and 4096 pixels' },
    { args: {}, target: 'a.mp4', put: (p) => fs.linkSync(screen, p), error: "output points to the project's source video" },
    { args: { format: 'mp4' }, target: 'a.mp4', put: (p) => fs.mkdirSync(p), error: 'output must be a regular file' },
    { args: {}, target: 'a.mp4', put: (p) => fs.symlinkSync(elsewhere, p), error: 'output must be a regular file' },
    { args: { format: 'gif' }, target: 'a.gif', put: (p) => fs.symlinkSync(elsewhere, p), error: 'output must be a regular file' },
  ];
  const screenBytes = fs.readFileSync(screen);
  const state = (p) => {
    const s = fs.lstatSync(p);
    if (s.isSymbolicLink()) return `link to ${fs.readlinkSync(p)}`;
    if (s.isDirectory()) return `folder of ${JSON.stringify(fs.readdirSync(p))}`;
    return `file ${fs.readFileSync(p).toString('base64')}`;
  };
  for (const r of refusals) {
    const target = path.join(dir, r.target);
    const kept = path.join(aside, r.target);
    if (r.put) {
      fs.renameSync(target, kept);
      r.put(target);
    }
    const before = state(target);
    const answer = await call('export', r.args, LONG);
    assert.equal(answer.error, r.error, JSON.stringify(r.args));
    assert.equal(state(target), before, JSON.stringify(r.args));
    assert.deepEqual(temporaries(dir), [], JSON.stringify(r.args));
    if (r.put) {
      fs.rmSync(target, { recursive: true });
      fs.renameSync(kept, target);
    }
  }
  assert.deepEqual(fs.readFileSync(screen), screenBytes);
  assert.equal(fs.readFileSync(elsewhere, 'utf8'), 'not a movie');
  assert.equal(sha256(), saved);

  // Two exports, then an export and a guide, sent together.
  await together(call, dir, [{ tool: 'export', args: { format: 'mp4' }, output: 'a.mp4' },
    { tool: 'export', args: { format: 'gif' }, output: 'a.gif' }]);
  await together(call, dir, [{ tool: 'export', args: {}, output: 'a.mp4' },
    { tool: 'export_guide', args: { format: 'html' }, output: 'a.html' }]);

  // 60 fps is fine for MP4; an edit sent once the export writes is answered first.
  const exporting = call('export', { fps: 60 }, LONG).then((r) => ({ r, at: performance.now() }));
  const limit = performance.now() + 120000;
  while (temporaries(dir).length === 0) {
    assert.ok(performance.now() < limit, 'the export never started writing');
    await new Promise((done) => setTimeout(done, 2));
  }
  const trimmed = await call('set_trim', { start: 0, end: 2 * SECOND });
  const trimmedAt = performance.now();
  assert.equal(trimmed.error, undefined, trimmed.error);
  const exported = await exporting;
  assert.equal(exported.r.error, undefined, exported.r.error);
  assert.ok(trimmedAt < exported.at);
  assert.equal(probe(out).video.avg_frame_rate, '60/1');
  // The export had loaded the project before the trim: the whole 3 s.
  assert.equal(exported.r.value.frames, 180);
  assert.equal(Number(probe(out).video.nb_read_frames), 180);

  await session.close();

  // SIGTERM during an export: the server cancels it and ends by the signal,
  // leaving neither the output nor its hidden file beside --out.
  const stopped = path.join(dir, 'stopped');
  fs.mkdirSync(stopped);
  const killedOut = path.join(stopped, 'k.mp4');
  const doomed = await open(program, folder, { out: killedOut });
  const pid = doomed.pid();
  const ended = new Promise((done) => doomed.client.transport._process.once('exit', (code, signal) => done({ code, signal })));
  const running = doomed.call('export', { fps: 60 }, LONG).catch((e) => ({ error: String(e) }));
  const until = performance.now() + 120000;
  while (temporaries(stopped).length === 0) {
    assert.ok(performance.now() < until, 'the export never started writing');
    await new Promise((done) => setTimeout(done, 2));
  }
  assert.match(temporaries(stopped)[0], /^\.orvo-export-[A-Za-z0-9]{6}\.k\.mp4$/);
  process.kill(pid, 'SIGTERM');
  assert.deepEqual(await ended, { code: null, signal: 'SIGTERM' });
  await running;
  assert.deepEqual(fs.readdirSync(stopped), []);

  fs.rmSync(dir, { recursive: true, force: true });
  process.stdout.write('exports checked; ' + checkKeyOrder(log) + '\n');
})().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
