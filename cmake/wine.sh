#!/bin/sh
# Runs a Windows program under wine, quietly, in a wine setup of the project's own (made at the
# first run), so the user's own wine setup is left alone. ctest runs the Windows build's tests
# through it.
export WINEPREFIX="${ZAVEL_WINEPREFIX:-$HOME/.cache/zavel-wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
exec wine "$@"
