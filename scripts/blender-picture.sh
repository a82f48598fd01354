#!/usr/bin/env bash
# Makes the README's picture of a Bundle open in Blender through the add-on: the sample's first
# Bundle ("pc/0000.zvb") at tick 9, saved as docs/images/blender.png. Runs Blender's window on a
# virtual display (Xvfb, Mesa's software OpenGL). ZAVEL_BUILD_DIR picks another build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh --test
jobs=${ZAVEL_JOBS:-2}
build=$root/${ZAVEL_BUILD_DIR:-build}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs" --target zavelsample zaveldumper zavel zavel_blender_addon

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bin/zavelsample" sample.img
"$build/bin/zaveldumper" sample.img > /dev/null
# Blender with the system's Python packages and a user folder of its own; a file given on the
# command line keeps the first-start splash away.
for name in $(env | sed -n 's/^\(PYENV[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
PATH=$(printf '%s\n' "$PATH" | tr ':' '\n' | grep -v pyenv | paste -sd: -)
export HOME=$work BLENDER_USER_CONFIG=$work/config BLENDER_USER_SCRIPTS=$work/scripts
export PYTHONPATH=/usr/lib/python3/dist-packages LIBGL_ALWAYS_SOFTWARE=1
blender -b --factory-startup --python-expr \
  "import bpy; [bpy.data.objects.remove(o) for o in list(bpy.data.objects)]; bpy.ops.wm.save_as_mainfile(filepath='$work/empty.blend')" > /dev/null
mkdir -p "$root/docs/images"
xvfb-run -a -s "-screen 0 1280x800x24" blender --factory-startup "$work/empty.blend" \
  --python "$root/blender/tools/picture.py" -- "$build/zavel_blender.zip" "$build/bin/zavel" pc/0000.zvb shot.png > blender.log 2>&1 ||
  { cat blender.log >&2; exit 1; }
# 256 colours keep the picture small.
pngtopnm shot.png | pnmquant 256 2> /dev/null | pnmtopng -compression 9 > "$root/docs/images/blender.png"
echo "blender-picture: docs/images/blender.png"
