#!/usr/bin/env bash
# Makes the viewer's screenshots of the README and docs/: zavelviewer on the sample's first Bundle ("pc/0000.zvb", a
# humanoid), textured in its rest pose, with its bones while it walks, and in the skinning
# display; and the whole window browsing on to the next Bundle, its walk stepped to a tick and
# the model fitted. zavelshots saves them into docs/images/. Runs on a virtual display when there
# is none. Also the page of `zavel gallery` over the dumped sample (drawn with no display) as
# headless Chromium shows it from the file system, docs/images/gallery.png.
# ZAVEL_BUILD_DIR picks another build directory than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh --test  # headless Chromium for the gallery picture
jobs=${ZAVEL_JOBS:-2}
build=$root/${ZAVEL_BUILD_DIR:-build}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs" --target zavelsample zaveldumper zavelshots zavel

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/sample"
cd "$work/sample"
"$build/bin/zavelsample" ../sample.img
"$build/bin/zaveldumper" ../sample.img > /dev/null
mkdir -p "$root/docs/images"
sh "$root/tests/support/with_display.sh" "$build/bin/zavelshots" pc/0000.zvb "$root/docs/images"

cd "$work"
env -u DISPLAY "$build/bin/zavel" gallery sample gallery
chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/browser" --hide-scrollbars \
  --window-size=1240,980 --virtual-time-budget=5000 --screenshot="$root/docs/images/gallery.png" \
  "file://$work/gallery/index.html" 2>/dev/null
