#!/usr/bin/env bash
# Sets up a Debian 12 machine for the converter, builds it, and then either
# runs it ("run") or runs every test under AddressSanitizer and
# UndefinedBehaviorSanitizer ("test"). Safe to run again: it installs only
# what is missing and rebuilds only what changed.
set -euo pipefail

mode="${1:-run}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# What the converter needs to be built and run.
packages=(
  g++ cmake ninja-build pkg-config
  libxlsxwriter-dev libgsf-1-dev libexpat1-dev zlib1g-dev
  qt6-base-dev qt6-translations-l10n
)
# What the tests need besides: test frameworks, the independent readers,
# the fuzzers' compiler, and for the .deb cpack's dependency scan, the
# manual page and the shell completion.
if [ "$mode" = test ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    python3 python3-openpyxl python3-xlrd
    libapache-poi-java default-jdk-headless
    locales clang libclang-rt-14-dev
    dpkg-dev file lintian man-db bash-completion
  )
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
    ctest --test-dir build-test --output-on-failure -j "$jobs"
    ;;
  *)
    echo "usage: scripts/setup.sh run|test" >&2
    exit 2
    ;;
esac
