#!/usr/bin/env bash
# The web page against the programs on a made archive image of about 800 MB (zavelmkimage): its
# start-up (ready after load), listing the image, reading one group's Bundle and patching that group
# back, each with its time and peak memory, as ratios to the native programs on the same file. Not a
# test: a measurement. The patch is measured once the page's core has one.
# Usage: bench/web/image_run.sh [--build DIR] [--image FILE] [--benchmark_out=FILE ...]
#   --build DIR   configured with -DZAVEL_WEB=ON -DZAVEL_BENCH=ON, the targets zavel_web, zavel,
#                 zavelmkimage and web_bench_native built (default: build)
#   --image FILE  an image to use instead of the made one (DIR/bench/web-made.img, made once)
# Given --benchmark_out=FILE it also writes the times as a benchmark program's JSON does, so that
# bench/compare.sh compares it as it does the others (build/bin/web_bench runs this script).
set -euo pipefail
root="$(cd "$(dirname "$(readlink -f "$0")")/../.." && pwd)"
[ -n "${ZAVEL_SOURCE_DIR:-}" ] && root="$ZAVEL_SOURCE_DIR"
build="$root/build"
[ -n "${ZAVEL_BUILD_DIR:-}" ] && build="$ZAVEL_BUILD_DIR"
image=""
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --image) image="$(readlink -f "$2")"; shift 2 ;;
    --benchmark_out=*) out="${1#*=}"; shift ;;
    --benchmark_*) shift ;;
    *) echo "image_run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -z "$image" ]; then
  # 6000 groups of five entries of about 48 KB: about 800 MB, made once per build folder.
  image="$build/bench/web-made.img"
  if [ ! -f "$image" ]; then
    mkdir -p "$build/bench"
    "$build/bin/zavelmkimage" "$image" 6000 49152 > /dev/null
  fi
fi
# The first group of the first model folder (pc, folder 28).
folder=28
number=0
group=pc/0000.zvb

native=$("$build/bin/web_bench_native" "$image" "$folder" "$number" "$work/group.zvb")
# The programs as a user runs them: zavel image, and zavel patch of the group with its own Bundle.
timed() {  # prints "SECONDS PEAK_KB" of a command run once
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" > /dev/null 2>&1
  cat "$work/time"
}
read -r image_s image_kb < <(timed "$build/bin/zavel" image "$image")
read -r patch_s patch_kb < <(timed "$build/bin/zavel" patch "$image" "$work/patched.img" --replace "$group=$work/group.zvb" --force)
rm -f "$work/patched.img"
page=$(NODE_PATH="$root/work/web-npm/node_modules" node "$root/bench/web/image_bench.js" "$build/web/zavel.html" "$image" "$folder" "$number")

node - "$native" "$page" "$image_s" "$image_kb" "$patch_s" "$patch_kb" "$(stat -c %s "$image")" "$out" <<'EOF'
const [native, page] = process.argv.slice(2, 4).map((t) => JSON.parse(t));
const [imageS, imageKb, patchS, patchKb, bytes] = process.argv.slice(4, 9).map(Number);
const out = process.argv[9];
const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;
const x = (a, b) => `${(a / b).toFixed(1)} x`;
console.log(`image: ${(bytes / 1e6).toFixed(0)} MB, ${native.groups} groups; page: ${page.list}`);
// The tab's memory beyond what it holds when ready (the page, the core, the drawing's context).
const above = (kb) => Math.max(0, kb - page.readyPeakKb);
console.log(`page start-up: ready ${page.readyMs} ms after load, ${mb(page.readyPeakKb)} peak (what follows is above it)`);
console.log(`list:  page ${page.listMs} ms, ${mb(above(page.listPeakKb))}; zavel image ${(imageS * 1000).toFixed(0)} ms, ` +
            `${mb(imageKb)} (in process ${native.listMs.toFixed(1)} ms, ${mb(native.listPeakKb)}): ` +
            `${x(page.listMs, imageS * 1000)} the time of zavel image`);
console.log(`group: page ${page.groupMs} ms, ${mb(above(page.groupPeakKb))}; in process ${native.groupMs.toFixed(1)} ms, ` +
            `${mb(native.groupPeakKb)}: ${x(Math.max(page.groupMs, 1), native.groupMs)} the time`);
if (page.patchMs !== undefined) {
  console.log(`patch: page ${page.patchMs} ms, ${mb(above(page.patchPeakKb))}; zavel patch ${(patchS * 1000).toFixed(0)} ms, ` +
              `${mb(patchKb)}: ${x(page.patchMs, patchS * 1000)} the time`);
} else {
  console.log(`patch: zavel patch ${(patchS * 1000).toFixed(0)} ms, ${mb(patchKb)} peak; the page's core has no patch yet`);
}
if (out) {
  const entry = (name, ms) => ({ name, run_type: 'iteration', iterations: 1, real_time: ms, cpu_time: ms, time_unit: 'ms' });
  const benchmarks = [entry('BM_PageReady', page.readyMs), entry('BM_PageListImage', page.listMs),
    entry('BM_NativeListImage', imageS * 1000), entry('BM_PageImageGroup', page.groupMs),
    entry('BM_NativeImageGroup', native.groupMs), entry('BM_NativePatch', patchS * 1000)];
  if (page.patchMs !== undefined) benchmarks.push(entry('BM_PagePatch', page.patchMs));
  require('node:fs').writeFileSync(out, JSON.stringify({ context: {}, benchmarks }));
}
EOF
