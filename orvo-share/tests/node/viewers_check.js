// A team watching one review at once, in headless chromium: VIEWERS viewers, each in a browser
// context of its own (its own connections, as separate people have), load the page and play
// the video; while they play for SECONDS, the page of each refreshes the discussion by itself,
// every viewer posts POSTS comments through the form, and a newcomer opens the page every two
// seconds. Reports, as one JSON document, how long the server took for each of these requests
// (from the request's start to the answer's end, as the browser measured it), what each post
// was answered, how far each video played and the console errors.
//
//   node viewers_check.js BROWSER LINK VIEWERS SECONDS POSTS SCREENSHOT
'use strict';
const { runInBrowser } = require('browser_check');

const [executable, link, viewersText, secondsText, postsText, shot] = process.argv.slice(2);
const VIEWERS = Number(viewersText);
const SECONDS = Number(secondsText);
const POSTS = Number(postsText);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The server's part of a finished request: from sending it to the answer's last byte.
function took(request) {
  const t = request.timing();
  return t.responseEnd >= 0 && t.requestStart >= 0 ? t.responseEnd - t.requestStart : null;
}

async function viewer(browser, log, number) {
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => log.errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') log.errors.push(m.text()); });
  page.on('requestfinished', (r) => {
    const url = r.url();
    if (url === link) log.loads.push(took(r));
    else if (url.endsWith('/feedback') && r.method() === 'GET') log.reads.push(took(r));
  });
  // The media element ends its own downloads when it has what it wants (and a closed newcomer's):
  // only other requests count as failed.
  page.on('requestfailed', (r) => {
    if (!r.url().endsWith('/video.mp4')) log.failed.push(r.url() + ' ' + (r.failure() ? r.failure().errorText : ''));
  });
  await page.goto(link, { waitUntil: 'load' });
  return { context, page, number };
}

async function post(v, log, text) {
  const { page } = v;
  await page.fill('#author', 'Viewer ' + v.number);
  await page.fill('#body', text);
  const answered = page.waitForResponse((r) => r.url().endsWith('/feedback') && r.request().method() === 'POST',
    { timeout: 30000 });
  await page.click('#form button[type=submit]');
  const answer = await answered;
  // The page never reads the post's answer body ("{}", in the packet of the head), so the
  // request may never count as finished: the answer's head is its end.
  const t = answer.request().timing();
  log.posts.push({ text, status: answer.status(), ms: t.responseStart >= 0 && t.requestStart >= 0 ? t.responseStart - t.requestStart : null });
}

runInBrowser(executable, async (browser) => {
  const log = { loads: [], reads: [], posts: [], newcomers: [], errors: [], failed: [] };
  const viewers = [];
  for (let i = 0; i < VIEWERS; ++i) viewers.push(await viewer(browser, log, i));
  await Promise.all(viewers.map(({ page }) => page.evaluate(() => {
    const v = document.getElementById('video');
    v.muted = true;
    return v.play();
  })));
  const playing = Date.now();
  const started = await Promise.all(viewers.map(({ page }) => page.evaluate(() => document.getElementById('video').currentTime)));

  // Each viewer's posts at random moments of the playing time.
  const posting = viewers.map(async (v) => {
    for (let k = 0; k < POSTS; ++k) {
      await sleep(Math.random() * (SECONDS * 1000 / POSTS - 1000));
      await post(v, log, 'comment ' + k + ' of viewer ' + v.number);
    }
  });
  // Newcomers, each loading the page once in a context of its own.
  const arriving = (async () => {
    while (Date.now() - playing < SECONDS * 1000) {
      await sleep(2000);
      const context = await browser.newContext();
      const page = await context.newPage();
      const loaded = page.waitForEvent('requestfinished', { predicate: (r) => r.url() === link, timeout: 30000 });
      await page.goto(link, { waitUntil: 'load' });
      log.newcomers.push(took(await loaded));
      await context.close();
    }
  })();
  await Promise.all([...posting, arriving]);
  const left = SECONDS * 1000 - (Date.now() - playing);
  if (left > 0) await sleep(left);

  const played = await Promise.all(viewers.map(({ page }) => page.evaluate(() => {
    const v = document.getElementById('video');
    return { at: v.currentTime, paused: v.paused, readyState: v.readyState };
  })));
  if (viewers.length > 0) await viewers[0].page.screenshot({ path: shot });
  for (const v of viewers) await v.context.close();
  return { ...log, started, played, seconds: (Date.now() - playing) / 1000 };
});
