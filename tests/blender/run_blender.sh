#!/bin/sh
# Runs Debian's Blender headless on a test script, with a fresh user folder and the system's Python
# packages: a Python of the user's own (pyenv) on the PATH must not lend Blender its modules.
#   sh run_blender.sh SCRIPT ARGS...
set -eu
script=$1
shift
if ! command -v blender >/dev/null; then
  echo "blender is not installed"
  exit 77
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
for name in $(env | sed -n 's/^\(PYENV[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
PATH=$(printf '%s\n' "$PATH" | tr ':' '\n' | grep -v pyenv | paste -sd: -)
status=0
env HOME="$home" BLENDER_USER_CONFIG="$home/config" BLENDER_USER_SCRIPTS="$home/scripts" \
  PYTHONPATH=/usr/lib/python3/dist-packages TMPDIR="$home" \
  blender -b --factory-startup --python-exit-code 1 --python "$script" -- "$@" || status=$?
exit "$status"
