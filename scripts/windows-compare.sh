#!/usr/bin/env bash
# Runs a fixed list of commands with the Linux programs and with the Windows ones (under wine),
# each side in a folder of its own, and holds every file written, every standard output and every
# exit status of the one side to the other's, byte for byte:
#   bash scripts/windows-compare.sh LINUX_BIN WINDOWS_BIN WORK_DIR
# The list: the sample image, its dump, each Bundle's info --json, export (GLB, and as glTF with
# its files), import with and without --base, the image's listing, a patch into a new image, a
# grown one and one in place, and the export of the whole dump folder.
set -euo pipefail
linux_bin=$(cd "$1" && pwd)
windows_bin=$(cd "$2" && pwd)
work=$3
wine=$(cd "$(dirname "$0")/../cmake" && pwd)/wine.sh

rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"

# run SIDE NAME PROGRAM ARGS...: the program's standard output into NAME.out, its status into the
# side's status list.
run() {
  local side=$1 name=$2 program=$3 status=0
  shift 3
  if [ "$side" = windows ]; then
    (cd "$work/$side" && "$wine" "$windows_bin/$program.exe" "$@" > "out/$name.out" 2> "out/$name.err") || status=$?
  else
    (cd "$work/$side" && "$linux_bin/$program" "$@" > "out/$name.out" 2> "out/$name.err") || status=$?
  fi
  echo "$name $status" >> "$work/$side/out/status"
}

for side in linux windows; do
  mkdir -p "$work/$side/out" "$work/$side/glb" "$work/$side/gltf" "$work/$side/import"
  run $side sample zavelsample sample.img
  run $side dump zaveldumper --output-dir dump sample.img
  run $side image zavel image sample.img --json
  bundles=$(cd "$work/linux/dump" && find . -name '*.zvb' | sort)
  for b in $bundles; do
    b=${b#./}
    n=${b//\//-}
    n=${n%.zvb}
    run $side "info-$n" zavel info --json "dump/$b"
    run $side "export-$n" zavel export --json "dump/$b" "glb/$n.glb"
    run $side "gltf-$n" zavel export "dump/$b" "gltf/$n.gltf"
    run $side "import-$n" zavel import "glb/$n.glb" "import/$n.zvb"
    run $side "import-base-$n" zavel import --base "dump/$b" "glb/$n.glb" "import/$n-base.zvb"
  done
  first=$(echo "$bundles" | head -n 1)
  first=${first#./}
  n=${first//\//-}
  n=${n%.zvb}
  run $side patch zavel patch sample.img patched.img --replace "$first=import/$n.zvb"
  run $side patch-grow zavel patch sample.img grown.img --grow --replace "$first=import/$n.zvb"
  cp "$work/$side/sample.img" "$work/$side/in-place.img"
  run $side patch-in-place zavel patch in-place.img --in-place --grow --replace "$first=import/$n.zvb"
  run $side export-folder zavel export dump folder
  # What the runs wrote to standard error is compared apart: wine may add lines of its own.
  mkdir -p "$work/$side-err"
  mv "$work/$side"/out/*.err "$work/$side-err/"
done

if diff -r "$work/linux" "$work/windows" > "$work/differences"; then
  echo "windows-compare: $(find "$work/linux" -type f | wc -l) files the same on Linux and on Windows"
else
  echo "windows-compare: the Windows programs wrote other bytes:" >&2
  head -n 40 "$work/differences" >&2
  exit 1
fi
