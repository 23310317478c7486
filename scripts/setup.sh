#!/usr/bin/env bash
# Sets up a Debian 12 machine for the converter, builds it, and then either
# runs it ("run") or runs every test under AddressSanitizer and
# UndefinedBehaviorSanitizer ("test"), or builds the offline page
# build-web/z347conv.html ("web"). Safe to run again: it installs only
# what is missing and rebuilds only what changed.
set -euo pipefail

mode="${1:-run}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# What the converter needs to be built and run.
packages=(
  g++ cmake ninja-build pkg-config
  libxlsxwriter-dev libgsf-1-dev libexpat1-dev zlib1g-dev nettle-dev
  qt6-base-dev qt6-translations-l10n
)
# What the tests need besides: test frameworks, the independent readers,
# the fuzzers' compiler, for the .deb cpack's dependency scan, the manual
# page and the shell completion, and the browser that runs the page.
if [ "$mode" = test ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    python3 python3-openpyxl python3-xlrd
    libapache-poi-java default-jdk-headless
    locales clang libclang-rt-14-dev
    dpkg-dev file lintian man-db bash-completion
    chromium chromium-driver python3-selenium
  )
fi
# The page: Debian's WebAssembly compiler (its optimiser needs acorn), and
# what fetches and unpacks Debian's source packages of zlib and expat.
if [ "$mode" = web ] || [ "$mode" = test ]; then
  packages+=(emscripten node-acorn dpkg-dev)
fi
# Locales the tests read numbers under; the converter itself needs none.
locales=(uk_UA.UTF-8 ru_RU.UTF-8)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

need_gen=0
[ "$mode" = test ] || locales=()
for l in "${locales[@]}"; do
  norm="$(echo "$l" | sed 's/UTF-8/utf8/')"
  if ! locale -a 2>/dev/null | grep -qx "$norm"; then
    as_root sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    need_gen=1
  fi
done
if [ "$need_gen" -eq 1 ]; then as_root locale-gen >/dev/null; fi

jobs="$(nproc)"

# The page is built from Debian's packages alone: emscripten, and zlib and
# expat from Debian's source packages of the versions the native build
# links (emscripten's "ports" would download them from elsewhere). Built
# once for WebAssembly, they are kept outside the work tree, so that every
# checkout on the machine reuses them.
web_dir="$root/build-web"
home="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
web_cache="${Z347_WEB_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/z347conv-web}"

# apt-get source needs source lists; they are added beside the system's
# own lists, from them, when there are none.
web_add_source_lists() {
  if [ -n "$(apt-cache showsrc zlib 2>/dev/null | sed -n '/^Package: zlib$/p')" ]; then return; fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: .*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      as_root tee /etc/apt/sources.list.d/z347-debian-src.sources >/dev/null
  fi
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list |
      as_root tee /etc/apt/sources.list.d/z347-debian-src.list >/dev/null
  fi
  as_root apt-get update -qq
}

# Unpacks source package $1 of the version of installed binary package $2
# into folder $3 and prints the version. Where the archive no longer
# offers that version, the newest one of the same upstream release that it
# offers is taken, and said.
web_source() {
  local src="$1" bin="$2" into="$3" want upstream v versions
  want="$(dpkg-query -W -f='${Version}' "$bin")"
  upstream="${want#*:}"; upstream="${upstream%-*}"
  versions="$(apt-cache showsrc "$src" | sed -n 's/^Version: //p' | sort -Vr | uniq)"
  for v in "$want" $versions; do
    case "${v#*:}" in "$upstream"-*) ;; *) continue ;; esac
    rm -rf "$into"; mkdir -p "$into"
    if (cd "$into" && apt-get source -qq --only-source "$src=$v" >/dev/null 2>&1); then
      [ "$v" = "$want" ] || echo "Note: $src $want is no longer offered as source; building $v" >&2
      echo "$v"
      return
    fi
  done
  echo "No source package of $src $upstream can be fetched" >&2
  return 1
}

# zlib and expat for WebAssembly; sets web_prefix to where they are.
web_build_deps() {
  local key work zlib_version expat_version
  key="zlib-$(dpkg-query -W -f='${Version}' zlib1g-dev)_expat-$(dpkg-query -W -f='${Version}' libexpat1-dev)"
  key="$(echo "$key" | tr ':+~' '___')"  # safe in any build tool's paths
  web_prefix="$web_cache/$key"
  if [ -f "$web_prefix/.complete" ]; then return; fi
  web_add_source_lists
  echo "Building zlib and expat for WebAssembly from Debian's sources (a few minutes)"
  work="$web_cache/work"
  rm -rf "$work" "$web_prefix"
  zlib_version="$(web_source zlib zlib1g-dev "$work/zlib")"
  expat_version="$(web_source expat libexpat1-dev "$work/expat")"
  # zlib as Debian builds it, with its own configure script.
  (cd "$work"/zlib/zlib-*/ && CFLAGS=-O2 emconfigure ./configure --static \
     --prefix="$web_prefix" >/dev/null && emmake make -s -j "$jobs" install >/dev/null)
  # expat by its CMake build. Debian's security patches test
  # "XML_DTD == 1" as their autotools build defines it; expat's CMake
  # build defines it bare, so that one line is written as autotools would.
  emcmake cmake -S "$work"/expat/expat-*/expat -B "$work/expat-build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$web_prefix" \
    -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF >/dev/null
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$work/expat-build/expat_config.h"
  cmake --build "$work/expat-build" >/dev/null
  cmake --install "$work/expat-build" >/dev/null
  echo "zlib $zlib_version, expat $expat_version" >"$web_prefix/.complete"
  rm -rf "$work"
}

# The page, and with "ON" the engine's tests for Node, in build-web.
web_build() {
  web_build_deps
  emcmake cmake -S . -B "$web_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_FIND_ROOT_PATH="$web_prefix" -DZ347_BUILD_GUI=OFF \
    -DZ347_BUILD_TESTS="$1" -DZ347_WERROR=ON >/dev/null
  cmake --build "$web_dir" -j "$jobs"
}

case "$mode" in
  run)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZ347_BUILD_TESTS=OFF >/dev/null
    cmake --build build -j "$jobs"
    if [ -x build/z347conv-gui ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
      exec build/z347conv-gui
    fi
    if [ -x build/z347conv-gui ]; then
      echo "No display here for the window; convert with build/z347conv instead:"
    fi
    exec build/z347conv --help
    ;;
  test)
    # The page first, and the engine's portable tests for Node: the
    # native tests then find the page and run it against this converter.
    web_build ON
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZ347_SANITIZE=ON -DZ347_WERROR=ON >/dev/null
    cmake --build build-test -j "$jobs"
    # The fuzz targets run briefly on their seeds; longer runs are done by
    # hand (see fuzz/README.md). The whole-file targets get a minute, the
    # parsers fed directly (thousands of inputs a second) 20 seconds.
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZ347_BUILD_FUZZ=ON -DZ347_BUILD_TESTS=OFF -DZ347_BUILD_GUI=OFF >/dev/null
    fuzz_targets="dbfile workbook biff xlsx_sheet ods compound_file"
    cmake --build build-fuzz -j "$jobs" --target $(printf 'fuzz_%s ' $fuzz_targets)
    for target in $fuzz_targets; do
      case "$target" in
        dbfile|workbook) seconds="${Z347_FUZZ_SECONDS:-60}" ;;
        *) seconds="${Z347_FUZZ_PARSER_SECONDS:-20}" ;;
      esac
      dict=()
      if [ -f fuzz/"$target".dict ]; then dict=(-dict=fuzz/"$target".dict); fi
      corpus="$(mktemp -d)"
      cp fuzz/corpus/"$target"/* "$corpus"/
      log="build-fuzz/fuzz_$target.log"
      if build-fuzz/fuzz/fuzz_"$target" "$corpus" "${dict[@]}" -max_total_time="$seconds" \
           -rss_limit_mb=2048 -timeout=30 -max_len=200000 -artifact_prefix=build-fuzz/ >"$log" 2>&1; then
        echo "fuzz_$target: $(grep -E '^Done [0-9]+ runs' "$log" || tail -n 1 "$log")"
      else
        tail -n 60 "$log"
        echo "fuzz_$target failed; input kept under build-fuzz/" >&2
        exit 1
      fi
      rm -rf "$corpus"
    done
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$web_dir" --output-on-failure -j "$jobs"
    ctest --test-dir build-test --output-on-failure -j "$jobs"
    ;;
  web)
    web_build OFF
    if [ -f "$web_dir/z347conv.html" ]; then
      echo "The page: $web_dir/z347conv.html"
    else
      echo "The engine does not build for WebAssembly yet; no page" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: scripts/setup.sh run|test|web" >&2
    exit 2
    ;;
esac
