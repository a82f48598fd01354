#!/usr/bin/env bash
# Times whole zaveldumper runs over a generated archive image of at least 200 MB with 1000 model
# groups: with one worker per core, with one worker, and gzip -9 over the same Bundle contents
# (the uncompressed tar streams), one after the other in the same run, so that the three figures
# meet the same machine load. The two dumps must be the same files.
# Usage: bench/dump/dump_run.sh [BUILD_DIR [WORK_DIR]]   (defaults: build, a fresh temporary dir)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="${2:-$(mktemp -d)}"
groups=1000
entry_bytes=84000

mkdir -p "$work/dump" "$work/dump1" "$work/gzip"
cd "$work"
rm -f image.bin  # an image is never written over; the folder may be a rerun's
"$build/bin/zavelmkimage" image.bin "$groups" "$entry_bytes"
image_bytes=$(stat -c %s image.bin)
if [ "$image_bytes" -lt 200000000 ]; then
  echo "image of $image_bytes bytes is below 200 MB" >&2
  exit 1
fi
cat image.bin > /dev/null  # warm the page cache for every run

# "WALL CPU": the wall time and the processor time (user and system, all threads) of a command.
TIMEFORMAT='%R %U %S'
timed() {
  local times
  times=$( { time "$@" > /dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' <<< "$times"
}
load_before=$(cut -d' ' -f1 /proc/loadavg)

workers=$(nproc)
cd "$work/dump"
read -r dump_time dump_cpu < <(timed env ZAVEL_DUMP_WORKERS="$workers" "$build/bin/zaveldumper" ../image.bin)
cd "$work/dump1"
read -r dump1_time dump1_cpu < <(timed env ZAVEL_DUMP_WORKERS=1 "$build/bin/zaveldumper" ../image.bin)
if ! diff -r -q "$work/dump" "$work/dump1" > /dev/null; then
  echo "the runs with $workers workers and with one wrote different files" >&2
  exit 1
fi

cd "$work/dump"
bundle_count=$(find . -name '*.zvb' | wc -l)
for f in */*.zvb; do
  mkdir -p "../gzip/$(dirname "$f")"
  gzip -dc "$f" > "../gzip/${f%.zvb}.tar"
done
content_bytes=$(cat ../gzip/*/*.tar | wc -c)

cd ../gzip
read -r gzip_time gzip_cpu < <(timed bash -c 'gzip -9 -f -- */*.tar')
load_after=$(cut -d' ' -f1 /proc/loadavg)

printf 'image: %d bytes, %d model groups, %d Bundles, %d bytes of Bundle content\n' \
  "$image_bytes" "$groups" "$bundle_count" "$content_bytes"
printf 'load average: %s before, %s after (%d cores)\n' "$load_before" "$load_after" "$(nproc)"
printf 'zaveldumper, %d workers: %.2f s (%.2f s of processor time)\n' "$workers" "$dump_time" "$dump_cpu"
printf 'zaveldumper, 1 worker: %.2f s (%.2f s)\n' "$dump1_time" "$dump1_cpu"
printf 'gzip -9 on the same content: %.2f s (%.2f s)\n' "$gzip_time" "$gzip_cpu"
awk -v d="$dump_time" -v o="$dump1_time" -v g="$gzip_time" -v w="$workers" 'BEGIN {
  printf "ratio to gzip -9: %.3f with %d workers (goal <= 0.35), %.3f with 1\n", d / g, w, o / g
  printf "%d workers against 1: %.2f times as fast\n", w, o / d
}'
if [ -z "${2:-}" ]; then rm -rf "$work"; fi
