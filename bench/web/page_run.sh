#!/usr/bin/env bash
# The web page against the programs on the load benchmark's large model (20 000 triangles): opening
# it to the first drawn frame, and one tick's pose and upload, each as a ratio to the native load
# and pose pass; and the sizes of what the page downloads. Not a test: a measurement.
# Usage: bench/web/page_run.sh [BUILD_DIR]   (configured with -DZAVEL_WEB=ON -DZAVEL_BENCH=ON,
#        the targets zavel_web and web_bench_native built)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

native=$("$build/bin/web_bench_native" "$work/large.zvm")
page=$(NODE_PATH="$root/work/web-npm/node_modules" node "$root/bench/web/page_bench.js" "$build/web/zavel.html" "$work/large.zvm")
html_bytes=$(wc -c < "$build/web/zavel.html")
gzip_bytes=$(gzip -9 -c "$build/web/zavel.html" | wc -c)
core_bytes=$(wc -c < "$build/web/bin/zavel-core.js")
three_bytes=$(wc -c < "$build/web/three.js")
node -e '
const [native, page] = [JSON.parse(process.argv[1]), JSON.parse(process.argv[2])];
const [html, gz, core, three] = process.argv.slice(3).map(Number);
const kb = (n) => `${Math.round(n / 1024)} KB`;
console.log(`model: ${kb(native.modelBytes)}, ${page.status}`);
console.log(`native: load ${native.loadMs.toFixed(2)} ms, pose ${native.poseMs.toFixed(3)} ms`);
console.log(`page: open to the first drawn frame ${page.openMs.toFixed(1)} ms (the first time ${page.firstOpenMs.toFixed(1)} ms), ` +
            `${(page.openMs / native.loadMs).toFixed(1)} x the native load`);
console.log(`page: the core alone (file read and model load) ${page.coreOpenMs.toFixed(1)} ms, ` +
            `${(page.coreOpenMs / native.loadMs).toFixed(1)} x the native load; the rest is building the meshes, textures and the first draw`);
console.log(`page: one tick (pose and upload) ${page.tickMs.toFixed(2)} ms, ${(page.tickMs / native.poseMs).toFixed(1)} x the native pose`);
console.log(`page: ready ${page.readyMs} ms after loading; downloads one file of ${kb(html)} (${kb(gz)} gzipped): core ${kb(core)}, three.js ${kb(three)}`);
' "$native" "$page" "$html_bytes" "$gzip_bytes" "$core_bytes" "$three_bytes"
