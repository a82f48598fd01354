#!/bin/sh
# Times `zavel gallery` over the whole built-in sample, dumped as a user would: zavelsample, then
# zaveldumper into a scratch folder, then the gallery with each worker count into a fresh folder,
# and a rerun into the same folder right after it (nothing changed: nothing is redrawn), with the
# rerun's time as a share of the first run's (goal: at most 0.1).
#   sh bench/offscreen/gallery_run.sh [BUILD_DIR]
set -eu
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/zavelsample" "$work/sample.img" >/dev/null
mkdir "$work/dump"
(cd "$work/dump" && "$build/bin/zaveldumper" "$work/sample.img" >/dev/null)
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for jobs in 1 2; do
  rm -rf "$work/gallery"
  start=$(date +%s%N)
  env -u DISPLAY "$build/bin/zavel" gallery "$work/dump" "$work/gallery" --jobs "$jobs" >/dev/null
  middle=$(date +%s%N)
  env -u DISPLAY "$build/bin/zavel" gallery "$work/dump" "$work/gallery" --jobs "$jobs" >/dev/null
  end=$(date +%s%N)
  first=$(( (middle - start) / 1000000 ))
  again=$(( (end - middle) / 1000000 ))
  echo "gallery of the sample, $jobs worker(s): $first ms" \
       "($(find "$work/gallery/pictures" -name '*.webp' | wc -l) previews," \
       "$(du -sk "$work/gallery" | cut -f1) KB); unchanged rerun $again ms," \
       "$(awk -v a="$again" -v f="$first" 'BEGIN { printf "%.3f", a / f }') of the first run"
done
