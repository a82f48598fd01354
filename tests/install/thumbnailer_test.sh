#!/bin/sh
# `cmake --install` puts zavel, the thumbnailer entry and the MIME types where a desktop looks for
# them, and the entry's Exec line, run the way a file manager runs it (%i, %o, %s replaced, the
# installed bin on the PATH, no display), writes a thumbnail of a Bundle the dumper made.
# Arguments: the build folder, zavelsample, zaveldumper.
set -eu
build=$1 zavelsample=$2 zaveldumper=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }
entry="$work/prefix/share/thumbnailers/zavel.thumbnailer"
mime="$work/prefix/share/mime/packages/zavel.xml"
[ -x "$work/prefix/bin/zavel" ] || fail "no bin/zavel"
[ -f "$entry" ] || fail "no share/thumbnailers/zavel.thumbnailer"
[ -f "$mime" ] || fail "no share/mime/packages/zavel.xml"
grep -q '^\[Thumbnailer Entry\]$' "$entry" || fail "the entry has no [Thumbnailer Entry] group"
grep -q '^MimeType=application/x-zavel-model;application/x-zavel-bundle;$' "$entry" || fail "MimeType line"
grep -q '<mime-type type="application/x-zavel-model">' "$mime" || fail "no model MIME type"
grep -q '<glob pattern="\*.zvm"' "$mime" || fail "no *.zvm glob"
grep -q '<mime-type type="application/x-zavel-bundle">' "$mime" || fail "no Bundle MIME type"
grep -q '<glob pattern="\*.zvb"' "$mime" || fail "no *.zvb glob"

mkdir "$work/dump"
"$zavelsample" "$work/sample.img" >/dev/null
(cd "$work/dump" && "$zaveldumper" "$work/sample.img" >/dev/null)
bundle="$work/dump/pc/0000.zvb"
[ -f "$bundle" ] || fail "the dumper wrote no pc/0000.zvb"
command=$(sed -n 's/^Exec=//p' "$entry" | sed "s|%i|$bundle|; s|%o|$work/thumb.png|; s|%s|128|")
(unset DISPLAY; PATH="$work/prefix/bin:/usr/bin:/bin" sh -c "$command") || fail "the Exec line failed: $command"
[ "$(head -c 8 "$work/thumb.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no PNG written"
echo "install test: passed"
