// The page's way back in node, held to the native commands on the built-in sample:
//   import   every sample export imported as `zavel import` imports it (with its Bundle as the
//            base, without one, edited by a script, --quantize, --strips, as a model file, as a
//            .gltf with its separate files, Blender's save when Blender is there): the same bytes,
//            notes and summary; refusals as the command's line
//   compare  `zavel compare --json` of edits and of different models: the same JSON
//   patch    the sample image patched with an edited Bundle, and grown by a larger one: the same
//            bytes and lines as `zavel patch`; refusals as its line
//   node way_back_test.js PART CORE.js ZAVEL ZAVELDUMPER [BLENDER_RESAVE.py]
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const { openCore } = require('../core_session.js');
const { sampleWork, assertSameBytes } = require('./sample_work.js');
const { readGlb, writeGlb, accessorFloat, withVertexMoved } = require('./glb_edit.js');

const args = process.argv.slice(2);
const [part, corePath, zavel, dumper, resaveScript] = args.map((a, i) => (i === 0 ? a : path.resolve(a)));
if (!['import', 'compare', 'patch'].includes(part) || !dumper) {
  console.error('usage: node way_back_test.js import|compare|patch CORE.js ZAVEL ZAVELDUMPER [BLENDER_RESAVE.py]');
  process.exit(2);
}
// The sample image and its Bundles, dumped by the native dumper.
const { work, bundles } = sampleWork('zavel-web-way-back-', corePath, zavel, dumper);
const glbOf = (bundle) => bundle.replace(/\.zvb$/, '.glb');
for (const bundle of bundles) execFileSync(zavel, ['export', bundle, glbOf(bundle)], { cwd: work, stdio: 'ignore' });

const read = (name) => fs.readFileSync(path.join(work, name));
const file = (name) => ({ name, bytes: read(name) });

// A native command in the work folder: its status, standard output and standard error.
function run(...words) {
  const r = spawnSync(zavel, words, { cwd: work, encoding: 'utf8', maxBuffer: 1 << 30 });
  return { status: r.status, out: r.stdout, err: r.stderr };
}
const lines = (text) => text.split('\n').filter((l) => l !== '');

// The script's edits of an export: a vertex moved by a unit, or a key of the first clip raised.
function moveVertex(bundle, out) {
  fs.writeFileSync(path.join(work, out), withVertexMoved(read(glbOf(bundle))));
}
function turnKey(bundle, out) {
  const glb = readGlb(read(glbOf(bundle)));
  const clip = (glb.json.animations ?? [])[0];
  const channel = clip?.channels.find((c) => c.target.path === 'rotation');
  if (channel === undefined) return false;
  const output = clip.samplers[channel.sampler].output;
  // The key's quaternion turned a little and normalised again.
  const at = accessorFloat(glb, output, Math.min(2, glb.json.accessors[output].count - 1), 0);
  const q = [0, 1, 2, 3].map((k) => glb.bin.readFloatLE(at + 4 * k) + (k === 0 ? 0.2 : 0));
  const norm = Math.hypot(...q);
  q.forEach((v, k) => glb.bin.writeFloatLE(v / norm, at + 4 * k));
  fs.writeFileSync(path.join(work, out), writeGlb(glb));
  return true;
}

// `zavel import IN OUT OPTIONS` natively and in the core: the same bytes and lines, or the same refusal.
function assertImportsAlike(core, inName, out, { base = null, options = {}, files = [] } = {}) {
  const words = ['import', inName, `native-${out}`];
  if (base) words.push('--base', base);
  if (options.newSkeleton) words.push('--new-skeleton');
  if (options.quantize) words.push('--quantize');
  if (options.strips) words.push('--strips');
  if (options.scale) words.push('--scale', String(options.scale));
  const native = run(...words);
  const mine = core.importGltf(file(inName), out, base ? file(base) : null, options, files.map(file));
  const what = words.join(' ');
  if (native.status !== 0) {
    assert.deepEqual([mine.error], lines(native.err), what);
    return mine;
  }
  assert.equal(mine.error, undefined, what);
  assert.deepEqual(mine.notes, lines(native.err), what);
  assert.equal(mine.summary, lines(native.out)[0].replace(`native-${out}`, out), what);
  assertSameBytes(mine.bytes, read(`native-${out}`), what);
  fs.writeFileSync(path.join(work, out), mine.bytes);
  return mine;
}

async function importTests(core) {
  await test('every sample export imports as zavel import imports it: on its base, without one, edited', () => {
    assert.equal(bundles.length, 13);
    for (const bundle of bundles) {
      const glb = glbOf(bundle);
      const unedited = assertImportsAlike(core, glb, 'same.zvb', { base: bundle });
      assert.deepEqual(unedited.fromBase, [true, true, true, true, true], bundle);
      assertImportsAlike(core, glb, 'plain.zvb');
      moveVertex(bundle, 'moved.glb');
      assertImportsAlike(core, 'moved.glb', 'moved.zvb', { base: bundle });
      if (turnKey(bundle, 'turned.glb')) assertImportsAlike(core, 'turned.glb', 'turned.zvb', { base: bundle });
    }
  });

  await test('the options: --quantize, --strips, --scale, --new-skeleton, a model file alone', () => {
    for (const bundle of ['pc/0000.zvb', 'mon/0000.zvb', 'wep/0001.zvb']) {
      const glb = glbOf(bundle);
      assertImportsAlike(core, glb, 'quantized.zvb', { options: { quantize: true } });
      assertImportsAlike(core, glb, 'strips.zvb', { base: bundle, options: { strips: true } });
      assertImportsAlike(core, glb, 'strips.zvb', { options: { strips: true, scale: 5000 } });
      assertImportsAlike(core, glb, 'skeleton.zvb', { base: bundle, options: { newSkeleton: true } });
      const model = assertImportsAlike(core, glb, 'model.zvm', { base: bundle });
      if (bundle === 'pc/0000.zvb') {
        assert.ok(model.notes.some((n) => n.endsWith('4 animation sets left out: a model file holds no sets (write a .zvb)')));
      }
    }
  });

  await test('a .gltf with its separate files imports as the command imports it, and without them is refused alike', () => {
    const glb = readGlb(read(glbOf('pc/0000.zvb')));
    glb.json.buffers = [{ byteLength: glb.bin.length, uri: 'apart.bin' }];
    fs.writeFileSync(path.join(work, 'apart.gltf'), JSON.stringify(glb.json));
    fs.writeFileSync(path.join(work, 'apart.bin'), glb.bin);
    assertImportsAlike(core, 'apart.gltf', 'apart.zvb', { base: 'pc/0000.zvb', files: ['apart.bin'] });
    fs.renameSync(path.join(work, 'apart.bin'), path.join(work, 'elsewhere.bin'));
    const refused = assertImportsAlike(core, 'apart.gltf', 'apart.zvb');
    assert.match(refused.error, /^zavel import: apart\.gltf: /);
  });

  await test('refusals come back as the command\'s line', () => {
    fs.writeFileSync(path.join(work, 'cut.glb'), read(glbOf('pc/0000.zvb')).subarray(0, 400));
    assert.ok(assertImportsAlike(core, 'cut.glb', 'cut.zvb').error);
    // Another model's Bundle as the base.
    assert.ok(assertImportsAlike(core, glbOf('pc/0000.zvb'), 'wrong.zvb', { base: 'wep/0001.zvb' }).error);
    fs.writeFileSync(path.join(work, 'empty.zvb'), Buffer.alloc(0));
    assert.ok(assertImportsAlike(core, glbOf('pc/0000.zvb'), 'wrong.zvb', { base: 'empty.zvb' }).error);
  });

  await test('Blender\'s save of an export imports as the command imports it', { skip: !resaveScript || spawnSync('sh', ['-c', 'command -v blender']).status !== 0 }, () => {
    const saved = ['pc/0000.zvb', 'wep/0001.zvb'].map((b) => [b, glbOf(b).replace('/', '-').replace('.glb', '.blender.glb')]);
    // Blender's Python finds Debian's numpy only outside pyenv.
    const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('PYENV')));
    env.PATH = env.PATH.split(':').filter((p) => !p.includes('pyenv')).join(':');
    env.PYTHONPATH = '/usr/lib/python3/dist-packages';
    execFileSync('blender', ['-b', '--factory-startup', '--python', resaveScript, '--',
      ...saved.flatMap(([b, out]) => [glbOf(b), out])], { cwd: work, env, stdio: 'ignore' });
    for (const [bundle, out] of saved) {
      assertImportsAlike(core, out, 'blender.zvb', { base: bundle });
      assertImportsAlike(core, out, 'blender.zvb');
    }
  });
}

// `zavel compare A B --json` natively and in the core.
function assertComparesAlike(core, a, b) {
  const native = run('compare', a, b, '--json');
  const mine = core.compare(file(a), file(b));
  if (native.out === '') {
    // A usage error's line, without the usage after it.
    assert.deepEqual([mine.error], lines(native.err).slice(0, 1), `${a} ${b}`);
  } else {
    assert.deepEqual(mine, JSON.parse(native.out), `${a} ${b}`);
  }
  return mine;
}

async function compareTests(core) {
  await test('compare finds what zavel compare --json finds, in the same doubles', () => {
    let differences = 0;
    for (const bundle of bundles) {
      moveVertex(bundle, 'moved.glb');
      execFileSync(zavel, ['import', 'moved.glb', 'moved.zvb', '--base', bundle], { cwd: work, stdio: 'ignore' });
      differences += assertComparesAlike(core, bundle, 'moved.zvb').differences.length;
      if (turnKey(bundle, 'turned.glb')) {
        execFileSync(zavel, ['import', 'turned.glb', 'turned.zvb', '--base', bundle], { cwd: work, stdio: 'ignore' });
        differences += assertComparesAlike(core, bundle, 'turned.zvb').differences.length;
      }
    }
    // Different models side by side: every kind of difference, many distances and angles.
    for (let i = 0; i + 1 < bundles.length; ++i) differences += assertComparesAlike(core, bundles[i], bundles[i + 1]).differences.length;
    assert.ok(differences > 100, `${differences} differences`);
  });

  await test('a finding names what the page marks: the vertex, triangle or bone', () => {
    execFileSync(zavel, ['import', glbOf('pc/0000.zvb'), 'plain.zvb'], { cwd: work, stdio: 'ignore' });
    const found = assertComparesAlike(core, 'pc/0000.zvb', 'mon/0000.zvb').differences;
    for (const d of found) {
      if (d.kind === 'vertex' || d.kind === 'pose') assert.ok(Number.isInteger(d.mesh) && Number.isInteger(d.vertex), d.text);
      if (d.kind === 'triangle') assert.ok(Number.isInteger(d.mesh) && Number.isInteger(d.triangle) && d.side, d.text);
      if (d.kind === 'bone' && d.channel) assert.ok(Number.isInteger(d.bone), d.text);
    }
  });

  await test('a file compare cannot read is refused with the command\'s line', () => {
    fs.writeFileSync(path.join(work, 'empty.zvb'), Buffer.alloc(0));
    assert.ok(assertComparesAlike(core, 'pc/0000.zvb', 'empty.zvb').error);
    assert.ok(assertComparesAlike(core, 'pc/0000.zvb', 'sample.img').error);
  });
}

// `zavel patch sample.img OUT --replace ...` natively and in the core.
function assertPatchesAlike(core, replacements, options = {}) {
  const words = ['patch', 'sample.img', 'native.img', ...replacements.flatMap(([g, b]) => ['--replace', `${g}=${b}`])];
  if (options.grow) words.push('--grow');
  fs.rmSync(path.join(work, 'native.img'), { force: true });
  const native = run(...words);
  const mine = core.patch(file('sample.img'), replacements.map(([group, name]) => ({ group, ...file(name) })), options,
    'native.img');
  const what = words.join(' ');
  if (native.status !== 0) {
    assert.deepEqual([mine.error], lines(native.err), what);
    return mine;
  }
  assert.equal(mine.error, undefined, what);
  assert.deepEqual(mine.lines, lines(native.out), what);
  assertSameBytes(mine.bytes, read('native.img'), what);
  return mine;
}

async function patchTests(core) {
  await test('an edited Bundle patches the sample image as zavel patch patches it', () => {
    moveVertex('pc/0000.zvb', 'moved.glb');
    execFileSync(zavel, ['import', 'moved.glb', 'moved.zvb', '--base', 'pc/0000.zvb'], { cwd: work, stdio: 'ignore' });
    assertPatchesAlike(core, [['pc/0000.zvb', 'moved.zvb']]);
    // Two groups at once, one of them named by a dump path.
    assertPatchesAlike(core, [['pc/0000.zvb', 'moved.zvb'], ['sample/wep/0001.zvb', 'wep/0001.zvb']]);
  });

  await test('a member that does not fit is refused with --grow offered, and grows the image as --grow does', () => {
    const sizes = bundles.map((b) => [b, read(b).length]).sort((x, y) => x[1] - y[1]);
    const [small] = sizes[0];
    const [large] = sizes[sizes.length - 1];
    const refused = assertPatchesAlike(core, [[small, large]]);
    assert.ok(refused.error, 'the larger Bundle fits');
    assert.equal(refused.grow, true);
    const grown = assertPatchesAlike(core, [[small, large]], { grow: true });
    assert.ok(grown.bytes.length > read('sample.img').length);
  });

  await test('refusals come back as the command\'s line', () => {
    assert.equal(assertPatchesAlike(core, [['pc/9999.zvb', 'pc/0000.zvb']]).grow, false);
    fs.writeFileSync(path.join(work, 'empty.zvb'), Buffer.alloc(0));
    assert.ok(assertPatchesAlike(core, [['pc/0000.zvb', 'empty.zvb']]).error);
  });
}

openCore(require(path.resolve(corePath))).then(async (core) => {
  if (part === 'import') await importTests(core);
  if (part === 'compare') await compareTests(core);
  if (part === 'patch') await patchTests(core);
});
