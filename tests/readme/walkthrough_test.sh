#!/usr/bin/env bash
# Runs the README's modding walkthrough as the README writes it: the lines of every fenced block that
# follows a "<!-- walkthrough -->" line, one command at a time, in a fresh folder with the built
# programs first on the PATH. Each command must succeed. The Blender step (the comment line
# "# Blender: ... IN.glb ... OUT.glb ...") is taken by Debian's Blender, headless, with the settings the
# README gives; where Blender is not installed the export goes back as it is. Either way the model comes
# back unedited, so the import must give the dumped Bundle back byte for byte, and the walkthrough's
# last command, its check of the dump of the patched image, must succeed.
#   bash walkthrough_test.sh README.md BINDIR BLENDER_STEP.py RUN_BLENDER.sh
set -uo pipefail
readme=$1
bindir=$2
blender_step=$3
run_blender=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$bindir:$PATH"

fail() {
  echo "FAIL: $*"
  exit 1
}

# A marked block's lines; a line ending in a backslash goes on with the next.
mapfile -t commands < <(awk '
  /^<!-- walkthrough -->$/ { marked = 1; next }
  marked && !inside && /^```/ { inside = 1; next }
  inside && /^```/ { inside = 0; marked = 0; next }
  inside {
    if (sub(/\\$/, "")) { held = held $0; next }
    print held $0
    held = ""
  }
' "$readme")
[ "${#commands[@]}" -gt 0 ] || fail "$readme: no command follows a <!-- walkthrough --> line"

# The README stays a user's guide: the walkthrough near the top, the reference in docs/.
lines=$(wc -l <"$readme")
[ "$lines" -le 300 ] || fail "$readme has $lines lines; a user's guide keeps to about 300 and moves reference into docs/"
end=$(awk '
  /^<!-- walkthrough -->$/ { marked = 1; next }
  marked && !inside && /^```/ { inside = 1; next }
  inside && /^```/ { inside = 0; marked = 0; last = NR }
  END { print last + 0 }
' "$readme")
[ "$end" -le 120 ] || fail "$readme: the walkthrough ends on line $end; it belongs within the first 120 lines"

ran=0
blender_steps=0
last=""
import_line=""
for command in "${commands[@]}"; do
  trimmed=${command#"${command%%[![:space:]]*}"}
  [ -n "$trimmed" ] || continue
  if [[ $trimmed == "# Blender:"* ]]; then
    mapfile -t glbs < <(grep -o '[^[:space:]]*\.glb' <<<"$trimmed")
    [ "${#glbs[@]}" -ge 2 ] || fail "the Blender step names no IN.glb and OUT.glb: $trimmed"
    in=${glbs[0]}
    out=${glbs[${#glbs[@]} - 1]}
    echo "\$ (Blender) $in -> $out"
    (cd "$work" && sh "$run_blender" "$blender_step" "$work/$in" "$work/$out")
    status=$?
    if [ "$status" -eq 77 ]; then
      echo "Blender is not installed: $in goes back as it is"
      cp "$work/$in" "$work/$out" || fail "cannot copy $in"
    elif [ "$status" -ne 0 ]; then
      fail "the Blender step ended with status $status"
    fi
    blender_steps=$((blender_steps + 1))
    continue
  fi
  [[ $trimmed == "#"* ]] && continue
  echo "\$ $trimmed"
  (cd "$work" && bash -c "$trimmed")
  status=$?
  [ "$status" -eq 0 ] || fail "status $status: $trimmed"
  ran=$((ran + 1))
  last=${trimmed%%#*}
  last=${last%"${last##*[![:space:]]}"}
  [[ $trimmed == "zavel import "* ]] && import_line=$trimmed
done

[ "$blender_steps" -eq 1 ] || fail "the walkthrough has $blender_steps Blender steps, not one"
[ -n "$import_line" ] || fail "the walkthrough has no zavel import"
echo "ran $ran commands; the last, the check, passed: $last"

# The import of the unedited model: its output is the --base's Bundle, byte for byte.
read -r -a words <<<"${import_line%%#*}"
out="" base=""
for ((i = 2; i < ${#words[@]}; i++)); do
  case ${words[i]} in
    --base) base=${words[i + 1]}; i=$((i + 1)) ;;
    -*) ;;
    *.zvb | *.zvm) out=${words[i]} ;;
  esac
done
[ -n "$out" ] && [ -n "$base" ] || fail "cannot tell OUT and --base in: $import_line"
cmp "$work/$out" "$work/$base" || fail "$out is not $base byte for byte after an unedited round trip"
echo "$out is $base byte for byte"
