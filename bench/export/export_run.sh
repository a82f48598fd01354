#!/usr/bin/env bash
# Times `zavel export DIR OUTDIR` over every Bundle of the built-in sample (the dumper's six
# folders), the best of five runs, with the CPU time it took: above the wall time when both
# cores work. Goal: the whole sample in under 2 s.
# Usage: bench/export/export_run.sh [BUILD_DIR [WORK_DIR]]   (defaults: build, a fresh temporary dir)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="${2:-$(mktemp -d)}"
runs=5

mkdir -p "$work/dump"
cd "$work"
rm -f sample.img  # an image is never written over; the folder may be a rerun's
"$build/bin/zavelsample" sample.img > /dev/null
(cd dump && "$build/bin/zaveldumper" ../sample.img > /dev/null)
bundle_count=$(find dump -name '*.zvb' | wc -l)

best=""
TIMEFORMAT='%R %U %S'  # bash's time: wall, user and system seconds
for run in $(seq "$runs"); do
  rm -rf glb
  { time "$build/bin/zavel" export dump glb 2> /dev/null; } 2> times.txt
  read -r wall user system < times.txt
  if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
    best=$wall
    cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
  fi
done
glb_bytes=$(cat glb/*/*.glb | wc -c)

printf 'sample: %d Bundles, exported to %d bytes of GLB\n' "$bundle_count" "$glb_bytes"
printf 'zavel export, best of %d runs: %.2f s wall, %.2f s CPU (%d cores)\n' "$runs" "$best" "$cpu" "$(nproc)"
awk -v w="$best" 'BEGIN { printf "goal: under 2 s: %s\n", (w < 2 ? "met" : "not met") }'
if [ -z "${2:-}" ]; then rm -rf "$work"; fi
