#!/usr/bin/env bash
# Installs the Debian packages the project needs: by default what building the programs and the
# demo take; with --test also the tools of the tests, benchmarks and fuzz targets (scripts/test.sh
# asks for them).
#   bash scripts/install-deps.sh [--test]
# Idempotent: packages already present are skipped, and apt is not touched when nothing is missing.
set -euo pipefail

# Building the programs, and the demo (scripts/demo.sh, scripts/show-bundle.sh).
packages=(
  build-essential cmake ninja-build pkg-config git tar gzip
  zlib1g-dev
  nlohmann-json3-dev
  qtbase5-dev libqt5opengl5-dev libqglviewer-dev-qt5
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev
  xvfb xauth x11-apps netpbm
  fonts-dejavu-core
)

# The tests, benchmarks and fuzz targets, and remaking the toolbar icons (scripts/make-icons.sh).
test_packages=(
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  bzip2 desktop-file-utils
  fonts-dejavu-extra
)

case "${1:-}" in
  "") ;;
  --test) packages+=("${test_packages[@]}") ;;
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

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
