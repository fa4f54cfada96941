// The caption, guide-step and guide-suggestion tools through the MCP SDK's
// own client, with what project.json holds afterwards.
// Usage: node sdk_texts.cjs ORVO_MCP; exits 1 on a failed check.
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const { SECOND, writeProject, open, scratch, run } = require('./mcp_session.cjs');

const INVALID_STEPS = 'invalid guide steps';
const cue = (start, end, text) => ({ range: { start, end }, text });
const click = (at, x, button) => ({ kind: 'click', at, position: { x, y: 0.5 }, button });

run('captions, steps and suggestions', async () => {
  const { dir, remove } = scratch('orvo-mcp-texts-');
  const folder = path.join(dir, 'p.orvoplenk');
  const duration = 10 * SECOND;
  writeProject(folder, {
    duration,
    caption_style: 'hype',
    captions: [cue(SECOND, 2 * SECOND, 'Привіт'), cue(3 * SECOND, 4 * SECOND, 'світ')],
  }, [click(SECOND, 0.2, 'left')]);
  const s = await open(process.argv[2], folder);

  // Without keys: the current state, and no step of the history.
  await s.call('set_guide_steps', { steps: [{ at: SECOND, title: 'One' }] });
  assert.equal((await s.call('set_captions')).text, '{"count":2,"style":"hype","visible":true}');
  assert.equal((await s.call('set_captions', {})).text, '{"count":2,"style":"hype","visible":true}');
  assert.equal((await s.call('undo_edit')).text, '{"can_redo":true,"can_undo":false}');
  assert.deepEqual(s.jq('.steps'), null);
  assert.equal((await s.call('redo_edit')).text, '{"can_redo":false,"can_undo":true}');

  // Hiding keeps the cues.
  assert.deepEqual((await s.call('set_captions', { visible: false })).value, { count: 2, style: 'hype', visible: false });
  assert.deepEqual(s.jq('[.hide_captions, (.captions | length)]'), [true, 2]);
  assert.deepEqual((await s.call('set_captions', { style: 'word_focus' })).value, { count: 2, style: 'word_focus', visible: false });

  // Refused cues leave the style as well.
  const before = s.sha256();
  for (const [cues, message] of [
    [[cue(SECOND, 2 * SECOND, '')], 'caption must contain 1\u2013500 printable characters'],
    [[cue(SECOND, 3 * SECOND, 'a'), cue(2 * SECOND, 4 * SECOND, 'b')], 'too many or overlapping speech captions'],
    [[cue(9 * SECOND, 11 * SECOND, 'late')], 'trim must satisfy 0 <= start < end <= duration'],
  ]) {
    assert.deepEqual(await s.call('set_captions', { cues, style: 'classic', visible: true }), { error: message });
    assert.equal(s.sha256(), before);
  }
  assert.equal(s.jq('.caption_style'), 'word_focus');
  assert.deepEqual((await s.call('set_captions', { cues: [] })).value, { count: 0, style: 'word_focus', visible: false });
  assert.equal(s.jq('.captions | length'), 0);

  // Steps given in any order are saved in time order.
  const steps = [
    { at: 5 * SECOND, title: 'Later' },
    { at: 0, title: 'First', note: 'line one\nline two' },
    { at: duration - 1, title: 'Last' },
  ];
  const sorted = [steps[1], steps[0], steps[2]];
  assert.deepEqual((await s.call('set_guide_steps', { steps })).value, { steps: sorted });
  assert.deepEqual(s.jq('.steps'), sorted);
  const saved = s.sha256();
  const many = Array.from({ length: 129 }, (_, i) => ({ at: i * SECOND / 20, title: `Step ${i}` }));
  for (const list of [
    [{ at: SECOND, title: 'a' }, { at: SECOND, title: 'b' }],
    many,
    [{ at: duration, title: 'At the end' }],
    [{ at: SECOND, title: 'tab\there' }],
  ]) {
    assert.deepEqual(await s.call('set_guide_steps', { steps: list }), { error: INVALID_STEPS }, JSON.stringify(list[0]));
    assert.equal(s.sha256(), saved);
  }
  assert.equal((await s.call('set_guide_steps', { steps: many.slice(0, 128) })).value.steps.length, 128);
  assert.deepEqual((await s.call('set_guide_steps', { steps: [] })).value, { steps: [] });
  await s.close();

  // Suggestions: a click, a right click, a drawing, and a scene with none of them.
  const shown = path.join(dir, 'shown.orvoplenk');
  writeProject(shown, {
    duration,
    ink: [{ tool: 'pen', color: [255, 0, 0], released_at: 3.5 * SECOND, end: 5 * SECOND,
      points: [{ at: 3 * SECOND, x: 0.3, y: 0.3 }, { at: 3.2 * SECOND, x: 0.4, y: 0.35 }] }],
  }, [click(SECOND, 0.2, 'left'), click(2.5 * SECOND, 0.8, 'right')]);
  const g = await open(process.argv[2], shown);
  await g.call('edit_scenes', { edits: [{ split: { at: 6 * SECOND } }] });
  const digest = g.sha256();
  const titles = async (args) => {
    const r = (await g.call('suggest_guide_steps', args)).value.steps;
    const ats = r.map((step) => step.at);
    assert.deepEqual(ats, [...ats].sort((a, b) => a - b));
    for (const step of r) assert.equal(step.note ?? '', '');
    return r.map((step) => step.title);
  };
  const uk = ['Натискання', 'Правий клік', 'Малюнок на екрані', 'Початок сцени'];
  assert.deepEqual(await titles(undefined), uk);
  assert.deepEqual(await titles({}), uk);
  assert.deepEqual(await titles({ language: 'uk' }), uk);
  assert.deepEqual(await titles({ language: 'en' }), ['Click', 'Right-click', 'Screen annotation', 'Scene opening']);
  assert.equal(g.sha256(), digest);
  await g.close();

  // Never more than 128, however many clicks were recorded.
  const busy = path.join(dir, 'busy.orvoplenk');
  const clicks = Array.from({ length: 300 }, (_, i) => click((i + 1) * SECOND / 2, i % 2 ? 0.9 : 0.1, 'left'));
  writeProject(busy, { duration: 200 * SECOND }, clicks);
  const b = await open(process.argv[2], busy);
  const busyDigest = b.sha256();
  const proposal = (await b.call('suggest_guide_steps', { language: 'en' })).value.steps;
  assert.equal(proposal.length, 128);
  assert.ok(proposal.every((step) => step.title === 'Click'));
  assert.equal(b.sha256(), busyDigest);
  await b.close();
  remove();
});
