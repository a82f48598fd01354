#!/usr/bin/env bash
# The layering rule: a file includes project headers only from its own layer or the ones below it, a
# program only from its own folder (the screenshot program drives the viewer's window), and Qt widgets
# or the framework only in the viewer's and the screenshot program's folders (tests and benchmarks
# drive those, so they may too).
#   check_layers.sh SOURCE_DIR [QTWIDGETS_INCLUDE_DIR]
# Without the QtWidgets folder (a build without the GUI) only <QtWidgets/...> and the framework's
# headers are recognised.
set -euo pipefail
widgetsDir=${2:-}
cd "$1"
widgets=$(mktemp)
trap 'rm -f "$widgets"' EXIT
if [ -n "$widgetsDir" ] && [ -d "$widgetsDir" ]; then ls "$widgetsDir" >"$widgets"; fi

sources=()
for f in output cli formats pose input session render dump patch export compare sample import offscreen programs web tests bench fuzz; do
  [ -d "$f" ] && sources+=("$f")
done
grep -rn --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "${sources[@]}" |
  awk -v widgetsFile="$widgets" '
    BEGIN { while ((getline name < widgetsFile) > 0) widget[name] = 1 }
    function layer(path) {
      if (path ~ /^(output|cli)\//) return 0
      if (path ~ /^formats\//) return 1
      if (path ~ /^pose\//) return 2
      if (path ~ /^input\//) return 3
      if (path ~ /^session\//) return 4
      if (path ~ /^(render|dump|patch|export|compare|sample)\//) return 5
      if (path ~ /^(import|offscreen)\//) return 6
      if (path ~ /^(programs|web)\//) return 7
      return -1
    }
    function program(path,  parts) { split(path, parts, "/"); return parts[1] "/" parts[2] }
    {
      split($0, colon, ":")
      file = colon[1]
      line = substr($0, length(colon[1]) + length(colon[2]) + 3)
      if (line ~ /include[[:space:]]*</) {
        header = line
        sub(/^[^<]*</, "", header)
        sub(/>.*$/, "", header)
        isWidgets = header ~ /^(QGLViewer\/|QtWidgets$|QtWidgets\/)/ || (header ~ /^Q[^\/]*$/ && header in widget)
        if (isWidgets && file !~ /^(programs\/viewer|programs\/shots|tests|bench)\//) {
          print file " includes <" header ">: Qt widgets and the framework belong to the viewer"; bad = 1
        }
        next
      }
      target = line
      sub(/^[^"]*"/, "", target)
      sub(/".*$/, "", target)
      own = layer(file)
      theirs = layer(target)
      if (own < 0 || theirs < 0) next
      if (theirs > own) { print file " includes " target " from a layer above its own"; bad = 1 }
      if (target ~ /^programs\// && program(file) != program(target) && program(file) != "programs/shots") {
        print file " includes " target " from another program"; bad = 1
      }
    }
    END { exit bad }
  '
