#!/usr/bin/env bash
# Installs the Debian packages the project needs: by default what building the programs and the
# demo take; with --test also the tools of the tests, benchmarks and fuzz targets (scripts/test.sh
# asks for them).
#   bash scripts/install-deps.sh [--test]
# Idempotent: packages already present are skipped, and apt is not touched when nothing is missing.
set -euo pipefail

# Building the programs, and the demo (scripts/demo.sh, scripts/show-bundle.sh).
packages=(
  build-essential cmake ninja-build pkg-config git tar gzip ccache
  zlib1g-dev libpng-dev
  nlohmann-json3-dev libcli11-dev libxxhash-dev
  qtbase5-dev libqt5opengl5-dev libqglviewer-dev-qt5
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev
  libegl-dev libegl-mesa0 libwebp-dev
  libtinygltf-dev libmeshoptimizer-dev libimagequant-dev
  xvfb xauth x11-apps netpbm
  fonts-dejavu-core
)

# The tests, benchmarks and fuzz targets, and remaking the toolbar icons (scripts/make-icons.sh).
test_packages=(
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  bzip2 desktop-file-utils
  fonts-dejavu-extra
  assimp-utils f3d
  chromium
)

with_tests=0
case "${1:-}" in
  "") ;;
  --test) packages+=("${test_packages[@]}"); with_tests=1 ;;
  *)
    echo "usage: bash scripts/install-deps.sh [--test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node.js usually comes with the machine image together with its own npm, which Debian's npm package
# conflicts with: Debian's nodejs only when node is missing.
if [ "$with_tests" -eq 1 ] && ! command -v node >/dev/null; then missing+=(nodejs); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi

# Blender, headless, for the tests of the add-on and of the import (a real glTF client); without its
# recommendations (a desktop's worth of packages).
if [ "$with_tests" -eq 1 ]; then
  lean=()
  for p in blender python3-numpy; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then lean+=("$p"); fi
  done
  if [ ${#lean[@]} -gt 0 ]; then
    echo "install-deps: installing ${lean[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${lean[@]}"
  fi
fi

# The glTF validator the export tests run: an npm library, kept in the project's work/npm folder.
if [ "$with_tests" -eq 1 ]; then
  npm_dir="$(cd "$(dirname "$0")/.." && pwd)/work/npm"
  if [ ! -f "$npm_dir/node_modules/gltf-validator/package.json" ]; then
    if ! command -v npm >/dev/null; then
      echo "install-deps: npm is missing, cannot install gltf-validator" >&2
      exit 1
    fi
    echo "install-deps: installing gltf-validator into $npm_dir"
    mkdir -p "$npm_dir"
    npm install --prefix "$npm_dir" --no-audit --no-fund --silent gltf-validator@2.0.0-dev.3.10
  fi
fi
