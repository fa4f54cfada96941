// Drives the viewer pages of one folder in headless chromium and reports what they do, as one
// JSON document. The folder holds video.mp4 and the pages en.html (English, with cues,
// chapters, links), uk.html (the same in Ukrainian), plain.html (no cues, no sharing) and
// quoted.html (a title with quotes and a script tag). The pages are opened from disk, and
// en.html and quoted.html also over plain HTTP from python's http.server on 127.0.0.1.
//
//   node viewer_check.js BROWSER PYTHON3 FOLDER SCREENSHOT_PREFIX
'use strict';
const { runInBrowser } = require('browser_check');
const { pathToFileURL } = require('url');
const { spawn } = require('child_process');
const path = require('path');

const [executable, python, folder, shots] = process.argv.slice(2);

// Reads the texts and states every scenario compares.
function facts() {
  const $ = (id) => document.getElementById(id);
  const shown = (id) => { const e = $(id); return !!e && !e.hidden && getComputedStyle(e).display !== 'none'; };
  return {
    lang: document.documentElement.lang,
    title: document.title,
    heading: $('title').textContent,
    texts: Object.fromEntries(['speedLabel', 'chapterBox', 'textTab', 'reviewTab', 'copyText', 'noMatch', 'moment',
      'share', 'embed'].map((id) => [id, $(id).textContent.trim()])),
    searchHint: $('search').placeholder,
    searchLabel: $('search').getAttribute('aria-label'),
    chapters: [...document.querySelectorAll('#chapters button')].map((b) => b.textContent),
    links: [...document.querySelectorAll('#links a')].map((a) => ({
      href: a.getAttribute('href'), text: a.textContent, target: a.target, rel: a.rel })),
    linksLabel: $('links').getAttribute('aria-label'),
    cues: [...document.querySelectorAll('#cues li')].map((li) => ({ id: li.id, text: li.textContent,
      elements: li.querySelectorAll('b').length })),
    shown: Object.fromEntries(['side', 'cc', 'moment', 'share', 'embed', 'discussion', 'reviewTab', 'textTab',
      'transcript', 'chapterBox', 'links', 'noMatch'].map((id) => [id, shown(id)])),
    headerShown: getComputedStyle(document.querySelector('header')).display !== 'none',
    ccPressed: $('cc').getAttribute('aria-pressed'),
    ccLabel: $('cc').getAttribute('aria-label'),
    background: getComputedStyle(document.documentElement).backgroundColor,
  };
}

const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

async function withPage(context, url, body) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.getElementById('video').readyState >= 1, null, { timeout: 10000 });
  const out = await body(page);
  out.errors = errors;
  await page.close();
  return out;
}

// Sets the fragment and waits until the page has seen the change.
async function fragment(page, value) {
  return page.evaluate((v) => new Promise((resolve) => {
    window.addEventListener('hashchange', () => setTimeout(() => resolve(document.getElementById('video').currentTime), 0),
      { once: true });
    location.hash = v;
  }), value);
}

async function fromDisk(browser) {
  const out = {};
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const file = (name) => pathToFileURL(path.join(folder, name)).href;

  out.en = await withPage(context, file('en.html'), async (page) => {
    const r = { start: await page.evaluate(facts) };
    r.videoDuration = await page.evaluate(() => document.getElementById('video').duration);
    r.canPlay = await page.evaluate(() => document.getElementById('video').canPlayType('video/mp4; codecs="avc1.42E01E"'));
    await page.screenshot({ path: shots + '-disk-en.png', fullPage: true });

    // Chapters seek.
    r.chapterSeeks = [];
    for (const [i] of r.start.chapters.entries()) {
      await page.click(`#chapters button >> nth=${i}`);
      r.chapterSeeks.push(await page.evaluate(() => document.getElementById('video').currentTime));
    }

    // The caption button, and the track switched from script.
    const track = () => page.evaluate(() => ({ mode: document.getElementById('video').textTracks[0].mode,
      pressed: document.getElementById('cc').getAttribute('aria-pressed') }));
    r.cc = [await track()];
    await page.click('#cc');
    r.cc.push(await track());
    await page.click('#cc');
    r.cc.push(await track());
    await page.evaluate(() => new Promise((resolve) => {
      const tracks = document.getElementById('video').textTracks;
      tracks.addEventListener('change', () => setTimeout(resolve, 0), { once: true });
      tracks[0].mode = 'showing';
    }));
    r.cc.push(await track());

    // What the captions show of each cue.
    r.captionTexts = await page.evaluate(() => [...document.getElementById('video').textTracks[0].cues].map((c) => {
      const f = c.getCueAsHTML();
      return { text: f.textContent, elements: f.querySelectorAll ? f.querySelectorAll('*').length : 0 };
    }));

    // Search.
    r.search = {};
    for (const term of ['  ПРИВІТ ', 'zzz', '']) {
      await page.fill('#search', term);
      r.search[term] = await page.evaluate(() => ({
        ids: [...document.querySelectorAll('#cues li')].map((li) => li.id),
        noMatch: !document.getElementById('noMatch').hidden,
      }));
    }

    // The current cue while playing.
    r.current = await page.evaluate(async () => {
      const v = document.getElementById('video');
      v.muted = true;
      v.currentTime = 2.1;
      await v.play();
      await new Promise((resolve) => {
        const check = () => document.querySelector('#cues li.current') ? resolve() : setTimeout(check, 50);
        check();
      });
      v.pause();
      return { ids: [...document.querySelectorAll('#cues li.current')].map((li) => li.id),
        at: document.getElementById('at').textContent, time: v.currentTime };
    });

    // Fragments.
    r.fragments = [];
    for (const v of ['t=1.5', 't=1.2345', 't=-3', 't=abc', 't=99999', 't=7']) r.fragments.push([v, await fragment(page, v)]);
    return r;
  });
  out.hash90 = await withPage(context, file('en.html') + '#t=90', async (page) => {
    await page.waitForFunction(() => document.getElementById('video').currentTime > 0, null, { timeout: 10000 });
    return { time: await page.evaluate(() => document.getElementById('video').currentTime) };
  });
  out.uk = await withPage(context, file('uk.html'), async (page) => ({ start: await page.evaluate(facts) }));
  out.plain = await withPage(context, file('plain.html'), async (page) => {
    await page.screenshot({ path: shots + '-disk-plain.png', fullPage: true });
    return { start: await page.evaluate(facts) };
  });
  out.quoted = await withPage(context, file('quoted.html'), async (page) => ({ start: await page.evaluate(facts) }));
  out.embed = await withPage(context, file('en.html') + '?embed=1', async (page) => {
    await page.screenshot({ path: shots + '-disk-embed.png', fullPage: true });
    return { start: await page.evaluate(facts),
      embedClass: await page.evaluate(() => document.documentElement.classList.contains('embed')) };
  });
  await context.close();

  const dark = await browser.newContext({ viewport: { width: 1200, height: 800 }, colorScheme: 'dark' });
  out.dark = await withPage(dark, file('en.html'), async (page) => {
    await page.screenshot({ path: shots + '-disk-dark.png', fullPage: true });
    return { start: await page.evaluate(facts) };
  });
  await dark.close();
  return out;
}

function startServer() {
  return new Promise((resolve, reject) => {
    const server = spawn(python, ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', folder],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let seen = '';
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const m = /port (\d+)/.exec(seen);
      if (m) resolve({ server, port: Number(m[1]) });
    });
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error('http.server ended: ' + code + ' ' + seen)));
  });
}

// python's server answers no byte ranges, so the video cannot seek: it plays from the start
// for a moment instead. The position it paused at.
function playAWhile(page) {
  return page.evaluate(async () => {
    const v = document.getElementById('video');
    v.muted = true;
    await v.play();
    await new Promise((resolve) => {
      const check = () => (v.currentTime > 0.6 ? resolve() : setTimeout(check, 20));
      check();
    });
    v.pause();
    return v.currentTime;
  });
}

async function served(browser) {
  const { server, port } = await startServer();
  const origin = `http://127.0.0.1:${port}`;
  const out = { origin };
  try {
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    await context.addInitScript(() => {
      window.__shared = [];
      navigator.share = (what) => { window.__shared.push(what); return Promise.resolve(); };
    });
    const clip = (page) => page.evaluate(() => navigator.clipboard.readText());

    out.en = await withPage(context, `${origin}/en.html?x=1&embed=1`, async (page) => {
      const r = { start: await page.evaluate(facts), href: await page.evaluate(() => location.href) };
      await page.screenshot({ path: shots + '-served-embed.png', fullPage: true });
      r.paused = await playAWhile(page);
      await page.evaluate(() => document.getElementById('moment').click());
      await page.waitForFunction(() => document.getElementById('copyStatus').textContent !== '');
      r.moment = await clip(page);
      r.status = await page.evaluate(() => document.getElementById('copyStatus').textContent);
      await page.click('#share');
      r.shared = await page.evaluate(() => window.__shared);
      return r;
    });
    out.quoted = await withPage(context, `${origin}/quoted.html#t=3`, async (page) => {
      const r = { start: await page.evaluate(facts), href: await page.evaluate(() => location.href) };
      await page.screenshot({ path: shots + '-served.png', fullPage: true });
      await page.click('#embed');
      await page.waitForFunction(() => document.getElementById('copyStatus').textContent !== '');
      r.embedCode = await clip(page);
      return r;
    });
    await context.close();

    // A clipboard that refuses: the prompt offers the text.
    const refusing = await browser.newContext({ viewport: { width: 1200, height: 800 } });
    await refusing.addInitScript(() => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
    });
    out.refused = await withPage(refusing, `${origin}/en.html`, async (page) => {
      const dialog = new Promise((resolve) => page.once('dialog', async (d) => {
        const seen = { type: d.type(), message: d.message(), value: d.defaultValue() };
        await d.dismiss();
        resolve(seen);
      }));
      const paused = await playAWhile(page);
      await page.click('#moment');
      return { dialog: await dialog, href: await page.evaluate(() => location.href), paused };
    });
    await refusing.close();
  } finally {
    server.removeAllListeners('exit');
    server.kill();
  }
  return out;
}

runInBrowser(executable, async (browser) => ({ disk: await fromDisk(browser), served: await served(browser) }));
