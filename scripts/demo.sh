#!/usr/bin/env bash
# Installs what is needed, builds everything, makes the built-in sample archive image in ./work/
# and runs zaveldumper on it, then lists the Bundles it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${ZAVEL_JOBS:-2}

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

echo "== sample archive image"
mkdir -p work
cd work
../build/bin/zavelsample sample.img

echo "== zaveldumper sample.img"
status=0
../build/bin/zaveldumper sample.img || status=$?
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
