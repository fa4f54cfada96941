// Opens a page file from disk in headless chromium and reports, as one JSON document, what a
// self-contained page must get right. Every request other than the file itself and data
// URIs is refused and listed.
//
//   node page_check.js BROWSER PAGE.html SCREENSHOT.png
//
// Result: requests (refused URLs), violations (content-security reports seen by the page),
// console (messages of the console), errors (uncaught page errors), lang, title, rootColor
// (computed colour of the root element), images (each: complete, natural and attribute sizes),
// links (each table-of-contents link: href, the hash after a click and the id of the element
// the hash then targets), icon (the icon link's URL, with its natural size and the colour at
// one of its points when drawn at 64 x 64).
'use strict';
const { runInBrowser } = require('./browser_check');
const { pathToFileURL } = require('url');

const [executable, file, screenshot] = process.argv.slice(2);
const url = pathToFileURL(file).href;

runInBrowser(executable, async (browser) => {
  const context = await browser.newContext({ viewport: { width: 1000, height: 800 } });
  const requests = [];
  await context.route('**/*', (route) => {
    const asked = route.request().url();
    if (asked === url || asked.startsWith('data:')) return route.continue();
    requests.push(asked);
    return route.abort();
  });
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  const page = await context.newPage();
  const consoleMessages = [];
  const errors = [];
  page.on('console', (m) => consoleMessages.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url, { waitUntil: 'load' });
  await page.evaluate(() => Promise.all([...document.images].map((i) => i.decode().catch(() => null))));

  const facts = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    title: document.title,
    rootColor: getComputedStyle(document.documentElement).color,
    images: [...document.images].map((i) => ({
      complete: i.complete,
      naturalWidth: i.naturalWidth,
      naturalHeight: i.naturalHeight,
      width: Number(i.getAttribute('width')),
      height: Number(i.getAttribute('height')),
    })),
    hrefs: [...document.querySelectorAll('nav a')].map((a) => a.getAttribute('href')),
    iconHref: document.querySelector('link[rel="icon"]')?.href ?? null,
  }));

  const links = [];
  for (const href of facts.hrefs) {
    await page.click(`nav a[href="${href}"]`);
    links.push(await page.evaluate((h) => ({
      href: h,
      hash: location.hash,
      target: document.querySelector(':target')?.id ?? null,
    }), href));
  }
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });
  const violations = await page.evaluate(() => window.__violations);

  let icon = null;
  if (facts.iconHref) {
    const probe = await browser.newPage();
    icon = await probe.evaluate(async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 64;
      const g = canvas.getContext('2d');
      g.drawImage(img, 0, 0, 64, 64);
      // A point on the ring, left of the centre.
      const [r, gr, b, a] = g.getImageData(7, 32, 1, 1).data;
      return { naturalWidth: img.naturalWidth, naturalHeight: img.naturalHeight, ring: [r, gr, b, a] };
    }, facts.iconHref);
    await probe.close();
    icon.href = facts.iconHref;
  }

  delete facts.hrefs;
  delete facts.iconHref;
  return { ...facts, links, icon, requests, violations, console: consoleMessages, errors };
});
