// The discussion's failed posts in headless chromium, on a review whose store is full: the
// moment shown before playing, a post answered 409 by the server and one answered 500 (the
// browser's own stand-in for a server that could not save), each message watched across the
// discussion's refreshes and until the comment is edited or posted again. Reports what the
// status line showed at each point, as one JSON document.
//
//   node failed_post_check.js BROWSER LINK SCREENSHOT
'use strict';
const { runInBrowser } = require('browser_check');

const [executable, link, shot] = process.argv.slice(2);
const status = (page) => page.evaluate(() => document.getElementById('feedbackStatus').textContent);

async function postAndWatch(page, reads) {
  const answered = page.waitForResponse((r) => r.url().endsWith('/feedback') && r.request().method() === 'POST');
  await page.click('#form button[type=submit]');
  const answer = await answered;
  await page.waitForFunction(() => document.getElementById('feedbackStatus').textContent !== '', null, { timeout: 5000 });
  const right = await status(page);
  // A refresh of the discussion later.
  const before = reads.count;
  await page.waitForFunction(() => true, null, { timeout: 100 });
  while (reads.count < before + 1) await new Promise((r) => setTimeout(r, 100));
  await new Promise((r) => setTimeout(r, 300));
  return { status: answer.status(), right, afterRefresh: await status(page), refreshes: reads.count - before };
}

runInBrowser(executable, async (browser) => {
  const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const reads = { count: 0 };
  page.on('requestfinished', (r) => { if (r.url().endsWith('/feedback') && r.method() === 'GET') reads.count += 1; });
  await page.goto(link, { waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelectorAll('#feedback li').length > 0, null, { timeout: 10000 });
  const out = { moment: await page.evaluate(() => document.getElementById('at').textContent) };

  await page.fill('#body', 'one more');
  out.full = await postAndWatch(page, reads);
  out.kept = await page.evaluate(() => document.getElementById('body').value);
  await page.screenshot({ path: shot + '-full.png' });
  await page.type('#body', '!');
  out.afterEdit = await status(page);

  // The server's own failure cannot be had on demand: the browser answers the post itself.
  await page.route('**/feedback', (route) => (route.request().method() === 'POST'
    ? route.fulfill({ status: 500, contentType: 'text/plain', body: '' }) : route.continue()));
  out.failed = await postAndWatch(page, reads);
  await page.screenshot({ path: shot + '-failed.png' });
  await page.unroute('**/feedback');
  // Posting again replaces the message by the new post's.
  out.again = await postAndWatch(page, reads);
  out.errors = errors.filter((e) => !e.includes('409') && !e.includes('500'));
  return out;
});
