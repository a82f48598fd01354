#!/bin/sh
# `cmake --install` into a fresh temporary prefix: it must hold every program, which runs from
# there, a man page for each that formats without a warning, and for the viewer its desktop entry
# (valid by desktop-file-validate) and its icon.
#   sh install_test.sh CMAKE BUILD_DIR VERSION gui|nogui
set -eu
cmake=$1
build=$2
version=$3
gui=$4

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() {
  echo "install test: $*" >&2
  failed=1
}

"$cmake" --install "$build" --prefix "$prefix" > "$prefix/.install.log" 2>&1 || {
  cat "$prefix/.install.log" >&2
  fail "cmake --install failed"
  exit 1
}

programs="zaveldumper zavel zavelsample zavelmkimage"
[ "$gui" = gui ] && programs="$programs zavelviewer"
for program in $programs; do
  binary=$prefix/bin/$program
  if [ ! -x "$binary" ]; then
    fail "no program $binary"
    continue
  fi
  said=$("$binary" --version) || fail "$binary --version failed"
  [ "$said" = "$program $version" ] || fail "$binary --version says '$said'"
  page=$prefix/share/man/man1/$program.1
  if [ ! -f "$page" ]; then
    fail "no man page $page"
    continue
  fi
  grep -q "^\.TH $(echo "$program" | tr a-z A-Z) 1" "$page" || fail "$page has no title line"
  grep -q "^\.SH SYNOPSIS" "$page" || fail "$page has no synopsis"
  # The description is the text between its heading and the next one, past the no-fill marks.
  described=$(sed -n '/^\.SH DESCRIPTION/,/^\.SH /p' "$page" | grep -v '^\.\(SH\|nf\|fi\)' | grep -c '[a-z]' || true)
  [ "$described" -gt 0 ] || fail "$page has an empty DESCRIPTION"
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff cannot format $page"
  [ -z "$warnings" ] || fail "groff warns on $page: $warnings"
done

addon=$prefix/share/zavel/zavel_blender.zip
if [ -f "$addon" ]; then
  python3 -m zipfile -l "$addon" | grep -q '^zavel_blender/__init__.py ' || fail "$addon holds no zavel_blender/__init__.py"
else
  fail "no Blender add-on $addon"
fi

grep -q "GNU GENERAL PUBLIC LICENSE" "$prefix/share/doc/zavel/LICENSE" 2>/dev/null || fail "no licence in share/doc/zavel"

if [ "$gui" = gui ]; then
  desktop=$prefix/share/applications/zavelviewer.desktop
  icon=$prefix/share/icons/hicolor/scalable/apps/zavelviewer.svg
  if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" || fail "$desktop is not a valid desktop entry"
    grep -q '^Exec=zavelviewer ' "$desktop" || fail "$desktop does not start zavelviewer"
    grep -q '^Icon=zavelviewer$' "$desktop" || fail "$desktop names another icon"
  else
    fail "no desktop entry $desktop"
  fi
  [ -f "$icon" ] && grep -q '<svg ' "$icon" || fail "no SVG icon $icon"
fi
exit "$failed"
