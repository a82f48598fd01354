#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need.
# Idempotent: packages already present are skipped, and apt is not touched when nothing is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git tar gzip
  zlib1g-dev
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libpng-dev
  qtbase5-dev libqt5opengl5-dev libqglviewer-dev-qt5
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  xvfb xauth x11-apps netpbm
  clang libclang-rt-14-dev
  fonts-dejavu-core fonts-dejavu-extra
  assimp-utils f3d libtinygltf-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node.js usually comes with the machine image together with its own npm, which Debian's npm package
# conflicts with: Debian's nodejs only when node is missing.
if ! command -v node >/dev/null; then missing+=(nodejs); fi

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

# The glTF validator the export tests run: an npm library, kept in the project's work/npm folder.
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
