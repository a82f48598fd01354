// The page in headless Chromium (SwiftShader's WebGL), opened from disk as a user opens it:
// files given to its file input, the status read, pictures taken, the pointer moved.
// The page is the copy `zavel web` writes.
//   node page_test.js PAGE.html ZAVEL ZAVELDUMPER   (NODE_PATH: the project's npm packages)
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');
const puppeteer = require('puppeteer-core');

const [built, zavel, dumper] = process.argv.slice(2).map((a) => path.resolve(a));
if (!fs.existsSync(built)) {
  console.error(`${built} is missing: build the target zavel_web first`);
  process.exit(1);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zavel-web-page-'));
execFileSync(zavel, ['web', path.join(work, 'site')]);
const page = path.join(work, 'site', 'zavel.html');
assert.equal(Buffer.compare(fs.readFileSync(page), fs.readFileSync(built)), 0, 'zavel web writes the page as built');
execFileSync(zavel, ['sample', 'sample.img'], { cwd: work, stdio: 'ignore' });
execFileSync(dumper, ['sample.img'], { cwd: work, stdio: 'ignore' });
const bundles = ['pc', 'mon', 'npc', 'sum', 'wep', 'obj']
  .flatMap((dir) => fs.readdirSync(path.join(work, dir)).sort().map((f) => path.join(work, dir, f)));

// What the viewer's status line says of a file: "Loaded N objects B bones T triangles".
function viewerStatus(file) {
  const text = execFileSync(zavel, ['info', file], { encoding: 'utf8' });
  const [, meshes, bones, triangles] = text.match(/meshes: (\d+), bones: (\d+), triangles: (\d+)/);
  return `Loaded ${meshes} objects ${bones} bones ${triangles} triangles`;
}

// A pixel inside the model whose colour differs from zavel render's by more than this in a channel
// counts as different; fewer than this share of them may.
const kColourTolerance = 12;
const kColourShare = 0.02;

async function main() {
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
           '--disable-component-update', '--disable-default-apps', '--disable-sync', '--no-first-run',
           '--disable-domain-reliability', '--user-data-dir=' + path.join(work, 'profile')],
  });
  const tab = await browser.newPage();
  await tab.setViewport({ width: 800, height: 600 });
  const errors = [];
  const requests = [];
  tab.on('pageerror', (e) => errors.push(String(e)));
  tab.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  tab.on('request', (r) => { if (!r.url().startsWith('file://') && !/^(data|blob):/.test(r.url())) requests.push(r.url()); });
  await tab.goto('file://' + page);
  await tab.evaluate(() => window.zavelPage.ready);
  const input = await tab.$('#file');
  const status = () => tab.$eval('#status', (e) => ({ text: e.textContent, error: e.className === 'error' }));
  // Until the image reader's work is done (its Cancel button goes).
  const settled = () => tab.waitForFunction(() => document.querySelector('#cancel').hidden, { timeout: 60000 });
  async function choose(...files) {
    await input.uploadFile(...files);
    // The change event reads the files asynchronously: wait for the status to move on.
    await tab.waitForFunction(() => !document.querySelector('#status').textContent.startsWith('Ready'), { timeout: 60000 });
    await tab.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    await settled();
  }

  try {
    await test('each sample Bundle opens through the file input with the viewer\'s status and set names', async () => {
      const setNames = ['generic', 'battle', 'water generic', 'water battle'];
      for (const file of bundles) {
        await tab.evaluate(() => { document.querySelector('#status').textContent = 'Ready'; });
        await choose(file);
        assert.deepEqual(await status(), { text: viewerStatus(file), error: false }, file);
        const sets = JSON.parse(execFileSync(zavel, ['info', '--json', file], { encoding: 'utf8', maxBuffer: 1 << 28 })).animationSets;
        assert.deepEqual(await tab.$$eval('#set option', (o) => o.map((e) => e.textContent)),
                         ['bind pose', ...sets.map((s) => setNames[s.set])], file);
      }
    });

    await test('the sample image lists its groups as the dump names them; the first and the last open in a row, and one saves as the dump\'s Bundle', async () => {
      await tab.evaluate(() => { document.querySelector('#status').textContent = 'Ready'; });
      await choose(path.join(work, 'sample.img'));
      assert.equal((await status()).text, 'sample.img: 13 groups in 6 model folders');
      const listed = await tab.$$eval('#image tr td:first-child', (cells) => cells.map((c) => c.textContent));
      const dumped = bundles.map((f) => path.relative(work, f).split(path.sep).join('/'));
      assert.deepEqual([...listed].sort(), [...dumped].sort());
      const opens = await tab.$$eval('#image button[data-open]', (b) => b.map((e) => e.dataset.open));
      for (const at of [opens[0], opens[opens.length - 1], opens[0]]) {
        const name = listed[opens.indexOf(at)];
        await tab.click(`button[data-open="${at}"]`);
        await settled();
        assert.deepEqual(await status(), { text: viewerStatus(path.join(work, name)), error: false }, name);
      }
      // Saved under a name a download can hold, which zavel patch takes as that group.
      const downloads = path.join(work, 'downloads');
      fs.mkdirSync(downloads);
      const cdp = await browser.target().createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      const last = listed[listed.length - 1];
      await tab.click(`button[data-save="${opens[opens.length - 1]}"]`);
      await settled();
      const saved = path.join(downloads, last.replace('/', '_'));
      for (let waited = 0; !fs.existsSync(saved) && waited < 100; ++waited) await new Promise((r) => setTimeout(r, 100));
      await cdp.detach();
      assert.equal(Buffer.compare(fs.readFileSync(saved), fs.readFileSync(path.join(work, last))), 0, `${saved} is not the dump's ${last}`);
      assert.deepEqual(await status(), { text: `${last} saved as ${path.basename(saved)}`, error: false });
    });

    await test('reading an image can be cancelled, and the next reading starts afresh', async () => {
      // The files through an input of the test's own, so that the page's own sees no change.
      await tab.evaluate(() => { const i = document.createElement('input'); i.type = 'file'; i.id = 'own'; document.body.append(i); });
      await (await tab.$('#own')).uploadFile(path.join(work, 'sample.img'));
      // Cancelled at once: the worker cannot answer before the click, which comes in the same turn.
      const said = await tab.evaluate(async () => {
        const opened = window.zavelPage.openFiles(document.querySelector('#own').files);
        document.querySelector('#cancel').click();
        await opened;
        return [document.querySelector('#status').textContent, document.querySelector('#cancel').hidden];
      });
      assert.deepEqual(said, ['Reading sample.img: cancelled', true]);
      await tab.evaluate(() => window.zavelPage.openFiles(document.querySelector('#own').files));
      assert.equal((await status()).text, 'sample.img: 13 groups in 6 model folders');
    });

    await test('the picture changes between two ticks of an animation, and hovering names a triangle', async () => {
      await tab.evaluate(() => { document.querySelector('#status').textContent = 'Ready'; });
      await choose(bundles[0]);
      await tab.evaluate(() => window.zavelPage.choose(0, 0));
      const shot = async (ticks) => {
        await tab.evaluate((t) => window.zavelPage.setTick(t), ticks);
        return tab.screenshot({ clip: { x: 0, y: 60, width: 800, height: 480 } });
      };
      const first = await shot(1);
      const later = await shot(20);
      assert.notEqual(Buffer.compare(first, later), 0, 'the same picture at ticks 1 and 20');
      assert.equal(await tab.$eval('#tick', (e) => e.textContent), 'tick 20, frame 21 of 49');
      // The model fills the middle of the view: a triangle is under the pointer there.
      const box = await tab.$eval('#view', (e) => { const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
      await tab.mouse.move(box[0], box[1]);
      const pick = await tab.$eval('#pick', (e) => (e.hidden ? '' : e.textContent));
      assert.match(pick, /^Triangle info\nObj: \d+\nTriangle: \d+\nName: \d+\n$/);
    });

    await test('two fingers spreading bring the view nearer by the ratio of their spans', async () => {
      const cdp = await tab.target().createCDPSession();
      await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 2 });
      const box = await tab.$eval('#view', (e) => { const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
      const fingers = (span) => [{ x: box[0] - span / 2, y: box[1], id: 0 }, { x: box[0] + span / 2, y: box[1], id: 1 }];
      const before = await tab.evaluate(() => window.zavelPage.distance());
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: fingers(100) });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: fingers(200) });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      const after = await tab.evaluate(() => window.zavelPage.distance());
      await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: false });
      await cdp.detach();
      assert.ok(Math.abs(after / before - 0.5) < 0.01, `distance ${before} became ${after}`);
    });

    await test('the skin weights show each corner\'s grey by its number of influences, as the screen shows it', async () => {
      // A weapon: most corners follow one bone, the rest two.
      const file = bundles.find((f) => f.endsWith(path.join('wep', '0000.zvb')));
      await tab.evaluate(() => { document.querySelector('#status').textContent = 'Ready'; });
      await choose(file);
      const meshes = JSON.parse(execFileSync(zavel, ['info', '--json', file], { encoding: 'utf8', maxBuffer: 1 << 28 })).model.meshes;
      const counts = meshes.flatMap((m) => m.vertexSkins.map((s) => s.length));
      const grey = (n) => ((48 * n) & 0xf0) ^ 0xff;  // the viewer's
      const greys = counts.map(grey);
      const [lowest, highest] = [Math.min(...greys), Math.max(...greys)];
      await tab.click('#skinning');
      const seen = await tab.evaluate(() => {
        const d = window.zavelPage.keyedPixels();
        const histogram = {};
        let model = 0, other = 0;
        for (let i = 0; i < d.length; i += 4) {
          if (d[i] === 0xff && d[i + 1] === 0 && d[i + 2] === 0xff) continue;  // the background
          ++model;
          if (Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]) > 1) { ++other; continue; }
          histogram[d[i + 1]] = (histogram[d[i + 1]] || 0) + 1;
        }
        return { model, other, histogram };
      });
      await tab.click('#skinning');
      const values = Object.keys(seen.histogram).map(Number);
      const most = values.reduce((a, b) => (seen.histogram[b] > seen.histogram[a] ? b : a));
      assert.ok(seen.model > 1000, `${seen.model} pixels of the model`);
      // Edges blend with the background; the rest is grey.
      assert.ok(seen.other < seen.model / 10, `${seen.other} of ${seen.model} pixels not grey`);
      assert.ok(Math.min(...values) >= lowest - 1 && Math.max(...values) <= highest + 1,
                `greys ${Math.min(...values)} to ${Math.max(...values)}, corners' ${lowest} to ${highest}`);
      assert.ok(Math.abs(most - grey(1)) <= 1, `most pixels ${most}, one influence ${grey(1)}`);
    });

    await test('at two ticks the view matches zavel render\'s picture of the same tick and camera in silhouette and colour, and the hover names the triangle under the pointer', async (t) => {
      // Another file than the last test's: the input tells only a change.
      const file = bundles[2];
      await tab.evaluate(() => { document.querySelector('#status').textContent = 'Ready'; });
      await choose(file);
      await tab.evaluate(() => window.zavelPage.choose(0, 0));
      const [width, height] = await tab.evaluate(() => window.zavelPage.size());
      for (const ticks of [1, 20]) {
        // zavel render's fit camera, looking along -Z: centred on the vertices' outline, at the
        // least distance that holds them all in its 45 degree field of view with a margin of 1.04.
        const pose = JSON.parse(execFileSync(zavel, ['info', '--json', '--pose', '0', '0', String(ticks), file], { maxBuffer: 1 << 28 }));
        const tanY = Math.tan(Math.PI / 8) / 1.04, tanX = (tanY * width) / height;
        const world = pose.model.meshes.flatMap((m) => m.vertices.map(([x, y, z]) => [x, -y, -z]));
        const lo = [0, 1, 2].map((k) => Math.min(...world.map((w) => w[k])));
        const hi = [0, 1, 2].map((k) => Math.max(...world.map((w) => w[k])));
        const radius = Math.hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]) / 2;
        const midX = (lo[0] + hi[0]) / 2, midY = (lo[1] + hi[1]) / 2;
        const most = (f) => Math.max(...world.map(f));
        const distance = Math.max(most(([x, , z]) => z + x / tanX) - midX / tanX, most(([x, , z]) => z - x / tanX) + midX / tanX,
          most(([, y, z]) => z + y / tanY) - midY / tanY, most(([, y, z]) => z - y / tanY) + midY / tanY, hi[2] + radius / 10);
        const png = path.join(work, `render${ticks}.png`);
        execFileSync(zavel, ['render', file, png, '--size', `${width}x${height}`, '--pose', '0', '0', String(ticks), '--no-grid']);
        await tab.evaluate((t) => window.zavelPage.setTick(t), ticks);
        await tab.evaluate((d, t) => window.zavelPage.view(0, 0, d, t), distance, [midX, midY, 0]);
        const url = 'data:image/png;base64,' + fs.readFileSync(png).toString('base64');
        const result = await tab.evaluate((u, tolerance) => window.zavelPage.pictureDifference(u, tolerance), url, kColourTolerance);
        t.diagnostic(`tick ${ticks}: ${result.differ} of ${result.either} pixels differ in coverage, ` +
                     `${result.off} of ${result.inside} inside both in colour`);
        // Colour: the same light, texels, filtering and culling give the same shades inside the
        // model; the two rasterizers' edges and rounding move a few.
        assert.ok(result.inside > 1000, `tick ${ticks}: ${result.inside} pixels inside both`);
        assert.ok(result.colourShare < kColourShare, `tick ${ticks}: ${result.off} of ${result.inside} pixels differ in colour`);
        if (ticks !== 20) continue;

        // The pick: the pointer on the middle of the triangle nearest the camera (of those that
        // show more than a sliver) names that triangle, as the viewer's Triangle info box does.
        const tanHalf = Math.tan(Math.PI / 8);
        const screen = ([x, y, z]) => [width * (0.5 + (x - midX) / ((distance - z) * tanHalf * (width / height)) / 2),
                                       height * (0.5 - (y - midY) / ((distance - z) * tanHalf) / 2)];
        let nearest = null;
        pose.model.meshes.forEach((mesh, m) => mesh.triangles.forEach((tri, i) => {
          const corners = tri.vertex.map((v) => { const [x, y, z] = mesh.vertices[v]; return [x, -y, -z]; });
          const middle = [0, 1, 2].map((k) => (corners[0][k] + corners[1][k] + corners[2][k]) / 3);
          const [a, b, c] = corners.map(screen);
          const area = Math.abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
          if (area > 40 && (nearest === null || middle[2] > nearest.z)) nearest = { z: middle[2], at: screen(middle), m, i, name: tri.name };
        }));
        const origin = await tab.$eval('#view canvas', (e) => { const r = e.getBoundingClientRect(); return [r.x, r.y]; });
        await tab.mouse.move(origin[0] + nearest.at[0], origin[1] + nearest.at[1]);
        assert.equal(await tab.$eval('#pick', (e) => (e.hidden ? '' : e.textContent)),
                     `Triangle info\nObj: ${nearest.m}\nTriangle: ${nearest.i}\nName: ${nearest.name}\n`);
        // Tolerance: the two rasterizers' edges, 2 % of the covered pixels (about 0.7 % is seen).
        assert.ok(result.either > 2000, `tick ${ticks}: almost nothing drawn (${result.either} pixels)`);
        assert.ok(result.share < 0.02, `tick ${ticks}: ${result.differ} of ${result.either} pixels differ`);
      }
    });

    await test('a file the page does not open says so and what it opens; a set alone says why', async () => {
      const png = path.join(work, 'picture.png');
      fs.writeFileSync(png, Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'));
      const glb = path.join(work, 'model.glb');
      execFileSync(zavel, ['export', bundles[0], glb]);
      for (const file of [png, glb]) {
        await tab.evaluate(() => { document.querySelector('#status').textContent = 'Ready'; });
        await choose(file);
        const said = await status();
        assert.ok(said.error, said.text);
        assert.match(said.text, new RegExp(`^${path.basename(file).replace('.', '\\.')} is not a file this page opens: it opens Bundles \\(\\.zvb\\), model files \\(\\.zvm\\) with their animation sets \\(\\.zva\\), and archive images \\(as an image: .+\\)$`));
      }
      const set = path.join(work, '1.zva');
      fs.writeFileSync(set, Buffer.alloc(32));
      await tab.evaluate(() => { document.querySelector('#status').textContent = 'Ready'; });
      await choose(set);
      assert.deepEqual(await status(), { text: '1.zva: an animation set is not shown on its own; open the Bundle that holds it, or a model file with it', error: true });
    });

    await test('a damaged file shows the programs\' reason, and the page stays usable', async () => {
      const damaged = path.join(work, 'damaged.zvm');
      const model = fs.readFileSync(bundles[0]);
      fs.writeFileSync(damaged, model.subarray(0, 300));
      await tab.evaluate(() => { document.querySelector('#status').textContent = 'Ready'; });
      await choose(damaged);
      const run = spawnSync(zavel, ['info', 'damaged.zvm'], { cwd: work, encoding: 'utf8' });
      const reason = run.stderr.split('\n')[0].replace(/^zavel info: /, '');
      assert.deepEqual(await status(), { text: reason, error: true });
      await tab.evaluate(() => { document.querySelector('#status').textContent = 'Ready'; });
      await choose(bundles[1]);
      assert.deepEqual(await status(), { text: viewerStatus(bundles[1]), error: false });
    });

    await test('a gallery card\'s link opens its Bundle in the page, from disk', async () => {
      execFileSync(zavel, ['gallery', path.join(work, 'pc'), path.join(work, 'gallery')], { stdio: 'ignore' });
      const index = fs.readFileSync(path.join(work, 'gallery', 'index.html'), 'utf8');
      const link = index.match(/<a href="(web\/0001\.zvb\.html)">Open in the web page<\/a>/);
      assert.ok(link, 'no link on the card of 0001.zvb');
      await tab.goto('file://' + path.join(work, 'gallery', link[1]));
      const frame = await (await tab.waitForSelector('iframe')).contentFrame();
      await frame.waitForFunction(() => document.querySelector('#status').textContent.startsWith('Loaded'), { timeout: 60000 });
      assert.equal(await frame.$eval('#status', (e) => e.textContent), viewerStatus(bundles[1]));
    });

    await test('the page makes no request and throws no error', () => {
      assert.deepEqual(requests, []);
      assert.deepEqual(errors, []);
    });
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main();
