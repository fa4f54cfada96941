// The failures of the tools that write or read media, through the MCP SDK's
// own client, one row for each way a machine can let them down: the project
// gone after the server started, a screen movie cut short or replaced by
// garbage, --out on a full disk (a 3 MB tmpfs filled to the last byte), on a
// read-only disk and in a folder of mode 0555 (the server run by setpriv
// without the capability that lets root write anywhere), a copy of the server
// without its helper programs, and no ffmpeg on PATH. Each call is an error
// result whose one text is exactly the expected one, naming the file and the
// cause; the folder of --out keeps the names it had, a file that stood at a
// destination keeps its bytes, and project.json is never changed.
// Engine texts come in Ukrainian (the server never switches its process to
// English); the server's own words stay English.
// Mounting and dropping root's capability need root: without it the rows that
// need neither run, then the program ends with 77 (skipped).
// Usage: node sdk_failures.cjs ORVO_MCP; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { LONG, open, writeRecording, scratch, run } = require('./mcp_session.cjs');

const OLD = 'what the file held before\n';
const SETPRIV = ['/usr/bin/setpriv', '--inh-caps=-dac_override,-dac_read_search',
  '--bounding-set=-dac_override,-dac_read_search'];

const cannotWrite = (cause) => (destination) => `Не вдалося записати ${destination}: ${cause}`;
const CAUSES = {
  full: cannotWrite('На диску не лишилося місця'),
  readOnly: cannotWrite('Диск доступний лише для читання'),
  refused: cannotWrite('Немає дозволу на запис у цю папку'),
};

// The writing tools with the name each writes beside --out; `movie` when it
// reads the screen movie (the chapter file is made of the steps alone).
const WRITERS = [
  { tool: 'export', args: {}, out: 'talk.mp4', movie: true },
  { tool: 'export', args: { format: 'gif' }, out: 'talk.gif', movie: true },
  { tool: 'export_guide', args: { format: 'html' }, out: 'talk.html', movie: true },
  { tool: 'export_guide', args: { format: 'vtt' }, out: 'talk.vtt', movie: false },
  { tool: 'export_review', args: {}, out: 'talk.orvoview', folder: true, movie: true },
  { tool: 'stitch_projects', args: { projects: ['B.orvoplenk'] }, out: 'talk.orvoplenk', folder: true, movie: true },
];

const names = (dir) => fs.readdirSync(dir).sort();

// Writes one file until the disk has no room left, then single bytes until
// not even one fits.
function fill(file) {
  const fd = fs.openSync(file, 'w');
  const block = Buffer.alloc(4096, 0x78);
  const until = (write) => {
    try {
      for (;;) write();
    } catch (e) {
      if (e.code !== 'ENOSPC') throw e;
    }
  };
  until(() => fs.writeSync(fd, block));
  until(() => fs.writeSync(fd, block, 0, 1));
  fs.closeSync(fd);
}

const mount = (...args) => execFileSync('/usr/bin/mount', args);

run('sdk_failures', async () => {
  const [program] = process.argv.slice(2);
  const root = process.geteuid() === 0;
  const { dir, remove } = scratch('orvo-mcp-failures-');
  const mounted = [];
  try {
    const project = path.join(dir, 'talk.orvoplenk');
    writeRecording(project);
    const assets = path.join(dir, 'assets');
    writeRecording(path.join(assets, 'B.orvoplenk'), { seconds: 1 });
    execFileSync('/usr/bin/sox', ['-n', '-r', '48000', '-c', '1', path.join(assets, 'voice.flac'),
      'synth', '1', 'sine', '300']);
    const manifest = fs.readFileSync(path.join(project, 'project.json'));
    const screen = path.join(project, 'screen.mp4');
    const movie = fs.readFileSync(screen);
    // The same movie with its index first, so that a cut keeps the index and
    // loses the samples it points at.
    const indexFirst = path.join(dir, 'index-first.mp4');
    execFileSync('/usr/bin/ffmpeg', ['-nostdin', '-v', 'error', '-i', screen, '-c', 'copy', '-movflags', '+faststart',
      indexFirst]);
    const cutShort = fs.readFileSync(indexFirst).subarray(0, Math.floor(movie.length / 2));
    const unchanged = (folder = project) => {
      assert.deepEqual(fs.readFileSync(path.join(folder, 'project.json')), manifest);
      // The server's lock file is made by its first edit and stays.
      assert.deepEqual(names(folder).filter((n) => n !== '.orvoplenk-mcp.lock'),
        ['project.json', 'screen.mp4', 'telemetry.jsonl', 'tone.wav']);
    };

    // Each writer's error at `place` (the folder of --out); then the folder
    // holds the names it held, the files that stood there their bytes, and
    // the project (at projectAt) is as it was.
    const failEach = async (session, place, expected, writers = WRITERS, projectAt = project) => {
      const before = names(place);
      const kept = Object.fromEntries(before.filter((n) => fs.statSync(path.join(place, n)).isFile() && n !== 'filler')
        .map((n) => [n, fs.readFileSync(path.join(place, n))]));
      for (const w of writers) {
        const destination = path.join(place, w.out);
        const r = await session.call(w.tool, w.args, LONG);
        assert.equal(r.error, expected(destination, w), `${w.tool} ${JSON.stringify(w.args)}`);
        assert.deepEqual(names(place), before, `${w.tool} ${JSON.stringify(w.args)}`);
        for (const [n, bytes] of Object.entries(kept)) assert.deepEqual(fs.readFileSync(path.join(place, n)), bytes, n);
        unchanged(projectAt);
      }
    };
    const outputs = (place) => {
      fs.mkdirSync(place, { recursive: true });
      for (const w of WRITERS) if (!w.folder) fs.writeFileSync(path.join(place, w.out), OLD);
    };
    const session = (place, options = {}) =>
      open(options.program ?? program, project, { out: path.join(place, 'talk.mp4'), assets, ...options });

    // The project gone after the server checked it at start.
    {
      const place = path.join(dir, 'no project');
      outputs(place);
      const s = await session(place);
      fs.renameSync(project, `${project}.away`);
      const cannotOpen = `Не вдалося відкрити проєкт ${project}: reading project directory: No such file or directory`;
      await failEach(s, place, () => cannotOpen, WRITERS, `${project}.away`);
      fs.renameSync(`${project}.away`, project);
      await s.close();
      unchanged();
    }

    // A damaged screen movie: the writers that read it name it and its
    // project; the chapter file, made of the steps alone, is written.
    for (const [what, bytes, cause] of [
      ['garbage', Buffer.from('not a movie at all\n'.repeat(64)), 'no moov box found'],
      ['cut short', cutShort, 'truncated data while reading sample data'],
    ]) {
      const place = path.join(dir, what);
      outputs(place);
      const s = await session(place);
      fs.writeFileSync(screen, bytes);
      const readers = WRITERS.filter((w) => w.movie);
      await failEach(s, place, () => `Не вдалося прочитати відео screen.mp4 проєкту ${project}: ${cause}`, readers);
      const chapters = await s.call('export_guide', { format: 'vtt' }, LONG);
      assert.equal(chapters.error, undefined, `${what}: ${chapters.error}`);
      assert.notEqual(fs.readFileSync(path.join(place, 'talk.vtt'), 'utf8'), OLD);
      fs.writeFileSync(screen, movie);
      await s.close();
    }

    // A copy of the server with none of its helpers beside it or in the
    // installed tree's place: the stitch, which joins through orvo-camera,
    // names the helper and every place it was looked for.
    {
      const bin = path.join(dir, 'alone', 'bin');
      fs.mkdirSync(bin, { recursive: true });
      const copy = path.join(bin, 'orvo-mcp');
      fs.copyFileSync(program, copy);
      fs.chmodSync(copy, 0o755);
      const place = path.join(dir, 'no helper');
      outputs(place);
      const s = await session(place, { program: copy });
      const places = [path.join(bin, 'orvo-camera'), path.join(dir, 'alone', 'libexec', 'orvoplenk', 'orvo-camera')];
      await failEach(s, place, () => `Не знайдено допоміжної програми orvo-camera: її шукали тут: ${places.join(', ')}. `
        + 'Установіть OrvoPlenk знову.', WRITERS.filter((w) => w.tool === 'stitch_projects'));
      await s.close();
    }

    // No ffmpeg on PATH: the audio import names the file it could not
    // convert and what to install; the voice processing says it needs ffmpeg.
    {
      const place = path.join(dir, 'no ffmpeg');
      outputs(place);
      const s = await session(place, { env: { PATH: path.join(dir, 'empty') } });
      const imported = await s.call('import_audio', { file: 'voice.flac', at: 0 });
      assert.equal(imported.error, 'Щоб перетворити voice.flac на WAV, потрібен ffmpeg, а його не встановлено: '
        + 'У жодній теці зі змінної PATH немає програми ffmpeg. Установіть пакет Debian ffmpeg (sudo apt install ffmpeg)');
      unchanged();
      for (const podcast of [false, true]) {
        const voice = await s.call('enhance_voice', { index: 0, podcast });
        assert.equal(voice.error, 'Для обробки голосу потрібен локальний FFmpeg 7 або новіший з аудіофільтрами.: '
          + 'No such file or directory');
        unchanged();
      }
      await s.close();
    }

    if (!root) {
      process.stdout.write('the full, read-only and refused destinations need root: skipped\n');
      process.exit(77);
    }

    // The destination's disk or folder.
    const places = [
      { what: 'full disk', expected: CAUSES.full, prepare: (place) => {
        mount('-t', 'tmpfs', '-o', 'size=3m', 'tmpfs', place);
        mounted.push(place);
        outputs(place);
        fill(path.join(place, 'filler'));
      } },
      { what: 'read-only disk', expected: CAUSES.readOnly, prepare: (place) => {
        mount('-t', 'tmpfs', '-o', 'size=3m', 'tmpfs', place);
        mounted.push(place);
        outputs(place);
        mount('-o', 'remount,ro,size=3m', place);
      } },
      { what: 'folder without write permission', expected: CAUSES.refused, unprivileged: true, prepare: (place) => {
        outputs(place);
        fs.chmodSync(place, 0o555);
      } },
    ];
    for (const p of places) {
      const place = path.join(dir, p.what);
      fs.mkdirSync(place);
      p.prepare(place);
      const s = await session(place, p.unprivileged ? { launcher: SETPRIV } : {});
      await failEach(s, place, p.expected);
      await s.close();
    }
  } finally {
    for (const place of mounted) execFileSync('/usr/bin/umount', [place]);
    remove();
  }
});
