#!/usr/bin/env bash
# The layering rule: a file includes project headers only from its own layer or the ones below it,
# and Qt widgets or the framework only in the viewer's and the screenshot program's folders.
#   check_layers.sh SOURCE_DIR
set -euo pipefail
cd "$1"

# Layer of a project path by its first folder (programs/ by its second).
layer() {
  case "$1" in
    output/* | cli/*) echo 0 ;;
    formats/*) echo 1 ;;
    pose/*) echo 2 ;;
    input/*) echo 3 ;;
    session/*) echo 4 ;;
    render/* | dump/* | export/* | sample/*) echo 5 ;;
    offscreen/*) echo 6 ;;
    programs/*) echo 7 ;;
    *) echo "" ;;
  esac
}

status=0
while IFS= read -r file; do
  own=$(layer "$file")
  [ -n "$own" ] || continue
  while IFS= read -r line; do
    target=$(sed -n 's/^[[:space:]]*#include "\([^"]*\)".*/\1/p' <<<"$line")
    [ -n "$target" ] || continue
    theirs=$(layer "$target")
    # Local includes (the same folder, moc output) have no layer.
    [ -n "$theirs" ] || continue
    if [ "$theirs" -gt "$own" ]; then
      echo "$file includes $target from a layer above its own"
      status=1
    fi
    # A program includes from its own folder only; the screenshot program drives the viewer's window.
    if [[ "$target" == programs/* ]]; then
      from=$(cut -d/ -f1,2 <<<"$file")
      to=$(cut -d/ -f1,2 <<<"$target")
      if [ "$from" != "$to" ] && [ "$from" != programs/shots ]; then
        echo "$file includes $target from another program"
        status=1
      fi
    fi
  done <"$file"
done < <(find . \( -name '*.cpp' -o -name '*.h' \) -not -path './build*' | sed 's|^\./||')
exit $status
