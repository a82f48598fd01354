// The page's core in node, held to the native programs on the built-in sample:
//   export   every sample Bundle's GLB byte for byte `zavel export`'s; a bare model file alone, and
//            with its sets chosen beside it (then the Bundle's GLB)
//   pose     the posed vertices and normals at sampled ticks of every offered animation (and the
//            bind pose) equal `zavel info --pose --json`'s
//   damaged  600 damaged model files and 300 damaged archive images give a message or a result,
//            never a trap; a sample of them says what `zavel info` and `zaveldumper` say
//   node core_test.js PART CORE.js ZAVEL ZAVELDUMPER
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const { openCore } = require('../core_session.js');
const { sampleWork, assertSameBytes } = require('./sample_work.js');

const [part, corePath, zavel, dumper] = process.argv.slice(2).map((a, i) => (i === 0 ? a : path.resolve(a)));
if (!['export', 'pose', 'damaged'].includes(part) || !dumper) {
  console.error('usage: node core_test.js export|pose|damaged CORE.js ZAVEL ZAVELDUMPER');
  process.exit(2);
}
// The sample image and its Bundles, dumped by the native dumper.
const { work, bundles } = sampleWork('zavel-web-core-', corePath, zavel, dumper);

// The members of a Bundle (a gzip tar stream), by name.
function bundleMembers(file) {
  const dir = fs.mkdtempSync(path.join(work, 'members-'));
  execFileSync('tar', ['-xzf', path.join(work, file), '-C', dir]);
  const members = {};
  for (const name of fs.readdirSync(dir)) members[name] = fs.readFileSync(path.join(dir, name));
  return members;
}

function nativeExport(file) {
  const out = path.join(work, 'native.glb');
  execFileSync(zavel, ['export', file, out], { cwd: work, stdio: 'ignore' });
  const glb = fs.readFileSync(out);
  fs.rmSync(out);
  return glb;
}

async function exportTests(core) {
  await test('every sample Bundle exports as zavel export writes it', () => {
    assert.equal(bundles.length, 13);
    for (const file of bundles) {
      const opened = core.openBytes(file, fs.readFileSync(path.join(work, file)));
      assert.equal(opened.error, undefined, file);
      assertSameBytes(core.exportGlb(), nativeExport(file), file);
    }
  });

  await test('a bare model file exports alone as zavel export writes it, and with its sets as its Bundle', () => {
    for (const file of ['pc/0000.zvb', 'wep/0001.zvb']) {
      const members = bundleMembers(file);
      const model = path.join(path.dirname(file), 'model.zvm');
      fs.writeFileSync(path.join(work, model), members['model.zvm']);
      let opened = core.openBytes(model, members['model.zvm']);
      assert.equal(opened.error, undefined, model);
      assert.ok(opened.sets.every((s) => !s.present), 'a bare model has no sets of itself');
      assertSameBytes(core.exportGlb(), nativeExport(model), model);

      const sets = ['1.zva', '2.zva', '3.zva', '4.zva'].map((name) => members[name] ?? null);
      opened = core.openBytes(model, members['model.zvm'], sets);
      assert.equal(opened.error, undefined, model);
      assertSameBytes(core.exportGlb(), nativeExport(file), `${model} with the sets of ${file}`);
    }
  });
}

function assertSamePose(core, native, what) {
  const meshes = native.model.meshes;
  for (let m = 0; m < meshes.length; ++m) {
    for (const [key, normals] of [['vertices', 0], ['normals', 1]]) {
      const expected = meshes[m][key].flat();
      const actual = core.posed(m, normals);
      assert.equal(actual.length, expected.length, `${what}: mesh ${m} ${key}`);
      for (let i = 0; i < expected.length; ++i) {
        // JSON numbers read back to the doubles written; a null is a value that is not finite.
        const e = expected[i] === null ? NaN : expected[i];
        if (!Object.is(actual[i], e) && !(Number.isNaN(actual[i]) && Number.isNaN(e))) {
          assert.fail(`${what}: mesh ${m} ${key}[${Math.floor(i / 3)}][${i % 3}] is ${actual[i]}, zavel info says ${e}`);
        }
      }
    }
  }
}

// Runs `jobs` (functions that start a child process and return its promise) a few at a time.
async function inParallel(jobs, width = 4) {
  const results = new Array(jobs.length);
  let next = 0;
  const worker = async () => {
    while (next < jobs.length) {
      const i = next++;
      results[i] = await jobs[i]();
    }
  };
  await Promise.all(Array.from({ length: width }, worker));
  return results;
}

const execFileAsync = require('node:util').promisify(require('node:child_process').execFile);

async function poseTests(core) {
  await test('the bind pose and sampled ticks of every offered animation pose as zavel info --pose says', async () => {
    // The cases, as the core offers them: the bind pose, and per animation a tick inside its first
    // cycle and one past its first restart.
    const cases = [];
    for (const file of bundles) {
      const opened = core.openBytes(file, fs.readFileSync(path.join(work, file)));
      assert.equal(opened.error, undefined, file);
      cases.push({ file, set: -1, animation: 0, ticks: 0 });
      for (const set of opened.sets.filter((s) => s.offered)) {
        for (let a = 0; a < set.animations; ++a) {
          const state = core.choose(set.set, a);
          assert.equal(state.error, undefined);
          cases.push({ file, set: set.set, animation: a, ticks: 1 + ((a * 7) % Math.max(1, state.frameCount)) });
          cases.push({ file, set: set.set, animation: a, ticks: state.frameCount + 3 });
        }
      }
    }
    assert.ok(cases.length > 100, `only ${cases.length} poses`);
    const natives = await inParallel(cases.map((c) => async () => {
      const { stdout } = await execFileAsync(zavel, ['info', '--json', '--pose', String(c.set), String(c.animation), String(c.ticks), c.file],
        { cwd: work, maxBuffer: 1 << 28 });
      return JSON.parse(stdout);
    }));
    let open = null;
    cases.forEach((c, i) => {
      if (open !== c.file) core.openBytes(c.file, fs.readFileSync(path.join(work, c.file)));
      open = c.file;
      const what = `${c.file} set ${c.set} animation ${c.animation} tick ${c.ticks}`;
      core.choose(c.set, c.animation);
      const reached = core.replay(c.ticks);
      assert.equal(reached.frameCounter, natives[i].pose.frameCounter, what);
      assertSamePose(core, natives[i], what);
    });
  });

  await test('ticking one by one reaches the pose a replay reaches', () => {
    const file = bundles[0];
    core.openBytes(file, fs.readFileSync(path.join(work, file)));
    const state = core.choose(0, 1);
    for (let t = 1; t <= state.frameCount + 2; ++t) core.tick();
    const ticked = [core.posed(0, 0), core.posed(2, 1)];
    core.replay(state.frameCount + 2);
    assert.deepEqual(core.posed(0, 0), ticked[0]);
    assert.deepEqual(core.posed(2, 1), ticked[1]);
  });
}

// A small seeded generator, so that every run damages the same bytes.
function generator(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return Math.floor((s / 4294967296) * n);
  };
}

// A damaged copy of `bytes`, as the hostile tests make them, of one of four kinds by `kind`: cut
// at a length, single bytes flipped, a 32-bit word set to an extreme value (a count, offset or
// index; in the first `headerBytes` half the time), or a span zeroed.
function damagedCopy(bytes, kind, random, headerBytes) {
  const copy = Buffer.from(bytes);
  switch (kind % 4) {
    case 0:
      return copy.subarray(0, random(bytes.length));
    case 1:
      for (let k = 0; k <= random(3); ++k) copy[random(copy.length)] ^= 1 << random(8);
      break;
    case 2: {
      const at = (random(2) === 0 ? random(Math.min(headerBytes, copy.length - 4)) : random(copy.length - 4)) & ~3;
      copy.writeUInt32LE([0xffffffff, 0x7fffffff, 0x80000000, 0, 1, copy.length][random(6)] >>> 0, at);
      break;
    }
    case 3: {
      const at = random(copy.length);
      copy.fill(0, at, Math.min(copy.length, at + 1 + random(64)));
      break;
    }
  }
  return copy;
}

// The first line `program` writes to standard error for a file, without its own name, or null.
function nativeError(program, args, prefix, cwd = work) {
  const run = spawnSync(program, args, { cwd, encoding: 'utf8', maxBuffer: 1 << 28 });
  const line = run.stderr.split('\n')[0];
  return run.status === 0 ? null : line.startsWith(prefix) ? line.slice(prefix.length) : line;
}

async function damagedTests(core) {
  await test('600 damaged model files give a message naming the file, or load; never a trap', () => {
    const models = bundles.slice(0, 6).map((file) => bundleMembers(file)['model.zvm']);
    let refused = 0;
    const random = generator(7919);
    for (let i = 0; i < 600; ++i) {
      const copy = damagedCopy(models[i % models.length], i >> 2, random, 104);
      const name = `damaged${i}.zvm`;
      const opened = core.openBytes(name, copy);
      if (opened.error !== undefined) {
        ++refused;
        assert.ok(opened.error.startsWith(`${name}: `), opened.error);
      } else {
        // What the page does with a file it opened: pose it, and now and then save it.
        core.replay(3);
        if (i % 5 === 1) core.exportGlb();
      }
      // One in twenty against the program's own word.
      if (i % 20 === 0) {
        fs.writeFileSync(path.join(work, name), copy);
        const native = nativeError(zavel, ['info', name], 'zavel info: ');
        assert.equal(opened.error ?? null, native, name);
        fs.rmSync(path.join(work, name));
      }
    }
    assert.ok(refused > 100 && refused < 600, `${refused} of 600 refused`);
  });

  await test('600 damaged Bundles give a message naming the file, or open and play; never a trap', () => {
    const sources = bundles.slice(0, 6).map((file) => fs.readFileSync(path.join(work, file)));
    // Damage the uncompressed stream too, not only the gzip bytes: most of those fail the CRC.
    const zlib = require('node:zlib');
    const random = generator(104729);
    for (let i = 0; i < 600; ++i) {
      const source = sources[i % sources.length];
      const inner = i % 2 === 1;
      const copy = damagedCopy(inner ? zlib.gunzipSync(source) : source, i >> 1, random, 512 + 104);
      const bytes = inner ? zlib.gzipSync(copy) : copy;
      const name = `damaged${i}.zvb`;
      const opened = core.openBytes(name, bytes);
      if (opened.error !== undefined) {
        assert.ok(opened.error.startsWith(`${name}: `), opened.error);
        continue;
      }
      if (i % 5 === 1) core.exportGlb();
      for (const set of opened.sets.filter((s) => s.offered)) {
        core.choose(set.set, set.animations - 1);
        core.replay(5);
      }
    }
  });

  await test('300 damaged archive images list or give the dumper\'s reason; every group opens or says why', () => {
    const image = fs.readFileSync(path.join(work, 'sample.img'));
    const random = generator(15485863);
    let listed = 0;
    for (let i = 0; i < 300; ++i) {
      const copy = damagedCopy(image, i, random, 0x3000);
      const name = `damaged${i}.img`;
      const listing = core.listImage(name, copy);
      if (listing.error !== undefined) {
        assert.ok(listing.error.startsWith(`${name}: `) || listing.error.includes(name), listing.error);
        if (i % 10 === 0) {
          // The dumper writes what it can read: in a folder of its own.
          const dir = fs.mkdtempSync(path.join(work, 'dump-'));
          fs.writeFileSync(path.join(dir, name), copy);
          // The dumper's line, less the run's own "nothing written": the page lists, as zavel image does.
          const said = nativeError(dumper, [name], 'zaveldumper: ', dir).replace(/; nothing written$/, '');
          assert.equal(listing.error, said, name);
          fs.rmSync(dir, { recursive: true });
        }
        continue;
      }
      ++listed;
      // One in ten listed images against the dumper's Bundles: each group the dumper writes is
      // the core's to the byte, and each it leaves out is refused. The rest: a refusal names the
      // image and says why the group cannot be had, never that the image went away.
      let dumped = null;
      if (listed % 10 === 1) {
        dumped = fs.mkdtempSync(path.join(work, 'dump-'));
        fs.writeFileSync(path.join(dumped, name), copy);
        spawnSync(dumper, [name], { cwd: dumped, stdio: 'ignore' });
      }
      for (const folder of listing.folders) {
        for (const group of folder.groups) {
          const bundle = core.imageGroup(name, folder.folder, group.number);
          const what = `${name}: ${group.name}`;
          if (dumped !== null) {
            const written = path.join(dumped, group.name);
            if (fs.existsSync(written)) {
              assert.equal(bundle.error, undefined, what);
              assertSameBytes(bundle.bytes, fs.readFileSync(written), what);
            } else {
              assert.notEqual(bundle.error, undefined, `${what}: the dumper writes no Bundle`);
            }
          }
          if (bundle.error !== undefined) {
            assert.ok(bundle.error.startsWith(`${name}: `) && !bundle.error.includes('cannot open'), `${what}: ${bundle.error}`);
            if (group.dumped) assert.ok(/packing|unpack|member|stored|type|outside|read/.test(bundle.error), `${what}: ${bundle.error}`);
            continue;
          }
          // Opened as the page opens it, between two groups of the same image.
          const opened = core.openBytes(`${name}.zvb`, bundle.bytes);
          if (opened.error === undefined) core.replay(2);
        }
      }
      if (dumped !== null) fs.rmSync(dumped, { recursive: true });
    }
    assert.ok(listed > 0);
  });

  await test('an image whose model folders hold no group (all zeros) is refused in the dumper\'s words', () => {
    const name = 'zeros.img';
    const zeros = Buffer.alloc(1 << 20);
    const dir = fs.mkdtempSync(path.join(work, 'dump-'));
    fs.writeFileSync(path.join(dir, name), zeros);
    const said = nativeError(dumper, [name], 'zaveldumper: ', dir).replace(/; nothing written$/, '');
    fs.rmSync(dir, { recursive: true });
    assert.equal(said, `${name}: does not look like an archive image: its model folders hold no group`);
    assert.equal(core.listImage(name, zeros).error, said);
  });

  await test('the sample image lists its 13 groups, and each group\'s Bundle is the dumper\'s, opened one after another', () => {
    const listing = core.listImage('sample.img', fs.readFileSync(path.join(work, 'sample.img')));
    assert.equal(listing.error, undefined);
    const groups = listing.folders.flatMap((f) => f.groups.map((g) => ({ folder: f.folder, directory: f.directory, g })));
    assert.equal(groups.length, 13);
    for (const { folder, directory, g } of groups) {
      const bundle = core.imageGroup('sample.img', folder, g.number);
      assert.equal(bundle.error, undefined, g.name);
      assert.equal(g.name, `${directory}/${String(g.number).padStart(4, '0')}.zvb`);
      assert.equal(g.file, g.name.replace('/', '_'));
      assertSameBytes(bundle.bytes, fs.readFileSync(path.join(work, g.name)), g.name);
      // Opened under the image's own name too: the image listed stays for the next group.
      assert.equal(core.openBytes(g.name, bundle.bytes).error, undefined, g.name);
      assert.match(core.openBytes('sample.img', bundle.bytes).error, /^sample\.img: not a model file/);
    }
  });

  await test('a file of another kind, short or long, is marked as no image', () => {
    const randomBytes = (n) => {
      const random = generator(31);
      return Buffer.from(Array.from({ length: n }, () => random(256)));
    };
    for (const [name, bytes] of [['photo.png', Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex')],
                                 ['big.glb', randomBytes(3 << 20)]]) {
      const listing = core.listImage(name, bytes);
      assert.ok(listing.error.startsWith(`${name}: `), listing.error);
      assert.equal(listing.notImage, true, listing.error);
    }
  });
}

openCore(require(path.resolve(corePath))).then(async (core) => {
  if (part === 'export') await exportTests(core);
  if (part === 'pose') await poseTests(core);
  if (part === 'damaged') await damagedTests(core);
});
