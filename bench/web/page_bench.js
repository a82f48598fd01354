// The page's side of the benchmark: the page (opened from disk in headless Chromium on SwiftShader)
// opens the large model to its first drawn frame, then plays ticks, each a pose by the core and an
// upload into the meshes; the best of several runs of each, as one JSON line.
//   node page_bench.js PAGE.html MODEL.zvm   (NODE_PATH: the project's npm packages)
'use strict';
const path = require('node:path');
const { withBrowser } = require('./browser.js');

const [page, model] = process.argv.slice(2).map((a) => path.resolve(a));

withBrowser(async (browser) => {
  const tab = await browser.newPage();
  await tab.setViewport({ width: 800, height: 600 });
  const started = Date.now();
  await tab.goto('file://' + page);
  await tab.evaluate(() => window.zavelPage.ready);
  const ready = Date.now() - started;
  // An input of the benchmark's own, so that only the timed call opens the file.
  await tab.evaluate(() => { const i = document.createElement('input'); i.type = 'file'; i.id = 'bench'; document.body.append(i); });
  await (await tab.$('#bench')).uploadFile(model);
  const opens = [];
  for (let run = 0; run < 5; ++run) {
    opens.push(await tab.evaluate(async () => {
      const t0 = performance.now();
      await window.zavelPage.openFiles(document.querySelector('#bench').files);
      window.zavelPage.finish();
      return performance.now() - t0;
    }));
  }
  // The core's part of an open: reading the file and loading the model, as the native load.
  const coreOpenMs = await tab.evaluate(async () => {
    const bytes = new Uint8Array(await document.querySelector('#bench').files[0].arrayBuffer());
    let best = Infinity;
    for (let run = 0; run < 5; ++run) {
      const t0 = performance.now();
      window.zavelPage.core.openBytes('large.zvm', bytes);
      best = Math.min(best, performance.now() - t0);
    }
    return best;
  });
  await tab.evaluate(() => window.zavelPage.openFiles(document.querySelector('#bench').files));
  const ticks = await tab.evaluate(() => {
    const times = [];
    for (let t = 0; t < 50; ++t) {
      const t0 = performance.now();
      window.zavelPage.tick();
      times.push(performance.now() - t0);
    }
    return times;
  });
  console.log(JSON.stringify({ readyMs: ready, firstOpenMs: opens[0], openMs: Math.min(...opens),
                               tickMs: Math.min(...ticks), coreOpenMs, status: await tab.$eval('#status', (e) => e.textContent) }));
});
