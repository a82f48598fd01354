#!/bin/sh
# Runs a GUI test in a real window: on the display there is, or else on a virtual one. Mesa's
# software OpenGL either way, so pixels read back are the same on every machine.
export LIBGL_ALWAYS_SOFTWARE=1
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
