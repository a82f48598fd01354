// Headless Chromium as the page's benchmarks run it: SwiftShader's WebGL, a profile of its own that
// goes when the work is done. `work(browser)` runs with it open.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

async function withBrowser(work) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zavel-web-bench-'));
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
           '--disable-component-update', '--no-first-run', `--user-data-dir=${profile}`],
  });
  try {
    return await work(browser);
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

module.exports = { withBrowser };
