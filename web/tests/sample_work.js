// What the core's node tests share: the sample image and its Bundles, made and dumped by the native
// programs in a folder of the test's own that goes when the test ends, and a byte comparison.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// The folder and the Bundles' names in it (pc/0000.zvb, ...); exits when the core is not built.
function sampleWork(prefix, corePath, zavel, dumper) {
  if (!fs.existsSync(corePath)) {
    console.error(`${corePath} is missing: build the target zavel_web first`);
    process.exit(1);
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
  execFileSync(zavel, ['sample', 'sample.img'], { cwd: work, stdio: 'ignore' });
  execFileSync(dumper, ['sample.img'], { cwd: work, stdio: 'ignore' });
  const bundles = ['pc', 'mon', 'npc', 'sum', 'wep', 'obj']
    .flatMap((dir) => fs.readdirSync(path.join(work, dir)).sort().map((f) => `${dir}/${f}`));
  return { work, bundles };
}

// Two byte strings equal, or a failure that says where they first differ.
function assertSameBytes(actual, expected, what) {
  if (Buffer.compare(Buffer.from(actual), expected) === 0) return;
  const n = Math.min(actual.length, expected.length);
  let at = 0;
  while (at < n && actual[at] === expected[at]) ++at;
  assert.fail(`${what}: ${actual.length} bytes against ${expected.length}, first difference at ${at}`);
}

module.exports = { sampleWork, assertSameBytes };
