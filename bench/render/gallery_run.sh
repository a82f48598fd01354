#!/bin/sh
# Times `zavel gallery` over the whole built-in sample, dumped as a user would: zavelsample, then
# zaveldumper into a scratch folder, then the gallery with each worker count.
#   sh bench/render/gallery_run.sh [BUILD_DIR]
set -eu
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/zavelsample" "$work/sample.img" >/dev/null
mkdir "$work/dump"
(cd "$work/dump" && "$build/bin/zaveldumper" "$work/sample.img" >/dev/null)
for jobs in 1 2; do
  rm -rf "$work/gallery"
  start=$(date +%s%N)
  env -u DISPLAY "$build/bin/zavel" gallery "$work/dump" "$work/gallery" --jobs "$jobs"
  end=$(date +%s%N)
  echo "gallery of the sample, $jobs worker(s): $(( (end - start) / 1000000 )) ms" \
       "($(find "$work/gallery/pictures" -name '*.webp' | wc -l) previews," \
       "$(du -sk "$work/gallery" | cut -f1) KB)"
done
