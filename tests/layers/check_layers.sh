#!/usr/bin/env bash
# The layering rule: a file includes project headers only from its own layer or the ones below it, and
# a program only from its own folder (the screenshot program drives the viewer's window).
#   check_layers.sh SOURCE_DIR
set -euo pipefail
cd "$1"
folders=(output cli formats pose input session render dump export sample offscreen programs)
present=()
for f in "${folders[@]}"; do [ -d "$f" ] && present+=("$f"); done
grep -rn --include='*.cpp' --include='*.h' '^[[:space:]]*#include "' "${present[@]}" |
  awk '
    function layer(path) {
      if (path ~ /^(output|cli)\//) return 0
      if (path ~ /^formats\//) return 1
      if (path ~ /^pose\//) return 2
      if (path ~ /^input\//) return 3
      if (path ~ /^session\//) return 4
      if (path ~ /^(render|dump|export|sample)\//) return 5
      if (path ~ /^offscreen\//) return 6
      if (path ~ /^programs\//) return 7
      return -1
    }
    function program(path,  parts) { split(path, parts, "/"); return parts[1] "/" parts[2] }
    {
      split($0, colon, ":")
      file = colon[1]
      target = $0
      sub(/^[^"]*"/, "", target)
      sub(/".*$/, "", target)
      theirs = layer(target)
      if (theirs < 0) next
      if (theirs > layer(file)) { print file " includes " target " from a layer above its own"; bad = 1 }
      if (target ~ /^programs\// && program(file) != program(target) && program(file) != "programs/shots") {
        print file " includes " target " from another program"; bad = 1
      }
    }
    END { exit bad }
  '
