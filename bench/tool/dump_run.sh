#!/usr/bin/env bash
# Times a whole zaveldumper run over a generated archive image of at least 200 MB with 1000
# model groups, and gzip -9 over the same Bundle contents (the uncompressed tar streams).
# Usage: bench/tool/dump_run.sh [BUILD_DIR [WORK_DIR]]   (defaults: build, a fresh temporary dir)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="${2:-$(mktemp -d)}"
groups=1000
entry_bytes=84000

mkdir -p "$work/dump" "$work/gzip"
cd "$work"
"$build/bin/zavelmkimage" image.bin "$groups" "$entry_bytes"
image_bytes=$(stat -c %s image.bin)
if [ "$image_bytes" -lt 200000000 ]; then
  echo "image of $image_bytes bytes is below 200 MB" >&2
  exit 1
fi
cat image.bin > /dev/null  # warm the page cache for both runs

seconds() { date +%s.%N; }
elapsed() { awk -v now="$(seconds)" -v start="$1" 'BEGIN { printf "%.3f", now - start }'; }

cd dump
start=$(seconds)
"$build/bin/zaveldumper" ../image.bin > /dev/null
dump_time=$(elapsed "$start")
bundle_count=$(find . -name '*.zvb' | wc -l)
for f in */*.zvb; do
  mkdir -p "../gzip/$(dirname "$f")"
  gzip -dc "$f" > "../gzip/${f%.zvb}.tar"
done
content_bytes=$(cat ../gzip/*/*.tar | wc -c)

cd ../gzip
start=$(seconds)
gzip -9 -f -- */*.tar
gzip_time=$(elapsed "$start")

printf 'image: %d bytes, %d model groups, %d Bundles, %d bytes of Bundle content\n' \
  "$image_bytes" "$groups" "$bundle_count" "$content_bytes"
printf 'zaveldumper run: %.2f s\n' "$dump_time"
printf 'gzip -9 on the same content: %.2f s\n' "$gzip_time"
awk -v d="$dump_time" -v g="$gzip_time" 'BEGIN { printf "ratio: %.3f (goal <= 1.2)\n", d / g }'
if [ -z "${2:-}" ]; then rm -rf "$work"; fi
