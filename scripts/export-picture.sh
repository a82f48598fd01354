#!/usr/bin/env bash
# Makes the README's picture of an export: the sample's first Bundle ("pc/0000.zvb") exported by
# `zavel export` and shown by F3D, another program from Debian, saved as
# docs/images/export-f3d.png. Runs F3D on a virtual display (Xvfb, Mesa's software OpenGL).
# ZAVEL_BUILD_DIR picks another build directory than build/.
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
"$build/bin/zaveldumper" sample.img > /dev/null
"$build/bin/zavel" export pc/0000.zvb hero.glb
mkdir -p "$root/docs/images"
LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
  f3d --output="$root/docs/images/export-f3d.png" --resolution=640,480 --grid \
  --camera-azimuth-angle=30 --camera-elevation-angle=15 hero.glb
echo "export-picture: docs/images/export-f3d.png"
