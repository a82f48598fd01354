#!/usr/bin/env bash
# Builds the benchmarks of an earlier commit beside the current ones and runs both builds
# alternately (old, new, old, new, ...), so that both meet the same machine load, then prints each
# benchmark's median wall time in both and the ratio new / old. Timings on a shared machine vary by
# several times from minute to minute; only ratios taken within one run of this script mean much.
#
#   bench/compare.sh [options] REV
#     --build DIR     the current build (default: build); its benchmarks are brought up to date
#     --runs N        alternate runs of each build (default 3)
#     --only NAME     this benchmark program only (gui_bench, model_bench, ...); repeatable;
#                     by default every benchmark program both builds have but web_bench (the web
#                     page on an 800 MB image, minutes a run: name it to run it)
#     --filter REGEX  passed to the programs as --benchmark_filter
#     --pair A,B      also the ratio of benchmark A to benchmark B within each build; repeatable
#                     (e.g. --pair BM_TickAllOverlays,BM_TickPlain)
#
# The earlier commit is checked out as a detached git worktree in work/compare/SHA with its own
# build folder beside it (work/compare/SHA-build), kept for the next run; ccache is used when there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
runs=3
only=()
filter=""
pairs=()
rev=""
usage() { sed -n '6,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --only) only+=("$2"); shift 2 ;;
    --filter) filter="$2"; shift 2 ;;
    --pair) pairs+=("$2"); shift 2 ;;
    -h|--help) usage ;;
    -*) echo "compare.sh: unknown option $1" >&2; usage ;;
    *) [ -z "$rev" ] || usage; rev="$1"; shift ;;
  esac
done
[ -n "$rev" ] || usage
case "$runs" in ''|*[!0-9]*|0) echo "compare.sh: --runs takes a positive number" >&2; exit 2 ;; esac

sha="$(git -C "$root" rev-parse --verify "$rev^{commit}")"
short="$(git -C "$root" rev-parse --short "$sha")"
head_short="$(git -C "$root" rev-parse --short HEAD)"
work="$root/work/compare"
tree="$work/$sha"
old_build="$work/$sha-build"
mkdir -p "$work"
if [ ! -e "$tree/.git" ]; then
  git -C "$root" worktree add --detach "$tree" "$sha" > /dev/null
fi

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# The web page's benchmark needs the page in both builds.
web=()
grep -q '^ZAVEL_WEB:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && web=(-DZAVEL_WEB=ON)
if [ ! -f "$old_build/build.ninja" ]; then
  cmake -S "$tree" -B "$old_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVEL_TESTS=OFF \
    -DZAVEL_BENCH=ON "${web[@]}" "${launcher[@]}" > "$work/$sha-cmake.log"
fi

# The programs both builds can make: every benchmark program of the current build, or those named.
targets() { ninja -C "$1" -t targets all | sed -n 's/^\([a-z_]*_bench\): phony$/\1/p' | { grep -v '^cmake_' || true; }; }
programs=()
old_targets="$(targets "$old_build")"
new_targets="$(targets "$build")"
mapfile -t known < <(grep -vx web_bench <<< "$new_targets")
[ ${#only[@]} -gt 0 ] && known=("${only[@]}")
for p in "${known[@]}"; do
  if grep -qx "$p" <<< "$old_targets" && grep -qx "$p" <<< "$new_targets"; then
    programs+=("$p")
  else
    echo "compare.sh: $p is not in both builds; left out" >&2
  fi
done
[ ${#programs[@]} -gt 0 ] || { echo "compare.sh: no benchmark to compare" >&2; exit 1; }
# render_bench runs the zavel of its own build.
extra=()
for p in "${programs[@]}"; do [ "$p" = render_bench ] && extra=(zavel); done
echo "building $short in $old_build and the current tree in $build (${programs[*]})" >&2
ninja -C "$old_build" -j2 "${programs[@]}" "${extra[@]}" > "$work/$sha-ninja.log" ||
  { tail -20 "$work/$sha-ninja.log" >&2; exit 1; }
ninja -C "$build" -j2 "${programs[@]}" "${extra[@]}" > /dev/null

results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT
run_one() {  # BUILD_DIR LABEL PROGRAM RUN
  # JSON, not CSV: the CSV writer gives up on a program whose benchmarks carry different counters.
  local out="$results/$2-$3-$4.json"
  local args=("--benchmark_out=$out" --benchmark_out_format=json)
  [ -n "$filter" ] && args+=("--benchmark_filter=$filter")
  local command=("$1/bin/$3" "${args[@]}")
  [ "$3" = gui_bench ] && command=(sh "$root/tests/support/with_display.sh" "${command[@]}")
  # Only the runs that measured something: label run name wall_ms cpu_ms.
  if ! "${command[@]}" > /dev/null 2>&1 || ! python3 - "$2" "$4" "$out" >> "$results/times" <<'EOF'
import json, re, sys
label, run, path = sys.argv[1:]
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
with open(path) as f:
    for b in json.load(f)["benchmarks"]:
        if b.get("error_occurred") or "real_time" not in b:
            continue
        name = re.sub(r"/min_time:[0-9.]+", "", b["name"])
        unit = scale[b["time_unit"]]
        print(label, run, name, b["real_time"] * unit, b["cpu_time"] * unit)
EOF
  then
    echo "compare.sh: $3 of the $2 build failed in run $4" >&2
  fi
}
load_before="$(cut -d' ' -f1 /proc/loadavg)"
for run in $(seq "$runs"); do
  for p in "${programs[@]}"; do
    echo "run $run of $runs: $p" >&2
    run_one "$old_build" old "$p" "$run"
    run_one "$build" new "$p" "$run"
  done
done
load_after="$(cut -d' ' -f1 /proc/loadavg)"

echo "$head_short (new) against $short (old), $runs alternate runs each, medians of wall time;" \
  "load average $load_before before, $load_after after, $(nproc) cores"
# Medians per build and benchmark, then one line per benchmark and per pair.
pair_list="${pairs[*]:-}"
sort -k1,1 -k3,3 -k4,4g "$results/times" | awk -v pairs="$pair_list" '
  { key = $1 SUBSEP $3; n[key]++; t[key, n[key]] = $4; c[key, n[key]] += $5
    if (!($3 in seen)) { seen[$3] = 1; order[++count] = $3 } }
  function median(key,   m) {
    m = n[key]; if (m == 0) return -1
    return m % 2 ? t[key, (m + 1) / 2] : (t[key, m / 2] + t[key, m / 2 + 1]) / 2
  }
  END {
    printf "%-40s %12s %12s %10s\n", "benchmark", "old ms", "new ms", "new/old"
    for (i = 1; i <= count; i++) {
      b = order[i]; o = median("old" SUBSEP b); w = median("new" SUBSEP b)
      if (o < 0 || w < 0) { printf "%-40s %12s\n", b, "(one build only)"; continue }
      printf "%-40s %12.3f %12.3f %10.3f\n", b, o, w, (o > 0 ? w / o : 0)
    }
    np = split(pairs, list, " ")
    for (i = 1; i <= np; i++) {
      split(list[i], ab, ",")
      oa = median("old" SUBSEP ab[1]); ob = median("old" SUBSEP ab[2])
      na = median("new" SUBSEP ab[1]); nb = median("new" SUBSEP ab[2])
      if (oa < 0 || ob < 0 || na < 0 || nb < 0) { printf "%s: not measured in both builds\n", list[i]; continue }
      printf "%s / %s: %.2f old, %.2f new\n", ab[1], ab[2], oa / ob, na / nb
    }
  }'
