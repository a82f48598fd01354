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
  emscripten dpkg-dev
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

root="$(cd "$(dirname "$0")/.." && pwd)"

# The glTF validator the export tests run: an npm library, kept in the project's work/npm folder.
if [ "$with_tests" -eq 1 ]; then
  npm_dir="$root/work/npm"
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

# The web page's build (web/): Debian's emscripten compiles the core, and zlib, libpng and the
# import's libraries from the Debian sources of the versions the native build links (emscripten's
# own ports would download).
# The sources come through an apt setup of the project's own under work/apt: deb-src lines made
# from the system's own sources, its lists and cache kept there, the system's apt setup untouched.
if [ "$with_tests" -eq 1 ]; then
  apt_dir="$root/work/apt"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/source"
  apt_options=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
               -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")
  # deb-src twins of the system's own deb sources, one-line and deb822 alike, read once.
  if [ ! -f "$apt_dir/lists/.updated" ]; then
    if [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list > "$apt_dir/sources.list"
    else
      : > "$apt_dir/sources.list"
    fi
    rm -f "$apt_dir"/sources.list.d/*
    for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      case "$f" in
        *.sources) sed 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")" ;;
        *.list) sed -n 's/^deb \(.*\)/deb-src \1/p' "$f" > "$apt_dir/sources.list.d/$(basename "$f")" ;;
      esac
    done
    echo "install-deps: reading the source lists into $apt_dir"
    apt-get "${apt_options[@]}" update -qq
    touch "$apt_dir/lists/.updated"
  fi

  # Fetches source package $1 of upstream version $2 into work/apt/source (further arguments go to
  # apt-get source): the revision installed ($3) if it can be had, else the newest of the same
  # upstream version that can (what the outputs' bytes depend on). A mirror may no longer hold the
  # one installed, or not carry the sources of every suite.
  fetch_source() {
    local source=$1 upstream=$2 installed=$3 revision r
    shift 3
    mapfile -t revisions < <(apt-cache "${apt_options[@]}" showsrc "$source" | sed -n 's/^Version: //p' | sort -urV)
    for revision in "$installed" "${revisions[@]}"; do
      r=${revision#*:}
      case "$r" in "$upstream"*) ;; *) continue ;; esac
      if (cd "$apt_dir/source" && apt-get "${apt_options[@]}" source -qq "$@" "$source=$revision" >/dev/null 2>&1); then
        echo "install-deps: $source $revision"
        return 0
      fi
    done
    echo "install-deps: no Debian source of $source $upstream, the native build's version, can be fetched" >&2
    return 1
  }

  # The import's libraries too: tinygltf, the stb_image it links (libstb), meshoptimizer, libimagequant.
  for dev in zlib1g-dev libpng-dev libtinygltf-dev libstb0 libmeshoptimizer-dev libimagequant-dev; do
    read -r source version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$dev")
    upstream=${version#*:}
    upstream=${upstream%-*}
    upstream=${upstream%.dfsg}
    if compgen -G "$apt_dir/source/$source-$upstream*/" >/dev/null; then continue; fi
    echo "install-deps: fetching the Debian source of $source $upstream into $apt_dir/source"
    fetch_source "$source" "$upstream" "$version"
  done

  # glibc's sinf and cosf (the pose pass turns bones with them; emscripten's differ in the last bit
  # for some angles): the few files of them from the source of the C library installed.
  trig_dir="$apt_dir/source/glibc-2.36-trig"
  if [ ! -f "$trig_dir/s_sinf.c" ]; then
    libc_version=$(dpkg-query -W -f='${source:Version}' libc6)
    case "$libc_version" in 2.36-*) ;; *) echo "install-deps: the web build expects glibc 2.36, not $libc_version" >&2; exit 1 ;; esac
    echo "install-deps: fetching sinf and cosf from the Debian source of glibc into $trig_dir"
    if ! compgen -G "$apt_dir/source/glibc_2.36.orig.tar.*" >/dev/null; then
      fetch_source glibc 2.36 "$libc_version" --download-only
    fi
    rm -rf "$trig_dir.part"
    mkdir -p "$trig_dir.part"
    flt=glibc-2.36/sysdeps/ieee754/flt-32
    tar -xf "$apt_dir"/source/glibc_2.36.orig.tar.* -C "$trig_dir.part" --strip-components=4 \
      $flt/s_sinf.c $flt/s_cosf.c $flt/s_sincosf.h $flt/s_sincosf_data.c $flt/sincosf_poly.h $flt/math_config.h
    mv "$trig_dir.part" "$trig_dir"
  fi

  # The page's libraries (three.js, esbuild, puppeteer-core) as web/package-lock.json pins them,
  # in the project's work/web-npm folder; installed again when the lock file changes.
  web_npm="$root/work/web-npm"
  if ! cmp -s "$root/web/package-lock.json" "$web_npm/package-lock.json" || [ ! -d "$web_npm/node_modules/three" ]; then
    if ! command -v npm >/dev/null; then
      echo "install-deps: npm is missing, cannot install the web page's packages" >&2
      exit 1
    fi
    echo "install-deps: installing the web page's packages into $web_npm"
    mkdir -p "$web_npm"
    cp "$root/web/package.json" "$root/web/package-lock.json" "$web_npm/"
    (cd "$web_npm" && npm ci --no-audit --no-fund --silent)
  fi
fi
