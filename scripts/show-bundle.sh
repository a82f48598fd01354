#!/usr/bin/env bash
# Opens zavelviewer on a model file or Bundle. With a display the viewer runs until its window is
# closed; without one it runs on a virtual display for a few seconds and its window is saved as a
# PNG screenshot.
#   bash scripts/show-bundle.sh VIEWER FILE [SCREENSHOT.png]
set -euo pipefail
viewer=$1
file=$2
shot=${3:-zavelviewer.png}

if [ -n "${DISPLAY:-}" ]; then
  echo "show-bundle: opening $file in zavelviewer; close its window to go on"
  status=0
  "$viewer" "$file" || status=$?
  [ "$status" -eq 0 ] || echo "show-bundle: zavelviewer exit status $status" >&2
  exit "$status"
fi

# No display: Xvfb with Mesa's software OpenGL. The window has no window manager around it, so it
# is dumped by its title, then turned into a PNG with netpbm.
echo "show-bundle: no display; running zavelviewer on a virtual display for 5 seconds"
export LIBGL_ALWAYS_SOFTWARE=1
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" "$2" &
  pid=$!
  sleep 5
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" || echo "show-bundle: zavelviewer ended early with status $?" >&2
    exit 1
  fi
  xwd -silent -name "ZavelViewer 0.2" | xwdtopnm 2>/dev/null | pnmtopng > "$3"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' show-bundle "$viewer" "$file" "$shot"
echo "show-bundle: screenshot of the viewer saved to $(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"
