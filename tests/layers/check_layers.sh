#!/usr/bin/env bash
# The layering rule: a file includes project headers only from its own layer or the ones below it,
# and Qt widgets or the framework only in the viewer's and the screenshot program's folders (tests
# and benchmarks drive those, so they may too).
#   check_layers.sh SOURCE_DIR [QTWIDGETS_INCLUDE_DIR]
# Without the QtWidgets folder (a build without the GUI) only <QtWidgets/...> and the framework's
# headers are recognised.
set -euo pipefail
widgetsDir=${2:-}
cd "$1"

# Whether the target of an #include <...> is a header of Qt widgets or of the framework.
widgetsHeader() {
  case "$1" in
    QGLViewer/* | QtWidgets | QtWidgets/*) return 0 ;;
  esac
  [ -n "$widgetsDir" ] && [[ "$1" == Q* ]] && [[ "$1" != */* ]] && [ -e "$widgetsDir/$1" ]
}

mayUseWidgets() {
  case "$1" in
    programs/viewer/* | programs/shots/* | tests/* | bench/*) return 0 ;;
    *) return 1 ;;
  esac
}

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
  if ! mayUseWidgets "$file"; then
    while IFS= read -r header; do
      if widgetsHeader "$header"; then
        echo "$file includes <$header>: Qt widgets and the framework belong to the viewer"
        status=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$file")
  fi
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
