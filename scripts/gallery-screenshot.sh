#!/usr/bin/env bash
# Makes the README's gallery picture: the sample dumped into a folder "sample", `zavel gallery` over
# it with no display, and the page as headless Chromium shows it from the file system, saved as
# docs/images/gallery.png. ZAVEL_BUILD_DIR picks another build directory than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh
jobs=${ZAVEL_JOBS:-2}
build=$root/${ZAVEL_BUILD_DIR:-build}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs" --target zavelsample zaveldumper zavel

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bin/zavelsample" sample.img
mkdir sample
(cd sample && "$build/bin/zaveldumper" ../sample.img > /dev/null)
env -u DISPLAY "$build/bin/zavel" gallery sample gallery
mkdir -p "$root/docs/images"
chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/browser" --hide-scrollbars \
  --window-size=1240,980 --virtual-time-budget=5000 --screenshot="$root/docs/images/gallery.png" \
  "file://$work/gallery/index.html" 2>/dev/null
echo "docs/images/gallery.png"
