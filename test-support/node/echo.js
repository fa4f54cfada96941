// Prints its arguments, the playwright-core version that require finds and the version of
// the browser it launches, as one JSON document: a check of the node runner itself.
'use strict';
const { chromium } = require('playwright-core');
const pkg = require('playwright-core/package.json');

(async () => {
  const [executable, ...rest] = process.argv.slice(2);
  const browser = await chromium.launch({ executablePath: executable, headless: true });
  const version = browser.version();
  await browser.close();
  process.stdout.write(JSON.stringify({ args: rest, playwright: pkg.version, browser: version }));
})().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
