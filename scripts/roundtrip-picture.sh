#!/usr/bin/env bash
# Makes the picture of the round trip in docs/zavel-import.md: the sample's first Bundle ("pc/0000.zvb")
# exported as a .gltf, edited by a script as a modder would in an editor (bone 4, the head, scaled
# 1.6 times at rest), imported back with --base, and shown by zavelviewer in its rest pose,
# saved as docs/images/roundtrip.png. Also prints what `zavel compare` says of the edit. Runs the
# viewer on a virtual display when there is none. ZAVEL_BUILD_DIR picks another build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${ZAVEL_JOBS:-2}
build=$root/${ZAVEL_BUILD_DIR:-build}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs" --target zavelsample zaveldumper zavel zavelshots

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bin/zavelsample" sample.img > /dev/null
"$build/bin/zaveldumper" sample.img > /dev/null
"$build/bin/zavel" export pc/0000.zvb walker.gltf > /dev/null
python3 - walker.gltf <<'PY'
import json, sys
path = sys.argv[1]
with open(path) as f:
    doc = json.load(f)
# Each bone has a placing node (its rest translation and scale) above the node that turns.
place = next(n for n in doc["nodes"] if n.get("name") == "bone 4 place")
place["scale"] = [1.6, 1.6, 1.6]
with open(path, "w") as f:
    json.dump(doc, f)
PY
"$build/bin/zavel" import walker.gltf walker.zvb --base pc/0000.zvb
"$build/bin/zavel" compare pc/0000.zvb walker.zvb || true
mkdir -p "$root/docs/images"
sh "$root/tests/support/with_display.sh" "$build/bin/zavelshots" --rest walker.zvb "$root/docs/images/roundtrip.png"
