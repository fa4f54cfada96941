// What the browser checks share: headless chromium from the given executable, closed whatever
// happens, and the check's result printed as one JSON document on standard output (a failure's
// stack on standard error, exit status 1).
//
//   const { runInBrowser } = require('browser_check');
//   runInBrowser(executable, async (browser) => ({ ...facts }));
'use strict';
const { chromium } = require('playwright-core');

function runInBrowser(executable, check) {
  (async () => {
    const browser = await chromium.launch({ executablePath: executable, headless: true });
    try {
      return await check(browser);
    } finally {
      await browser.close();
    }
  })().then(
    (result) => process.stdout.write(JSON.stringify(result)),
    (e) => {
      process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
      process.exit(1);
    },
  );
}

module.exports = { runInBrowser };
