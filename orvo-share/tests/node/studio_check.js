// Opens the studio page of a running studio server in headless chromium and reports what it
// loaded, as one JSON document: result (the text the module script writes once the
// WebAssembly module ran), colour (of that text, from the style sheet), answers (each answered
// request: URL, status, Content-Type) and errors (page errors and console errors).
//
//   node studio_check.js BROWSER LINK
'use strict';
const { runInBrowser } = require('browser_check');

const [executable, link] = process.argv.slice(2);

runInBrowser(executable, async (browser) => {
  const page = await browser.newPage();
  const errors = [];
  const answers = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('response', (r) => {
      if (r.url().startsWith(link)) answers.push([r.url(), r.status(), r.headers()['content-type'] ?? null]);
    });
    await page.goto(link, { waitUntil: 'load' });
    await page.waitForFunction(() => document.getElementById('out').textContent !== 'waiting', null, { timeout: 10000 });
    const result = await page.evaluate(() => document.getElementById('out').textContent);
    const colour = await page.evaluate(() => getComputedStyle(document.getElementById('out')).color);
    return { result, colour, answers, errors };
});
