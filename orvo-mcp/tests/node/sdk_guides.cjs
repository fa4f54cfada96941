// The guide export through the MCP SDK's own client on recordings over real
// media: WebVTT chapters of the suggested steps (read back by ffmpeg as
// SubRip) with project.json unchanged, the HTML page's embedded stills
// (counted by python3, the first read by ffprobe), the step word of untitled
// steps by language, and the refusal when every saved step is cut away.
// Usage: node sdk_guides.cjs ORVO_MCP; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { LONG, SECOND, checkKeyOrder, open, streams, writeRecording } = require('./mcp_session.cjs');

// The cue texts ffmpeg reads from a WebVTT file, in order.
function chapterTitles(file) {
  const srt = execFileSync('/usr/bin/ffmpeg', ['-nostdin', '-v', 'error', '-i', file, '-f', 'srt', '-']).toString();
  return srt.trim().split(/\r?\n\r?\n/).map((cue) => cue.split(/\r?\n/).slice(2).join('\n'));
}

// The number of embedded JPEG stills, and the first one written to `first`.
const COUNT_STILLS = `
import base64, re, sys
page = open(sys.argv[1], encoding='utf-8').read()
stills = re.findall(r'src="data:image/jpeg;base64,([A-Za-z0-9+/=]+)"', page)
if stills:
    open(sys.argv[2], 'wb').write(base64.b64decode(stills[0], validate=True))
print(len(stills))
`;

function pictureSize(file) {
  const [picture] = streams(file);
  assert.equal(picture.codec_name, 'mjpeg');
  return [picture.width, picture.height];
}

(async () => {
  const [program] = process.argv.slice(2);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvo-mcp-guides-'));
  const log = [];

  // A recording without steps: the suggested ones are used and not saved.
  const folder = path.join(dir, 'demo.orvoplenk');
  const manifest = path.join(folder, 'project.json');
  writeRecording(folder);
  const out = path.join(dir, 'a.mp4');
  const session = await open(program, folder, { out, log });
  const call = session.call;
  const sha256 = () => execFileSync('/usr/bin/sha256sum', [manifest]).toString().split(' ')[0];
  const saved = sha256();

  const suggested = (await call('suggest_guide_steps')).value.steps;
  assert.ok(suggested.length >= 2, JSON.stringify(suggested));
  const vtt = await call('export_guide', { format: 'vtt' }, LONG);
  assert.equal(vtt.error, undefined, vtt.error);
  assert.equal(vtt.text, JSON.stringify({ output: path.join(dir, 'a.vtt'), steps: suggested.length }));
  assert.deepEqual(chapterTitles(vtt.value.output), suggested.map((s) => s.title));
  assert.ok(suggested.some((s) => s.title === 'Натискання'));
  assert.equal(sha256(), saved);

  const html = await call('export_guide', { format: 'html' }, LONG);
  assert.equal(html.error, undefined, html.error);
  assert.equal(html.value.output, path.join(dir, 'a.html'));
  assert.equal(html.value.steps, suggested.length);
  const still = path.join(dir, 'first.jpg');
  const counted = execFileSync('/usr/bin/python3', ['-c', COUNT_STILLS, html.value.output, still]).toString().trim();
  assert.equal(Number(counted), html.value.steps);
  const [w, h] = pictureSize(still);
  assert.ok(Math.max(w, h) <= 1280 && Math.max(w, h) === 320, `${w}x${h}`);
  assert.equal(sha256(), saved);
  await session.close();

  // Saved untitled steps, one of them cut away by the trim: the step word
  // follows the language; with every step cut away there is nothing to write.
  const other = path.join(dir, 'steps.orvoplenk');
  writeRecording(other, { manifest: {
    trim: { start: 0, end: 2 * SECOND },
    steps: [{ at: SECOND / 2, title: '', note: '' }, { at: 2.5 * SECOND, title: '  ', note: '' }],
  } });
  const guides = path.join(dir, 'guides');
  fs.mkdirSync(guides);
  const second = await open(program, other, { out: path.join(guides, 'b.mp4'), log });
  const call2 = second.call;
  const uk = await call2('export_guide', { format: 'vtt' }, LONG);
  assert.equal(uk.value.steps, 1);
  assert.deepEqual(chapterTitles(uk.value.output), ['Крок 1']);
  const en = await call2('export_guide', { format: 'vtt', language: 'en' }, LONG);
  assert.deepEqual(chapterTitles(en.value.output), ['Step 1']);
  const enPage = await call2('export_guide', { format: 'html', language: 'en' }, LONG);
  assert.equal(enPage.value.steps, 1);
  assert.ok(fs.readFileSync(enPage.value.output, 'utf8').includes('Step 1'));

  assert.equal((await call2('set_guide_steps', { steps: [{ at: 2.5 * SECOND, title: 'Late', note: '' }] })).error,
    undefined);
  fs.rmSync(guides, { recursive: true });
  fs.mkdirSync(guides);
  for (const format of ['vtt', 'html']) {
    const refused = await call2('export_guide', { format }, LONG);
    assert.equal(refused.error, 'no guide steps in the current edit', format);
  }
  assert.deepEqual(fs.readdirSync(guides), []);
  await second.close();

  fs.rmSync(dir, { recursive: true, force: true });
  process.stdout.write('guides checked; ' + checkKeyOrder(log) + '\n');
})().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
