// The audio tools through the MCP SDK's own client: lane edits, the effect
// lanes, sound files imported from --assets (converted by Debian's ffmpeg) and
// noise-reduced voice copies. ffprobe reads every new WAV; `ls -A` of the
// bundle shows what a failure leaves behind.
// Usage: node sdk_audio.cjs ORVO_MCP; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { SECOND, writeProject, open, scratch, run } = require('./mcp_session.cjs');
const { refused, undoDepth, sized } = require('./media_checks.cjs');

const INVALID_TRACK = 'invalid audio track';
const PLACEMENT = 'invalid audio position or track limit';
const FREE_LANE = 'Для обробленої копії потрібна одна вільна звукова доріжка.';
const CONFLICT = 'project.json was changed by another editor';
const LONG = { timeout: 600000 };

const sox = (file, rate, channels, seconds) => execFileSync('/usr/bin/sox',
  ['-n', '-r', String(rate), '-c', String(channels), '-b', '16', file, 'synth', String(seconds), 'sine', '440', 'gain', '-6']);

// The one audio stream of a WAV as ffprobe reads it.
function probe(file) {
  const streams = JSON.parse(execFileSync('/usr/bin/ffprobe',
    ['-v', 'error', '-show_streams', '-of', 'json', file]).toString()).streams;
  assert.equal(streams.length, 1, file);
  return streams[0];
}

// The sample frames of a WAV in ticks.
function ticksOf(file) {
  const s = probe(file);
  return Number(s.duration_ts) * (SECOND / Number(s.sample_rate));
}

function lane(folder, asset, name, extra = {}) {
  const length = ticksOf(path.join(folder, asset));
  return { asset, name, at: 0, offset: 0, length, source_length: length, gain: 1, muted: false, ...extra };
}

// The bundle's entries, hidden ones included, but for the lock file that the
// first locked call makes and every later one reuses.
const listing = (folder) => execFileSync('/bin/ls', ['-A', folder]).toString().split('\n')
  .filter((n) => n && n !== '.orvoplenk-mcp.lock');

// The call fails with message, project.json keeps its bytes and the bundle
// holds the same entries as before.
async function refusedClean(s, folder, name, args, message, options) {
  const before = listing(folder);
  if (options) {
    const manifest = fs.readFileSync(path.join(folder, 'project.json'));
    assert.deepEqual(await s.call(name, args, options), { error: message }, `${name} ${JSON.stringify(args)}`);
    assert.deepEqual(fs.readFileSync(path.join(folder, 'project.json')), manifest);
  } else {
    await refused(s, folder, name, args, message);
  }
  assert.deepEqual(listing(folder), before, `${name} ${JSON.stringify(args)} left files`);
}

// Whether a child of pid runs the program named comm.
function hasChild(pid, comm) {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const close = stat.lastIndexOf(')');
    const name = stat.slice(stat.indexOf('(') + 1, close);
    const parent = Number(stat.slice(close + 2).split(' ')[1]);
    if (parent === pid && name === comm) return true;
  }
  return false;
}

async function checkLaneEdits(program, dir) {
  const folder = path.join(dir, 'lanes.orvoplenk');
  fs.mkdirSync(folder);
  sox(path.join(folder, 'a.wav'), 48000, 2, 2);
  sox(path.join(folder, 'b.wav'), 44100, 1, 1);
  writeProject(folder, { duration: 10 * SECOND,
    audio: [lane(folder, 'a.wav', 'Music'), lane(folder, 'b.wav', 'Beep', { at: SECOND })] }, []);
  const s = await open(program, folder);
  const start = s.jq('.audio');

  await refused(s, folder, 'edit_audio_track', { index: 2, muted: true }, 'unknown audio lane');
  // Only the index: the list as it was, and no history entry.
  assert.deepEqual((await s.call('edit_audio_track', { index: 1 })).value, { audio: start });
  assert.deepEqual(await s.call('undo_edit'), { error: 'no matching session history for the current project revision' });

  const table = [
    { args: { index: 0, gain: 2.5 }, error: INVALID_TRACK },
    { args: { index: 1, length: start[1].source_length + 1 }, error: INVALID_TRACK },
    { args: { index: 1, offset: SECOND / 2, length: start[1].source_length }, error: INVALID_TRACK },
    { args: { index: 0, at: 10 * SECOND + 1 }, error: INVALID_TRACK },
    { args: { index: 0, offset: -1 }, error: INVALID_TRACK },
    { args: { index: 0, gain: 2 }, change: { gain: 2 } },
    { args: { index: 1, name: 'Bell', at: 2 * SECOND, muted: true }, change: { name: 'Bell', at: 2 * SECOND, muted: true } },
    { args: { index: 1, offset: SECOND / 2, length: SECOND / 2 }, change: { offset: SECOND / 2, length: SECOND / 2 } },
  ];
  let expected = start;
  for (const c of table) {
    if (c.error) {
      await refused(s, folder, 'edit_audio_track', c.args, c.error);
      continue;
    }
    const i = c.args.index;
    expected = expected.map((l, k) => (k === i ? { ...l, ...c.change } : l));
    const r = await s.call('edit_audio_track', c.args);
    assert.equal(r.error, undefined, JSON.stringify(c.args));
    assert.deepEqual(r.value, { audio: expected }, JSON.stringify(c.args));
    assert.deepEqual(s.jq('.audio'), expected);
  }
  assert.equal(await undoDepth(s), 3);

  // Removal ignores every other key and leaves the lane's file.
  const removed = await s.call('edit_audio_track', { index: 0, remove: true, gain: 7, name: '' });
  assert.deepEqual(removed.value, { audio: [expected[1]] });
  assert.ok(fs.existsSync(path.join(folder, 'a.wav')));
  await s.close();
}

async function checkEffects(program, dir) {
  const folder = path.join(dir, 'effects.orvoplenk');
  writeProject(folder, { duration: 10 * SECOND, sound_effects: { transitions: { enabled: true, volume: 40 } } }, []);
  const s = await open(program, folder);
  await refused(s, folder, 'set_sound_effects', { clicks: { volume: 101 } }, 'sound effect volume must be 0–100');
  await refused(s, folder, 'set_sound_effects', { clicks: { enabled: true }, transitions: { volume: 101 } },
    'sound effect volume must be 0–100');
  const steps = [
    [{ clicks: { volume: 100 } }, { enabled: false, volume: 100 }, { enabled: true, volume: 40 }],
    [{ clicks: { enabled: true } }, { enabled: true, volume: 100 }, { enabled: true, volume: 40 }],
    [{ transitions: { enabled: false } }, { enabled: true, volume: 100 }, { enabled: false, volume: 40 }],
    [{}, { enabled: true, volume: 100 }, { enabled: false, volume: 40 }],
    [{ transitions: { volume: 0 } }, { enabled: true, volume: 100 }, { enabled: false, volume: 0 }],
  ];
  for (const [args, clicks, transitions] of steps) {
    const r = await s.call('set_sound_effects', args);
    assert.deepEqual(r.value, { sound_effects: { clicks, transitions } }, JSON.stringify(args));
    assert.deepEqual(s.jq('.sound_effects.clicks.volume // 70'), clicks.volume);
  }
  // Not an unsigned byte: the decoder refuses the call.
  await assert.rejects(s.client.callTool({ name: 'set_sound_effects', arguments: { clicks: { volume: 300 } } }),
    (e) => e.code === -32602);
  await s.close();
}

async function checkImport(program, dir) {
  const assets = path.join(dir, 'assets');
  fs.mkdirSync(assets);
  sox(path.join(assets, 'tone.wav'), 44100, 1, 3);
  fs.writeFileSync(path.join(assets, 'notes.txt'), 'not a sound file\n');
  sized(path.join(assets, 'huge.wav'), 268435457);
  const folder = path.join(dir, 'import.orvoplenk');
  const duration = 10 * SECOND;
  writeProject(folder, { duration }, []);
  const s = await open(program, folder, { assets });

  const first = await s.call('import_audio', { file: 'tone.wav', at: SECOND }, LONG);
  assert.equal(first.error, undefined, first.error);
  const [added] = first.value.audio;
  assert.match(added.asset, /^audio-[A-Za-z0-9]{6}\.wav$/);
  assert.deepEqual({ ...added, asset: '' },
    { asset: '', name: 'tone', at: SECOND, offset: 0, length: 3 * SECOND, source_length: 3 * SECOND, gain: 1, muted: false });
  const stream = probe(path.join(folder, added.asset));
  assert.deepEqual([stream.codec_name, stream.sample_rate, stream.channels], ['pcm_s16le', '48000', 2]);
  assert.equal(Number(stream.duration_ts), 3 * 48000);
  assert.deepEqual(s.jq('.audio'), first.value.audio);

  // At the very end of the recording, from a folder below the assets.
  fs.mkdirSync(path.join(assets, 'Sounds'));
  fs.copyFileSync(path.join(assets, 'tone.wav'), path.join(assets, 'Sounds', 'Door bell.v2.wav'));
  const last = await s.call('import_audio', { file: 'Sounds/Door bell.v2.wav', at: duration }, LONG);
  assert.equal(last.error, undefined, last.error);
  assert.deepEqual(last.value.audio.map((l) => [l.name, l.at]), [['tone', SECOND], ['Door bell.v2', duration]]);
  const bell = probe(path.join(folder, last.value.audio[1].asset));
  assert.deepEqual([bell.codec_name, bell.sample_rate, bell.channels, bell.duration_ts], ['pcm_s16le', '48000', 2, 3 * 48000]);
  assert.equal(listing(folder).filter((n) => /^audio-.{6}\.wav$/.test(n)).length, 2);

  const failures = [
    [{ file: 'tone.wav', at: -1 }, PLACEMENT],
    [{ file: 'tone.wav', at: duration + 1 }, PLACEMENT],
    [{ file: 'huge.wav', at: 0 }, 'invalid asset or asset exceeds size limit'],
    [{ file: 'notes.txt', at: 0 }, 'Не вдалося прочитати цей аудіофайл'],
    [{ file: 'missing.wav', at: 0 }, 'reading missing.wav: No such file or directory'],
    [{ file: '../assets/tone.wav', at: 0 }, 'expected a relative asset name'],
  ];
  for (const [args, message] of failures) await refusedClean(s, folder, 'import_audio', args, message, LONG);
  await s.close();

  // 16 lanes: refused before the asset is looked at.
  const full = path.join(dir, 'full.orvoplenk');
  fs.mkdirSync(full);
  fs.copyFileSync(path.join(assets, 'tone.wav'), path.join(full, 'tone.wav'));
  writeProject(full, { duration, audio: Array.from({ length: 16 }, (_, i) => lane(full, 'tone.wav', `Lane ${i}`)) }, []);
  const f = await open(program, full, { assets });
  await refusedClean(f, full, 'import_audio', { file: 'missing.wav', at: 0 }, PLACEMENT);
  await refusedClean(f, full, 'import_audio', { file: 'tone.wav', at: 0 }, PLACEMENT);
  await f.close();

  // Without --assets.
  const bare = await open(program, folder);
  await refusedClean(bare, folder, 'import_audio', { file: 'tone.wav', at: 0 },
    'start orvo-mcp with --assets DIR to import local media');
  await bare.close();
}

async function checkVoice(program, dir) {
  const folder = path.join(dir, 'voice.orvoplenk');
  fs.mkdirSync(folder);
  execFileSync('/usr/bin/espeak-ng', ['-w', path.join(folder, 'speech.wav'), 'Press record, then choose a window.']);
  writeProject(folder, { duration: 10 * SECOND, audio: [lane(folder, 'speech.wav', 'Voice')] }, []);
  const source = probe(path.join(folder, 'speech.wav'));
  const s = await open(program, folder);
  const original = s.jq('.audio[0]');

  for (const [podcast, label, lanes] of [[false, 'Приглушити шум', 2], [true, 'Подкаст', 3]]) {
    const r = await s.call('enhance_voice', { index: 0, podcast }, LONG);
    assert.equal(r.error, undefined, r.error);
    const audio = r.value.audio;
    assert.equal(audio.length, lanes);
    assert.deepEqual(audio[0], { ...original, muted: true });
    const copy = audio[lanes - 1];
    assert.match(copy.asset, /^voice-[A-Za-z0-9]{6}\.wav$/);
    assert.deepEqual({ ...copy, asset: '' }, { ...original, asset: '', name: `Voice · ${label}`, muted: podcast });
    const made = probe(path.join(folder, copy.asset));
    assert.deepEqual([made.codec_name, made.sample_rate, made.channels, made.duration_ts],
      ['pcm_s16le', source.sample_rate, source.channels, source.duration_ts]);
    assert.deepEqual(s.jq('.audio'), audio);
  }
  assert.equal(listing(folder).filter((n) => n.startsWith('voice-')).length, 2);
  await refusedClean(s, folder, 'enhance_voice', { index: 3 }, 'No such audio track', LONG);
  await s.close();

  // 16 lanes: refused before ffmpeg is looked for, so the same answer without one.
  const full = path.join(dir, 'full-voice.orvoplenk');
  fs.mkdirSync(full);
  fs.copyFileSync(path.join(folder, 'speech.wav'), path.join(full, 'speech.wav'));
  writeProject(full, { duration: 10 * SECOND,
    audio: Array.from({ length: 16 }, (_, i) => lane(full, 'speech.wav', `Lane ${i}`)) }, []);
  for (const env of [undefined, { PATH: path.join(dir, 'no-programs') }]) {
    const f = await open(program, full, { env });
    await refusedClean(f, full, 'enhance_voice', { index: 0 }, FREE_LANE);
    await f.close();
  }
}

// Another edit of project.json while ffmpeg processes a 10-minute lane: the
// save refuses and the processed copy is deleted.
async function checkConflict(program, dir) {
  const folder = path.join(dir, 'conflict.orvoplenk');
  fs.mkdirSync(folder);
  sox(path.join(folder, 'long.wav'), 48000, 2, 600);
  const duration = 600 * SECOND;
  writeProject(folder, { duration, audio: [lane(folder, 'long.wav', 'Talk')] }, []);
  const s = await open(program, folder);
  const before = listing(folder);
  const pending = s.call('enhance_voice', { index: 0 }, LONG);
  let seen = false;
  for (let i = 0; i < 6000 && !seen; i += 1) {
    seen = hasChild(s.pid(), 'ffmpeg');
    if (!seen) await new Promise((r) => setTimeout(r, 10));
  }
  assert.ok(seen, 'ffmpeg never ran under the server');
  const trimmed = await s.call('set_trim', { start: SECOND, end: duration - SECOND });
  assert.equal(trimmed.error, undefined, trimmed.error);
  assert.deepEqual(await pending, { error: CONFLICT });
  assert.deepEqual(listing(folder), before);
  assert.deepEqual(s.jq('.audio | length'), 1);
  assert.deepEqual(s.jq('.trim'), { start: SECOND, end: duration - SECOND });
  await s.close();
}

run('audio tools', async () => {
  const program = process.argv[2];
  const { dir, remove } = scratch('orvo-mcp-audio-');
  await checkLaneEdits(program, dir);
  await checkEffects(program, dir);
  await checkImport(program, dir);
  await checkVoice(program, dir);
  await checkConflict(program, dir);
  remove();
});
