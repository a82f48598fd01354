#!/usr/bin/env bash
# Installs what is needed, builds everything, makes a small generated archive image in ./work/
# and runs zaveldumper on it, then lists the Bundles it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${ZAVEL_JOBS:-2}

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

echo "== demo archive image"
mkdir -p work
cd work
../build/bin/zavelmkimage demo-image.bin

echo "== zaveldumper demo-image.bin"
status=0
../build/bin/zaveldumper demo-image.bin || status=$?
echo "zaveldumper exit status: $status"

echo "== Bundles written"
for dir in pc mon npc sum wep obj; do
  for bundle in "$dir"/*.zvb; do
    [ -e "$bundle" ] || continue
    echo "$bundle:"
    tar -tzvf "$bundle" | sed 's/^/    /'
  done
done
exit "$status"
