// The page's side of the image benchmark: the page (opened from disk in headless Chromium) starts,
// lists an archive image given to its file input and reads one group's Bundle, as a user does; and
// patches it when the core can. Each step's time and the tab's peak memory during it (the renderer
// processes' peak resident size, reset before the step), as one JSON line.
//   node image_bench.js PAGE.html IMAGE FOLDER NUMBER   (NODE_PATH: the project's npm packages)
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { withBrowser } = require('./browser.js');

const [page, image] = process.argv.slice(2, 4).map((a) => path.resolve(a));
const [folder, number] = process.argv.slice(4, 6).map(Number);

// The renderers under the browser: their peak resident sizes, reset or read (kB).
function renderers(browserPid) {
  const parent = new Map();
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const under = (pid) => { for (let p = pid; p > 1; p = parent.get(p)) if (p === browserPid) return true; return false; };
  return [...parent.keys()].filter((pid) => {
    try {
      return under(pid) && fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer');
    } catch { return false; }
  });
}
function resetPeak(pids) {
  for (const pid of pids) try { fs.writeFileSync(`/proc/${pid}/clear_refs`, '5'); } catch { /* gone */ }
}
function peakKb(pids) {
  let sum = 0;
  for (const pid of pids) {
    try { sum += Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)[1]); } catch { /* gone */ }
  }
  return sum;
}

withBrowser(async (browser) => {
  const result = {};
  const tab = await browser.newPage();
  await tab.setViewport({ width: 800, height: 600 });
  const pids = () => renderers(browser.process().pid);
  // Start-up: from asking for the page to its core being ready.
  const started = Date.now();
  await tab.goto('file://' + page);
  await tab.evaluate(() => window.zavelPage.ready);
  result.readyMs = Date.now() - started;
  result.readyPeakKb = peakKb(pids());
  const step = async (name, work) => {
    resetPeak(pids());
    const t0 = Date.now();
    const value = await work();
    result[`${name}Ms`] = Date.now() - t0;
    result[`${name}PeakKb`] = peakKb(pids());
    return value;
  };
  // Listing: through the file input, to the status that names the groups.
  const input = await tab.$('#file');
  result.list = await step('list', async () => {
    await input.uploadFile(image);
    await tab.waitForFunction(() => !document.querySelector('#status').textContent.startsWith('Ready') &&
                                    document.querySelector('#cancel').hidden, { timeout: 1800000, polling: 50 });
    return tab.$eval('#status', (e) => e.textContent);
  });
  result.group = await step('group', () => tab.evaluate(async (f, n) => {
    const bundle = await window.zavelPage.imageGroup(f, n);
    return bundle.error ?? `${bundle.bytes.length} bytes`;
  }, folder, number));
  // The patch, once the core puts a Bundle back into an image: the group's own Bundle.
  if (await tab.evaluate(() => typeof window.zavelPage.patchImage === 'function')) {
    result.patch = await step('patch', () => tab.evaluate(async (f, n) => {
      const bundle = await window.zavelPage.imageGroup(f, n);
      const patched = await window.zavelPage.patchImage([{ folder: f, number: n, bytes: bundle.bytes }]);
      return patched.error ?? 'patched';
    }, folder, number));
  }
  console.log(JSON.stringify(result));
});
