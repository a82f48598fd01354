#!/usr/bin/env bash
# Compares what two builds' programs write for the same inputs, byte for byte: the sample image and
# its dump, then for every sample Bundle and each of its bare members `zavel info` (plain, --json,
# --pose), `zavel export` (GLB and report, plain and --json), `zavel textures` and `zavel render`
# (viewer camera and fit, overlays on), and the gallery page. Extra inputs (test fixtures, other
# dumps) can be named after the two folders.
#   bash scripts/compare-outputs.sh OLD_BIN NEW_BIN [FILE...]
# Prints one line per difference and a total; exits 1 when anything differs.
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: bash scripts/compare-outputs.sh OLD_BIN NEW_BIN [FILE...]" >&2
  exit 2
fi
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
shift 2
extra=()
for f in "$@"; do extra+=("$(cd "$(dirname "$f")" && pwd)/$(basename "$f")"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run SIDE NAME COMMAND...: runs COMMAND with SIDE's programs in SIDE's folder, keeping its
# standard output, standard error and status under NAME.
run() {
  local side=$1 name=$2 bin
  shift 2
  if [ "$side" = old ]; then bin=$old; else bin=$new; fi
  mkdir -p "$work/$side/out"
  (cd "$work/$side/out" && PATH="$bin:$PATH" LIBGL_ALWAYS_SOFTWARE=1 "$@" >"../$name.stdout" 2>"../$name.stderr"
   echo $? >"../$name.status")
}

both() { run old "$@"; run new "$@"; }

both dump-image zavelsample sample.img
both dump zaveldumper sample.img

inputs=()
while IFS= read -r f; do inputs+=("$f"); done < <(cd "$work/old/out" && find . -name '*.zvb' | sort)
for b in "${inputs[@]}"; do
  members="$work/members/${b#./}"
  mkdir -p "$members"
  tar -xzf "$work/old/out/$b" -C "$members" 2>/dev/null
done
files=("${inputs[@]}")
while IFS= read -r f; do files+=("$f"); done < <(cd "$work" && find members -type f | sort | sed "s|^|$work/|")
files+=("${extra[@]}")

n=0
for f in "${files[@]}"; do
  n=$((n + 1))
  both "info-$n" zavel info "$f"
  both "json-$n" zavel info --json "$f"
  both "pose-$n-a" zavel info --pose 0 0 7 "$f"
  both "pose-$n-b" zavel info --pose 1 1 40 "$f"
  both "pose-$n-c" zavel info --pose -1 0 0 "$f"
  both "export-$n" zavel export "$f" "export-$n.glb"
  both "exportj-$n" zavel export --set 0 --step --max-influences 2 --json "$f" "exportj-$n.glb"
  both "textures-$n" zavel textures "$f" "textures-$n"
  both "render-$n" zavel render "$f" "render-$n.png" --size 160x120 --pose 0 0 5 --show bones,normals,wireframe
  both "renderv-$n" zavel render "$f" "renderv-$n.png" --size 96x80 --camera viewer --turn 30 -20 --show skinning
  both "thumb-$n" zavel thumbnail "$f" "thumb-$n.png" 64
done
both export-dir zavel export . export-dir
both gallery zavel gallery . gallery

# Everything but the image's own copy must match; the work folders differ only in their names.
differences=0
while IFS= read -r rel; do
  if [ ! -e "$work/new/$rel" ]; then
    echo "missing in new: $rel"; differences=$((differences + 1))
  elif ! cmp -s "$work/old/$rel" "$work/new/$rel"; then
    echo "differs: $rel"; differences=$((differences + 1))
  fi
done < <(cd "$work/old" && find . -type f | sort)
while IFS= read -r rel; do
  [ -e "$work/old/$rel" ] || { echo "only in new: $rel"; differences=$((differences + 1)); }
done < <(cd "$work/new" && find . -type f | sort)
count=$(cd "$work/old" && find . -type f | wc -l)
echo "compare-outputs: ${#files[@]} inputs, $count files compared, $differences differences"
[ "$differences" -eq 0 ]
