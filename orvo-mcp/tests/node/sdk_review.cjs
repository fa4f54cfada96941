// The review folder and the frame still through the MCP SDK's own client on
// recordings over real media. export_review: the folder's three files
// (ffprobe reads the video, jq the review data), the refusals of a thirteenth
// link and of an existing folder. preview_frame: an image and a text item,
// the JPEG's size (ffprobe) as the text says, the edge rules and their order,
// and the source time after a cut.
// Usage: node sdk_review.cjs ORVO_MCP; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { LONG, SECOND, checkKeyOrder, open, streams, writeRecording } = require('./mcp_session.cjs');

const jq = (filter, file) => JSON.parse(execFileSync('/usr/bin/jq', ['-c', filter, file]).toString());

// preview_frame answered with its two items (or the error text), the JPEG's
// size read by ffprobe, and the text item logged for the key-order check.
function previewer(client, dir, log) {
  return async (args) => {
    const r = await client.callTool({ name: 'preview_frame', arguments: args }, undefined, LONG);
    if (r.isError) {
      assert.equal(r.content.length, 1);
      assert.equal(r.content[0].type, 'text');
      assert.equal('structuredContent' in r, false);
      return { error: r.content[0].text };
    }
    assert.equal(r.isError, false);
    assert.equal('structuredContent' in r, false);
    assert.equal(r.content.length, 2);
    const [image, text] = r.content;
    assert.deepEqual(Object.keys(image).sort(), ['data', 'mimeType', 'type']);
    assert.equal(image.type, 'image');
    assert.equal(image.mimeType, 'image/jpeg');
    assert.equal(text.type, 'text');
    const bytes = Buffer.from(image.data, 'base64');
    assert.equal(bytes.toString('base64'), image.data);  // standard alphabet with padding
    const file = path.join(dir, 'still.jpg');
    fs.writeFileSync(file, bytes);
    const [stream] = streams(file);
    assert.equal(stream.codec_name, 'mjpeg');
    const about = JSON.parse(text.text);
    log.push(text.text);
    assert.equal(text.text,
      `{"dimensions":[${about.dimensions[0]},${about.dimensions[1]}],"output_at":${about.output_at},"source_at":${about.source_at}}`);
    return { about, size: [stream.width, stream.height] };
  };
}

(async () => {
  const [program] = process.argv.slice(2);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvo-mcp-review-'));
  const log = [];
  const folder = path.join(dir, 'demo.orvoplenk');
  writeRecording(folder);
  const session = await open(program, folder, { out: path.join(dir, 'a.mp4'), log });
  const call = session.call;

  // The review folder beside --out.
  const review = path.join(dir, 'a.orvoview');
  const links = [{ label: 'Docs', url: 'https://example.com/docs' }, { label: 'Home', url: 'http://example.org/' }];
  const first = await call('export_review', { resources: links }, LONG);
  assert.equal(first.error, undefined, first.error);
  assert.deepEqual(Object.keys(first.value), ['folder', 'frames', 'index']);
  assert.equal(first.value.folder, review);
  assert.equal(first.value.index, path.join(review, 'index.html'));
  assert.deepEqual(fs.readdirSync(review).sort(), ['index.html', 'review.json', 'video.mp4']);
  const video = streams(path.join(review, 'video.mp4')).find((s) => s.codec_type === 'video');
  assert.equal(video.codec_name, 'h264');
  assert.equal(Number(video.nb_read_frames), first.value.frames);
  const data = path.join(review, 'review.json');
  assert.equal(jq('.lang', data), 'uk');
  assert.equal(jq('.title', data), 'demo');
  assert.equal(jq('.feedback', data), false);
  assert.deepEqual(jq('.resources', data), links);
  assert.ok(fs.readFileSync(first.value.index, 'utf8').includes('<html'));

  const again = await call('export_review', {}, LONG);
  assert.equal(again.error, 'Destination already exists');
  assert.deepEqual(jq('.resources', data), links);

  fs.rmSync(review, { recursive: true });
  const thirteen = Array.from({ length: 13 }, (_, i) => ({ label: `Link ${i + 1}`, url: `https://example.com/${i}` }));
  const refused = await call('export_review', { resources: thirteen }, LONG);
  assert.equal(refused.error, 'At most twelve resource links');
  assert.equal(fs.existsSync(review), false);
  assert.deepEqual(fs.readdirSync(dir).filter((n) => n.startsWith('.orvo-') || n.startsWith('.tmp')), []);

  const english = await call('export_review', { language: 'en', feedback: true, resources: links.slice().reverse() }, LONG);
  assert.equal(english.error, undefined, english.error);
  assert.equal(jq('.lang', data), 'en');
  assert.equal(jq('.feedback', data), true);
  assert.deepEqual(jq('.resources', data), links.slice().reverse());

  // The still: the 320x180 screen movie is below the default edge of 960.
  const preview = previewer(session.client, dir, log);
  const duration = 3 * SECOND;
  const plain = await preview({ at: 0 });
  assert.deepEqual(plain.size, plain.about.dimensions);
  assert.equal(Math.max(...plain.size), 320);
  assert.deepEqual(plain.about, { dimensions: plain.size, output_at: 0, source_at: 0 });
  const last = await preview({ at: duration - 1, long_edge: 2 });
  assert.deepEqual(last.size, last.about.dimensions);
  assert.equal(Math.max(...last.size), 2);
  const refusals = [
    [{ at: duration }, 'frame outside edited duration'],
    [{ at: duration, long_edge: 961 }, 'frame outside edited duration'],
    [{ at: -1 }, 'frame outside edited duration'],
    [{ at: 0, long_edge: 961 }, 'preview edge must be even, 2..1920'],
    [{ at: 0, long_edge: 1922 }, 'preview edge must be even, 2..1920'],
    [{ at: 0, long_edge: 0 }, 'preview edge must be even, 2..1920'],
  ];
  for (const [args, error] of refusals) assert.equal((await preview(args)).error, error, JSON.stringify(args));

  // After a cut of the first second, output time 0 shows source time 1 s.
  assert.equal((await call('edit_scenes', { edits: [{ cut: { range: { start: 0, end: SECOND } } }] })).error, undefined);
  const cut = await preview({ at: 0 });
  assert.equal(cut.about.output_at, 0);
  assert.equal(cut.about.source_at, SECOND);
  assert.equal((await preview({ at: 2 * SECOND })).error, 'frame outside edited duration');
  await session.close();

  // A 1280x720 screen movie: 960 by default, 1920 keeps the movie's 1280.
  const large = path.join(dir, 'large.orvoplenk');
  writeRecording(large, { size: '1280x720', seconds: 1 });
  const big = await open(program, large, { out: path.join(dir, 'large.mp4'), log });
  const previewLarge = previewer(big.client, dir, log);
  const byDefault = await previewLarge({ at: 0 });
  assert.deepEqual(byDefault.size, [960, 540]);
  assert.deepEqual(byDefault.about.dimensions, [960, 540]);
  const widest = await previewLarge({ at: SECOND / 2, long_edge: 1920 });
  assert.deepEqual(widest.size, [1280, 720]);
  assert.deepEqual(widest.about, { dimensions: [1280, 720], output_at: SECOND / 2, source_at: SECOND / 2 });
  await big.close();

  fs.rmSync(dir, { recursive: true, force: true });
  process.stdout.write('review and preview checked; ' + checkKeyOrder(log) + '\n');
})().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
