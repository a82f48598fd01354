#!/usr/bin/env bash
# Installs what is needed, builds every program and the Blender add-on's zip the README names, makes
# the built-in sample archive image in ./work/ and runs zaveldumper on it, lists the Bundles it wrote
# and shows the first whose model loads in zavelviewer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${ZAVEL_JOBS:-2}

echo "== build"
# A build folder the test command configured keeps its tests: the demo builds only the programs in it.
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVEL_TESTS=OFF -DZAVEL_BENCH=OFF
fi
cmake --build build -j "$jobs" --target zaveldumper zavelviewer zavel zavelsample zavelmkimage zavelshots \
  zavel_blender_addon
echo "programs in build/bin/, the Blender add-on in build/zavel_blender.zip"

echo "== sample archive image"
mkdir -p work
cd work
# --force: the sample of an earlier run is replaced (an image already there is otherwise refused).
../build/bin/zavelsample --force sample.img

echo "== zaveldumper sample.img"
status=0
../build/bin/zaveldumper sample.img || status=$?
echo "zaveldumper exit status: $status"

# zavel info lists every member of a Bundle's tar stream (as tar -t would) and says which one the
# viewer reads; tar itself would note the lone zero block that ends a Bundle lacking a member.
echo "== Bundles written, with their members"
for dir in pc mon npc sum wep obj; do
  for bundle in "$dir"/*.zvb; do
    [ -e "$bundle" ] || continue
    echo "$bundle:"
    if summary=$(../build/bin/zavel info "$bundle" 2>&1); then
      printf '%s\n' "$summary" | awk '/^members:/ { on = 1; next } on && /^  / { print "    " substr($0, 3); next } { on = 0 }'
    else
      echo "    $summary"
    fi
  done
done

echo "== zavelviewer on the first Bundle whose model loads"
shown=""
for bundle in pc/*.zvb mon/*.zvb npc/*.zvb sum/*.zvb wep/*.zvb obj/*.zvb; do
  [ -e "$bundle" ] || continue
  if ../build/bin/zavel info "$bundle" > /dev/null 2>&1; then
    shown=$bundle
    break
  fi
done
if [ -n "$shown" ]; then
  # With a display the viewer opens until its window is closed; without one it runs on a virtual
  # display for a few seconds and leaves a screenshot in work/zavelviewer.png.
  bash ../scripts/show-bundle.sh ../build/bin/zavelviewer "$shown" "$PWD/zavelviewer.png" || status=1
else
  echo "no Bundle holds a model that loads; nothing to show"
fi
if [ -n "$shown" ] && [ -z "${DISPLAY:-}" ]; then
  # Headless: zavelshots drives a viewer window on a virtual display, chooses an animation and saves
  # the rest pose, the animation with bones on and the skinning display.
  echo "== zavelshots $shown: rest pose, an animation with bones, skinning display"
  if sh ../tests/support/with_display.sh ../build/bin/zavelshots "$shown" "$PWD/screenshots"; then
    echo "screenshots saved in $PWD/screenshots"
  else
    status=1
  fi
fi
exit "$status"
