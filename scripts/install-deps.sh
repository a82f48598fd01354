#!/usr/bin/env bash
# Installs the Debian packages the project needs: by default what building the programs and the
# demo take; with --windows what cross-building the programs for Windows and running them under
# wine take (mingw-w64, wine, and the libraries built from their Debian sources into work/mingw);
# with --test the tools of the tests, benchmarks and fuzz targets (scripts/test.sh asks for them;
# its Windows stage, with ZAVEL_WINDOWS=1, asks for --windows).
#   bash scripts/install-deps.sh [--test | --windows]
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

# Cross-building for Windows: the compiler with the posix thread model (std::thread needs it), wine to
# run what it builds, and zlib for it. The other libraries come from their Debian sources, below.
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64
)

with_tests=0
with_windows=0
case "${1:-}" in
  "") ;;
  --test) packages+=("${test_packages[@]}"); with_tests=1 ;;
  --windows) packages+=("${windows_packages[@]}"); with_windows=1 ;;
  *)
    echo "usage: bash scripts/install-deps.sh [--test | --windows]" >&2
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

# The web page's build (web/) and the Windows build: Debian's emscripten compiles the core, mingw-w64
# the programs, with libraries built from the Debian sources of the versions the native build links
# (emscripten's own ports would download; Debian has no mingw builds of most of them). The sources
# come through an apt setup of the project's own under work/apt: deb-src lines made from the
# system's own sources, its lists and cache kept there, the system's apt setup untouched.
if [ "$with_tests" -eq 1 ] || [ "$with_windows" -eq 1 ]; then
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

  # The native build's libraries by the version installed, for the builds that compile their own.
  #   source_of DEV-PACKAGE -> "source upstream revision"
  source_of() {
    local source version upstream
    read -r source version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$1")
    upstream=${version#*:}
    upstream=${upstream%-*}
    upstream=${upstream%+dfsg}
    upstream=${upstream%+ds}
    upstream=${upstream%.dfsg}
    echo "$source $upstream $version"
  }

  # zlib and libpng (Debian's mingw zlib is the same version), and the import's libraries:
  # tinygltf, the stb_image it links (libstb), meshoptimizer, libimagequant.
  sources=(zlib1g-dev libpng-dev libmeshoptimizer-dev libimagequant-dev libtinygltf-dev libstb0)
  for dev in "${sources[@]}"; do
    read -r source upstream version < <(source_of "$dev")
    if compgen -G "$apt_dir/source/$source-$upstream*/" >/dev/null; then continue; fi
    echo "install-deps: fetching the Debian source of $source $upstream into $apt_dir/source"
    fetch_source "$source" "$upstream" "$version"
  done


  # glibc's sinf, cosf and sincosf (the pose pass turns bones with them; emscripten's and mingw's
  # differ in the last bit for some angles): the few files of them from the source of the C library
  # installed.
  trig_dir="$apt_dir/source/glibc-2.36-trig"
  if [ ! -f "$trig_dir/s_sincosf.c" ]; then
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
      $flt/s_sinf.c $flt/s_cosf.c $flt/s_sincosf.c $flt/s_sincosf.h $flt/s_sincosf_data.c $flt/sincosf_poly.h $flt/math_config.h
    rm -rf "$trig_dir"
    mv "$trig_dir.part" "$trig_dir"
  fi

fi

# The Windows build's libraries: libpng, meshoptimizer, libimagequant, tinygltf and stb_image compiled
# by mingw-w64 from the Debian sources fetched above, with the flags of their Debian builds that
# change what they compute, into static archives under work/mingw (cmake/mingw-w64.cmake finds them).
# Made again when a source's version changes.
if [ "$with_windows" -eq 1 ]; then
  mingw_dir="$root/work/mingw"
  src="$root/work/apt/source"
  stamp=""
  for dev in libpng-dev libmeshoptimizer-dev libimagequant-dev libtinygltf-dev libstb0; do
    read -r source upstream version < <(source_of "$dev")
    stamp+="$source $version"$'\n'
  done
  if ! [ -f "$mingw_dir/versions" ] || [ "$(cat "$mingw_dir/versions")" != "${stamp%$'\n'}" ]; then
    echo "install-deps: building the Windows build's libraries into $mingw_dir"
    cc=x86_64-w64-mingw32-gcc-posix
    cxx=x86_64-w64-mingw32-g++-posix
    rm -rf "$mingw_dir.part"
    mkdir -p "$mingw_dir.part/include/stb" "$mingw_dir.part/lib" "$mingw_dir.part/obj"
    obj="$mingw_dir.part/obj"
    one() { ls -d "$src"/$1 | tail -n 1; }
    # Compiles the files after -- into objects of library $1 with the flags between.
    compile() {
      local lib=$1 flags=() f
      shift
      while [ "$1" != -- ]; do flags+=("$1"); shift; done
      shift
      mkdir -p "$obj/$lib"
      for f in "$@"; do
        "${flags[@]}" -w -c "$f" -o "$obj/$lib/$(basename "${f%.*}").o"
      done
      x86_64-w64-mingw32-ar rcs "$mingw_dir.part/lib/lib$lib.a" "$obj/$lib"/*.o
    }

    png=$(one "libpng1.6-1.6.*/")
    cp "$png/scripts/pnglibconf.h.prebuilt" "$mingw_dir.part/include/pnglibconf.h"
    cp "$png/png.h" "$png/pngconf.h" "$mingw_dir.part/include/"
    pngfiles=()
    for f in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio pngwrite \
             pngwtran pngwutil; do pngfiles+=("$png/$f.c"); done
    compile png16 "$cc" -O2 -I"$mingw_dir.part/include" -- "${pngfiles[@]}"

    mesh=$(one "meshoptimizer-*/")
    cp "$mesh/src/meshoptimizer.h" "$mingw_dir.part/include/"
    compile meshoptimizer "$cxx" -O2 -- "$mesh"/src/*.cpp

    # Debian builds it with SSE on amd64 (and OpenMP, which does not change the colours chosen).
    quant=$(one "libimagequant-2.*/")
    cp "$quant/libimagequant.h" "$mingw_dir.part/include/"
    compile imagequant "$cc" -std=c99 -O3 -DNDEBUG -DUSE_SSE=1 -msse -mfpmath=sse -I"$quant" -- \
      "$quant"/{pam,mediancut,blur,mempool,kmeans,nearest,libimagequant}.c

    # stb_image as libstb builds it (C, -fwrapv), and its writer, which tinygltf links too.
    stb=$(one "libstb-*/")
    cp "$stb"/stb_image.h "$stb"/stb_image_write.h "$mingw_dir.part/include/stb/"
    for f in stb_image stb_image_write; do cp "$stb/$f.h" "$obj/$f.c"; done
    compile stb "$cc" -O2 -fwrapv -DSTB_DEFINE -DSTB_PERFECT_HASH -DSTB_IMAGE_IMPLEMENTATION -DSTB_IMAGE_WRITE_IMPLEMENTATION \
      -- "$obj/stb_image.c" "$obj/stb_image_write.c"

    gltf=$(one "tinygltf-2.*/")
    cp "$gltf/tiny_gltf.h" "$mingw_dir.part/include/"
    mkdir -p "$obj/json"
    cp -r /usr/include/nlohmann "$obj/json/"
    compile tinygltf "$cxx" -O2 -I"$obj/json" -I"$mingw_dir.part/include/stb" -- "$gltf/tiny_gltf.cpp"

    rm -rf "$obj"
    printf '%s' "${stamp%$'\n'}" > "$mingw_dir.part/versions"
    rm -rf "$mingw_dir"
    mv "$mingw_dir.part" "$mingw_dir"
  fi
fi

# The page's libraries (three.js, esbuild, puppeteer-core) as web/package-lock.json pins them, in
# the project's work/web-npm folder; installed again when the lock file changes.
if [ "$with_tests" -eq 1 ]; then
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
