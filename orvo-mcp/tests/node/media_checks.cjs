// What the checks of the media tools share: refusals that must leave
// project.json byte for byte as it was (cmp), the depth of the session
// history, and pictures drawn by ffmpeg.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

// The call fails with message, and project.json is unchanged (cmp on a copy).
async function refused(s, folder, name, args, message) {
  const manifest = path.join(folder, 'project.json');
  const copy = path.join(path.dirname(folder), 'before.json');
  fs.copyFileSync(manifest, copy);
  assert.deepEqual(await s.call(name, args), { error: message }, `${name} ${JSON.stringify(args)}`);
  execFileSync('/usr/bin/cmp', [copy, manifest]);
  fs.rmSync(copy);
}

// How many edits the session can undo; the history is walked back and
// forward again, so the project ends as it was.
async function undoDepth(s) {
  let depth = 0;
  for (;;) {
    const r = await s.call('undo_edit');
    if (r.error) {
      assert.equal(r.error, 'no further edit in this direction');
      break;
    }
    depth += 1;
  }
  for (let i = 0; i < depth; i += 1) assert.equal((await s.call('redo_edit')).error, undefined);
  return depth;
}

// A file that ffmpeg draws from a lavfi source.
function draw(file, source, frames = 1) {
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-f', 'lavfi', '-i', source, '-frames:v', String(frames), '-y', file]);
  return file;
}

// A file of size bytes (zeros), made by truncate.
function sized(file, size) {
  execFileSync('/usr/bin/truncate', ['-s', String(size), file]);
  return file;
}

module.exports = { refused, undoDepth, draw, sized };
