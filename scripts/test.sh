#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test:
#   1. the main build (programs, GUI tests under a virtual display, benchmarks compiled);
#   2. every test again, the GUI tests included, under AddressSanitizer + UBSan;
#   3. the libFuzzer targets for a short, bounded time;
#   4. the web page: its core compiled by emscripten, held to the programs in node and in headless Chromium;
#   5. with ZAVEL_WINDOWS=1, the programs cross-built for Windows, run under wine and held to the Linux
#      programs' outputs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
jobs=${ZAVEL_JOBS:-2}

# ccache keeps every compiled object, so a second run on the same machine compiles only what changed.
# Paths are taken relative to the checkout, so another clone in another folder hits the same entries.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/zavel-ccache}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# Each stage ends with its time.
stage_start=$SECONDS
stage() {
  if [ -n "${stage_name:-}" ]; then echo "== $stage_name took $((SECONDS - stage_start)) s"; fi
  stage_name=$1
  stage_start=$SECONDS
  [ -z "$1" ] || echo "== $1"
}

run_with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; fi
}

stage "main build"
cmake -S . -B build -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVEL_TESTS=ON -DZAVEL_BENCH=ON -DZAVEL_WERROR=ON \
  -DZAVEL_WEB=ON
cmake --build build -j "$jobs"
# The web page's tests run in their own stage, once its core is built.
LIBGL_ALWAYS_SOFTWARE=1 run_with_display ctest --test-dir build --output-on-failure -j "$jobs" -LE web

stage "sanitizer build (address + undefined), every test"
# -O1 keeps the checks and assertions and runs the tests about twice as fast as -O0.
cmake -S . -B build-asan -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
  -DZAVEL_BENCH=OFF -DZAVEL_TESTS=ON -DZAVEL_SANITIZE=ON -DZAVEL_WERROR=ON
cmake --build build-asan -j "$jobs"
# Leaks of the system's own libraries (the display server's client, Mesa, fontconfig) are theirs.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LIBGL_ALWAYS_SOFTWARE=1 \
  run_with_display ctest --test-dir build-asan --output-on-failure -j "$jobs"

if [ -f fuzz/CMakeLists.txt ] && command -v clang++ >/dev/null; then
  stage "fuzz targets (bounded)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZAVEL_GUI=OFF -DZAVEL_BENCH=OFF -DZAVEL_TESTS=OFF -DZAVEL_FUZZ=ON
  cmake --build build-fuzz -j "$jobs"
  ctest --test-dir build-fuzz -L fuzz --output-on-failure
fi
stage "web page (the core with emscripten, in node; the page in headless Chromium)"
# em++ does not go through the compiler cache: the core is kept to the libraries the page needs.
CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --build build --target zavel_web
LIBGL_ALWAYS_SOFTWARE=1 ctest --test-dir build -L web --output-on-failure -j "$jobs"

# Not yet part of CI: the Windows build still links mingw's own sinf and cosf (trig_table fails under
# wine) and the comparison has not run to its end. ZAVEL_WINDOWS=1 runs it.
if [ "${ZAVEL_WINDOWS:-0}" = 1 ]; then
  stage "Windows programs (mingw-w64, run under wine), their outputs held to the Linux programs'"
  bash scripts/install-deps.sh --windows
  cmake -S . -B build-windows -G Ninja "${launcher[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DZAVEL_TESTS=OFF \
    -DZAVEL_WERROR=ON
  cmake --build build-windows -j "$jobs" --target zavel zaveldumper zavelsample zavelmkimage trig_table
  ctest --test-dir build-windows --output-on-failure
  bash scripts/windows-compare.sh build/bin build-windows/bin build-windows/compare
fi

stage ""
echo "== all stages took $SECONDS s"
