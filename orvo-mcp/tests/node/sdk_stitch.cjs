// stitch_projects through the MCP SDK's own client: its refusals in their
// order, the hostile bundles of an assets folder (a manifest that is a
// folder or too large, a name leaving the bundle, a link leaving the assets
// folder, files past the copy budget, a FIFO beside the named files), and a
// join of four projects whose bundle loads and whose movie lasts as long as
// the four edits. After every call nothing is left beside --out or in
// TMPDIR and no file of the sources has changed.
// Small projects come from orvo-make-sample, trimmed with jq; the sizes past
// the limits are sparse files made by truncate(1).
// Usage: node sdk_stitch.cjs ORVO_MCP ORVO_MAKE_SAMPLE; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { LONG, SECOND, open, scratch, run } = require('./mcp_session.cjs');

const FRAME = SECOND / 30;
const GIB4 = 4294967296;

const COUNT = 'Choose 1\u201363 additional projects';
const EXISTS = 'Joined project already exists';
const BAD_ENTRY = 'Expected relative .orvoplenk folder';

function jqInPlace(file, filter, args = []) {
  const text = execFileSync('/usr/bin/jq', [...args, filter, file]).toString();
  fs.writeFileSync(file, text);
}

// A copy of the sample made once, kept to `seconds` of its start.
function sampleCopy(base, folder, seconds) {
  fs.cpSync(base, folder, { recursive: true });
  jqInPlace(path.join(folder, 'project.json'), '.trim = {start: 0, "end": $stop}',
    ['--argjson', 'stop', String(seconds * SECOND)]);
}

// Every regular file below the folders with its digest. The sparse files of
// 4 GiB are told by their size, allocated blocks and change time instead:
// sha256sum would read 4 GiB of zeros for each (minutes on a processor
// without SHA instructions), and any write changes their change time.
function digests(folders) {
  const files = [];
  const holes = [];
  const walk = (dir) => {
    for (const name of fs.readdirSync(dir)) {
      const entry = path.join(dir, name);
      const st = fs.lstatSync(entry, { bigint: true });
      if (st.isDirectory()) walk(entry);
      else if (st.isFile() && st.size > 64n << 20n) holes.push(`${entry} ${st.size} ${st.blocks} ${st.ctimeNs}`);
      else if (st.isFile()) files.push(entry);
    }
  };
  folders.forEach(walk);
  files.sort();
  holes.sort();
  return execFileSync('/usr/bin/sha256sum', files, { maxBuffer: 1 << 24 }).toString() + holes.join('\n');
}

// The files below a folder, by relative name.
function tree(dir, prefix = '') {
  let names = [];
  for (const name of fs.readdirSync(dir).sort()) {
    const entry = path.join(dir, name);
    if (fs.lstatSync(entry).isDirectory()) names = names.concat(tree(entry, prefix + name + '/'));
    else names.push(prefix + name);
  }
  return names;
}

run('stitch', async () => {
  const [program, makeSample] = process.argv.slice(2);
  const { dir, remove } = scratch('orvo-mcp-stitch-');
  const base = path.join(dir, 'base.orvoplenk');
  execFileSync(makeSample, [base]);
  const project = path.join(dir, 'project.orvoplenk');
  sampleCopy(base, project, 0.5);

  const assets = path.join(dir, 'assets');
  fs.mkdirSync(assets);
  // a: a tone that two audio lanes name, and a FIFO that nothing names.
  const a = path.join(assets, 'a.orvoplenk');
  sampleCopy(base, a, 0.5);
  execFileSync('/usr/bin/sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', path.join(a, 'tone.wav'),
    'synth', '1', 'sine', '440', 'gain', '-12']);
  const lane = (name, at) => ({ asset: 'tone.wav', name, at, offset: 0, length: SECOND / 4, source_length: SECOND,
    gain: 1, muted: false });
  jqInPlace(path.join(a, 'project.json'), '.audio = $lanes',
    ['--argjson', 'lanes', JSON.stringify([lane('First', 0), lane('Second', SECOND / 4)])]);
  execFileSync('/usr/bin/mkfifo', [path.join(a, 'junk')]);
  // b, one folder further down, kept to 0.7 s.
  fs.mkdirSync(path.join(assets, 'nested'));
  const b = path.join(assets, 'nested', 'b.orvoplenk');
  sampleCopy(base, b, 0.7);
  // A manifest that is a folder, and one of 32 MiB and a byte.
  fs.mkdirSync(path.join(assets, 'folder.orvoplenk', 'project.json'), { recursive: true });
  fs.mkdirSync(path.join(assets, 'large.orvoplenk'));
  execFileSync('/usr/bin/truncate', ['-s', String(32 * 1024 * 1024 + 1), path.join(assets, 'large.orvoplenk', 'project.json')]);
  // A manifest naming a file beside its bundle, which exists.
  fs.writeFileSync(path.join(assets, 'outside.wav'), 'not to be read');
  const escape = path.join(assets, 'escape.orvoplenk');
  sampleCopy(base, escape, 0.5);
  jqInPlace(path.join(escape, 'project.json'), '.audio = [$lane]',
    ['--argjson', 'lane', JSON.stringify({ ...lane('Outside', 0), asset: '../outside.wav' })]);
  // A link to a bundle outside the assets folder.
  const elsewhere = path.join(dir, 'elsewhere');
  fs.mkdirSync(elsewhere);
  sampleCopy(base, path.join(elsewhere, 'x.orvoplenk'), 0.5);
  fs.symlinkSync('../elsewhere/x.orvoplenk', path.join(assets, 'link.orvoplenk'));

  const outDir = path.join(dir, 'out');
  fs.mkdirSync(outDir);
  const out = path.join(outDir, 'joined.mp4');
  const joined = path.join(outDir, 'joined.orvoplenk');
  const tmp = path.join(dir, 'tmp');
  fs.mkdirSync(tmp);
  const env = { ...process.env, TMPDIR: tmp };

  let before = digests([project, assets, elsewhere]);
  // After a call: nothing beside --out but what the check put there, no
  // staging folder, every source file as it was.
  const untouched = (what, beside = []) => {
    assert.deepEqual(fs.readdirSync(outDir).sort(), beside, what);
    assert.deepEqual(fs.readdirSync(tmp), [], what);
    assert.equal(digests([project, assets, elsewhere]), before, what);
  };

  const bare = await open(program, project, { out, env });
  assert.equal((await bare.call('stitch_projects', { projects: [] })).error, 'Start with --assets DIR');
  untouched('no assets');
  await bare.close();

  const session = await open(program, project, { out, env, assets });
  const stitch = (projects) => session.call('stitch_projects', { projects }, LONG);

  // The checks in their order: the count, then every entry, then the
  // destination, so a bad entry is never hidden behind an existing result.
  fs.mkdirSync(joined);
  assert.equal((await stitch([])).error, COUNT);
  untouched('count before destination', ['joined.orvoplenk']);
  assert.equal((await stitch(['../x.orvoplenk'])).error, BAD_ENTRY);
  untouched('entries before destination', ['joined.orvoplenk']);
  assert.equal((await stitch(['missing.orvoplenk'])).error, 'opening missing.orvoplenk: No such file or directory');
  assert.equal((await stitch(['a.orvoplenk'])).error, EXISTS);
  untouched('destination after entries', ['joined.orvoplenk']);
  fs.rmdirSync(joined);

  assert.equal((await stitch(Array(64).fill('a.orvoplenk'))).error, COUNT);
  untouched('64 entries');
  // 63 entries pass the count; the 63rd is missing, which is found before anything is staged.
  assert.equal((await stitch([...Array(62).fill('a.orvoplenk'), 'missing.orvoplenk'])).error,
    'opening missing.orvoplenk: No such file or directory');
  untouched('63 entries');

  const refusals = [
    [['../x.orvoplenk'], BAD_ENTRY],
    [['/abs/x.orvoplenk'], BAD_ENTRY],
    [['./x.orvoplenk'], BAD_ENTRY],
    [['x.ORVOPLENK'], BAD_ENTRY],
    // A bad entry after a good one is reported once the good one is copied.
    [['a.orvoplenk', 'nested/../a.orvoplenk'], BAD_ENTRY],
    // A nested entry passes the name check and is then looked up.
    [['dir/x.orvoplenk'], 'opening dir/x.orvoplenk: No such file or directory'],
    [['folder.orvoplenk'], 'Expected project manifest'],
    [['large.orvoplenk'], 'Manifest exceeds 32 MiB'],
    [['escape.orvoplenk'], 'invalid project: invalid audio track'],
    [['link.orvoplenk'], 'opening link.orvoplenk: Invalid cross-device link'],
  ];
  for (const [projects, message] of refusals) {
    assert.equal((await stitch(projects)).error, message, projects.join(' '));
    untouched(projects.join(' '));
  }

  // The copy budget: a screen movie one byte past 4 GiB alone, and one that
  // fits alone but not after a's files. Both are refused before a byte of
  // them is copied.
  const huge = path.join(assets, 'huge.orvoplenk');
  sampleCopy(base, huge, 0.5);
  execFileSync('/usr/bin/truncate', ['-s', String(GIB4 + 1), path.join(huge, 'screen.mp4')]);
  const aBytes = ['screen.mp4', 'telemetry.jsonl', 'tone.wav'].reduce((n, f) => n + fs.statSync(path.join(a, f)).size, 0);
  const fill = path.join(assets, 'fill.orvoplenk');
  sampleCopy(base, fill, 0.5);
  execFileSync('/usr/bin/truncate', ['-s', String(GIB4 - aBytes + 1), path.join(fill, 'screen.mp4')]);
  before = digests([project, assets, elsewhere]);
  for (const projects of [['huge.orvoplenk'], ['a.orvoplenk', 'fill.orvoplenk']]) {
    assert.equal((await stitch(projects)).error, 'Invalid or oversized project asset', projects.join(' '));
    untouched(projects.join(' '));
  }
  fs.rmSync(huge, { recursive: true });
  fs.rmSync(fill, { recursive: true });
  before = digests([project, assets, elsewhere]);

  // The join: a twice (its tone copied once, its FIFO not at all) and b.
  let staged = null;
  const watch = setInterval(() => {
    try {
      for (const name of fs.readdirSync(tmp)) {
        const folder = path.join(tmp, name);
        const seen = { name, mode: fs.statSync(folder).mode & 0o777, files: tree(folder) };
        if (!staged || seen.files.length > staged.files.length) staged = seen;
      }
    } catch (e) {
      if (e.code !== 'ENOENT') throw e;
    }
  }, 5);
  const done = await stitch(['a.orvoplenk', 'a.orvoplenk', 'nested/b.orvoplenk']);
  clearInterval(watch);
  assert.deepEqual(done.value, { project: joined, scenes: 4 }, done.error);
  assert.ok(staged, 'the staging folder was seen');
  // Named for what it holds and the joined project it is for.
  assert.equal(staged.name.replace(/^\.orvo-stitch-inputs-[A-Za-z0-9]{6}\./, ''), path.basename(joined), staged.name);
  assert.equal(staged.mode, 0o700);
  const copied = (folder, files) => files.map((f) => `${folder}/${f}`);
  assert.deepEqual(staged.files, [
    ...copied('input-0.orvoplenk', ['project.json', 'screen.mp4', 'telemetry.jsonl', 'tone.wav']),
    ...copied('input-1.orvoplenk', ['project.json', 'screen.mp4', 'telemetry.jsonl', 'tone.wav']),
    ...copied('input-2.orvoplenk', ['project.json', 'screen.mp4', 'telemetry.jsonl']),
  ]);
  untouched('joined', ['joined.orvoplenk']);

  // The joined bundle loads, and its movie lasts the four edits.
  const opened = await open(program, joined, { out: path.join(outDir, 'again.mp4') });
  const loaded = await opened.call('get_project');
  assert.equal(loaded.error, undefined, loaded.error);
  const screen = loaded.value.manifest.screen;
  await opened.close();
  const seconds = Number(execFileSync('/usr/bin/ffprobe', ['-v', 'error', '-select_streams', 'v:0',
    '-show_entries', 'stream=duration', '-of', 'csv=p=0', path.join(joined, screen)]).toString());
  const expected = (0.5 + 0.5 + 0.5 + 0.7);
  assert.ok(Math.abs(seconds - expected) <= FRAME / SECOND, `joined movie lasts ${seconds} s, not ${expected} s`);

  assert.equal((await stitch(['a.orvoplenk'])).error, EXISTS);
  untouched('second join', ['joined.orvoplenk']);
  await session.close();
  remove();
});
