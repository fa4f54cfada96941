// Drives the viewer page of three running review sessions in headless chromium and reports
// what happened, as one JSON document. TALK is the link of a review that takes feedback, QUIET
// one that does not, TABS one with feedback and a transcript (both side tabs shown).
//
//   node session_check.js BROWSER CURL TALK QUIET TABS SCREENSHOT_PREFIX
//
// Result, for "talk": video (every answer to a video request until the metadata is known: the
// Range asked, status, Content-Range), seek (the video answers of a seek to 3 s), played (the
// position reached while playing from there) and playing (the video answers meanwhile), comment (the post's status and the entry as the list shows it), reaction
// (posts sent for two quick clicks), refresh (whether an entry posted with curl showed up
// without any action on the page, and the list reads after it), errors. For "quiet": shown
// (moment, share, embed, discussion, reviewTab), feedbackRequests, errors. For "tabs": wiring
// (each tab's role, aria-controls and the panel's role and aria-labelledby), start and steps
// (after each key pressed on the focused tab: the focused tab, the selected one, the tab
// stops and the panel shown), errors.
'use strict';
const { runInBrowser } = require('browser_check');
const { execFileSync } = require('child_process');

const [executable, curl, talk, quiet, tabs, shots] = process.argv.slice(2);
const COMMENT = 'line one\nline two <img src=x onerror="window.__injected = 1">';

function watch(page) {
  const log = { errors: [], requests: [], answers: [] };
  page.on('pageerror', (e) => log.errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') log.errors.push(m.text()); });
  page.on('request', (r) => log.requests.push({ url: r.url(), method: r.method(), range: r.headers().range ?? null }));
  page.on('response', (r) => log.answers.push({
    url: r.url(), method: r.request().method(), status: r.status(),
    range: r.request().headers().range ?? null, contentRange: r.headers()['content-range'] ?? null,
  }));
  return log;
}

const videoAnswers = (log, from) => log.answers.slice(from).filter((a) => a.url.endsWith('/video.mp4'))
  .map(({ range, status, contentRange }) => ({ range, status, contentRange }));
const feedbackCalls = (log, method) => log.requests.filter((r) => r.url.endsWith('/feedback') && r.method === method).length;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function talkPage(browser) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  const log = watch(page);
  const out = {};
  await page.goto(talk, { waitUntil: 'load' });
  await page.waitForFunction(() => document.getElementById('video').readyState >= 1, null, { timeout: 10000 });

  // Seek to 3 s once the metadata is there, then play a little from there.
  out.video = videoAnswers(log, 0);
  const before = log.answers.length;
  await page.evaluate(() => new Promise((resolve) => {
    const v = document.getElementById('video');
    v.addEventListener('seeked', () => resolve(), { once: true });
    v.currentTime = 3;
  }));
  await page.waitForFunction(() => document.getElementById('video').readyState >= 3, null, { timeout: 10000 });
  out.seek = videoAnswers(log, before);
  await page.evaluate(() => { const v = document.getElementById('video'); v.muted = true; return v.play(); });
  await page.waitForFunction(() => document.getElementById('video').currentTime > 3.5, null, { timeout: 10000 });
  out.played = await page.evaluate(() => { const v = document.getElementById('video'); v.pause(); return v.currentTime; });
  out.playing = videoAnswers(log, before + out.seek.length);
  // Back to the 3 s moment for the posts.
  await page.evaluate(() => new Promise((resolve) => {
    const v = document.getElementById('video');
    v.addEventListener('seeked', () => resolve(), { once: true });
    v.currentTime = 3;
  }));
  out.position = await page.evaluate(() => document.getElementById('video').currentTime);

  // A comment with a line break and markup.
  out.discussionShown = await page.evaluate(() => !document.getElementById('discussion').hidden);
  await page.fill('#author', 'Ann');
  await page.fill('#body', COMMENT);
  const posted = page.waitForResponse((r) => r.url().endsWith('/feedback') && r.request().method() === 'POST');
  await page.click('#form button[type=submit]');
  const answer = await posted;
  await page.waitForFunction(() => document.querySelectorAll('#feedback li').length === 1, null, { timeout: 5000 });
  out.comment = {
    status: answer.status(),
    requestBody: answer.request().postData(),
    ...(await page.evaluate(() => {
      const li = document.querySelector('#feedback li');
      return {
        shownText: li.querySelector('p').textContent,
        shownName: li.querySelector('.jump').textContent,
        images: document.querySelectorAll('#feedback img').length,
        injected: window.__injected ?? null,
        bodyCleared: document.getElementById('body').value === '',
      };
    })),
  };

  // Two clicks on a reaction in one go.
  const postsBefore = feedbackCalls(log, 'POST');
  const reacted = page.waitForResponse((r) => r.url().endsWith('/feedback') && r.request().method() === 'POST');
  await page.evaluate(() => { const b = document.querySelector('#reactions button'); b.click(); b.click(); });
  const reactionAnswer = await reacted;
  await page.waitForFunction(() => document.querySelectorAll('#feedback li').length === 2, null, { timeout: 5000 });
  await sleep(500);
  out.reaction = { posts: feedbackCalls(log, 'POST') - postsBefore, status: reactionAnswer.status(),
    label: await page.evaluate(() => document.querySelector('#reactions button').getAttribute('aria-label')) };

  // An entry from elsewhere shows up with the periodic refresh.
  const origin = new URL(talk).origin;
  const readsBefore = feedbackCalls(log, 'GET');
  execFileSync(curl, ['-sS', '--fail', '-X', 'POST', '-H', 'Origin: ' + origin, '-H', 'Content-Type: application/json',
    '--data-binary', JSON.stringify({ at: 500, name: 'Bo', text: 'from curl', reaction: false }), talk + 'feedback']);
  const postedAt = Date.now();
  let shown = false;
  try {
    await page.waitForFunction(() => document.getElementById('feedback').textContent.includes('from curl'), null,
      { timeout: 7000, polling: 100 });
    shown = true;
  } catch (e) {}
  out.refresh = { shown, afterMs: Date.now() - postedAt, reads: feedbackCalls(log, 'GET') - readsBefore,
    entries: await page.evaluate(() => [...document.querySelectorAll('#feedback li')].map((li) => li.textContent)) };
  await page.screenshot({ path: shots + '-talk.png', fullPage: true });
  out.errors = log.errors;
  await page.close();
  return out;
}

async function quietPage(browser) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  const log = watch(page);
  await page.goto(quiet, { waitUntil: 'load' });
  await page.waitForFunction(() => document.getElementById('video').readyState >= 1, null, { timeout: 10000 });
  // Longer than one refresh period of a page with a discussion.
  await sleep(3500);
  const shown = await page.evaluate(() => Object.fromEntries(['moment', 'share', 'embed', 'discussion', 'reviewTab', 'side']
    .map((id) => { const e = document.getElementById(id); return [id, !e.hidden && getComputedStyle(e).display !== 'none']; })));
  await page.screenshot({ path: shots + '-quiet.png', fullPage: true });
  const out = { shown, feedbackRequests: log.requests.filter((r) => r.url.endsWith('/feedback')).length,
    video: videoAnswers(log, 0), errors: log.errors };
  await page.close();
  return out;
}

// The side tabs from the keyboard, as the tabs pattern has them.
async function tabsPage(browser) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  const log = watch(page);
  await page.goto(tabs, { waitUntil: 'load' });
  await page.waitForFunction(() => document.getElementById('video').readyState >= 1, null, { timeout: 10000 });
  const state = () => page.evaluate(() => {
    const tabList = [...document.querySelectorAll('[role="tablist"] [role="tab"]')];
    const panel = ['transcript', 'discussion'].filter((id) => !document.getElementById(id).hidden);
    return {
      focused: document.activeElement.id,
      selected: tabList.filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => t.id),
      stops: tabList.filter((t) => t.tabIndex === 0).map((t) => t.id),
      panel,
    };
  });
  const wiring = await page.evaluate(() => [...document.querySelectorAll('[role="tablist"] [role="tab"]')].map((t) => {
    const panel = document.getElementById(t.getAttribute('aria-controls'));
    return { tab: t.id, controls: t.getAttribute('aria-controls'), panelRole: panel && panel.getAttribute('role'),
      labelledBy: panel && panel.getAttribute('aria-labelledby') };
  }));
  const start = await state();
  await page.focus('#textTab');
  const steps = [];
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowLeft', 'Home', 'End', 'ArrowLeft', 'x']) {
    await page.keyboard.press(key);
    steps.push({ key, ...(await state()) });
  }
  await page.screenshot({ path: shots + '-tabs.png', fullPage: true });
  const out = { wiring, start, steps, errors: log.errors };
  await page.close();
  return out;
}

runInBrowser(executable, async (browser) => ({ talk: await talkPage(browser), quiet: await quietPage(browser),
  tabs: await tabsPage(browser) }));
