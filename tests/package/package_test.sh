#!/usr/bin/env bash
# The Debian package as an administrator gets it: made by cpack from this
# build folder's configuration, unpacked into a scratch root with dpkg -x
# (never installed on the machine), and used from there.
#
#   package_test.sh build CPACK CONFIG WORK     makes and unpacks it
#   package_test.sh contents WORK VERSION GUI   what it holds
#   package_test.sh cli WORK VERSION SAMPLE     the unpacked z347conv
#   package_test.sh manpage WORK VERSION        the manual page
#   package_test.sh completion WORK GUI         the bash completion
#   package_test.sh lintian WORK                Debian's own checks
#
# WORK is a folder of the test's own; GUI is ON when the window is built.
set -euo pipefail
export LC_ALL=C.UTF-8

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null ||
      fail "$tool is missing (scripts/setup.sh installs it)"
  done
}

the_package() {
  local debs=("$1"/out/*.deb)
  [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] ||
    fail "expected one package in $1/out, found: ${debs[*]}"
  echo "${debs[0]}"
}

mode="$1"
shift
case "$mode" in
  build)
    cpack="$1" config="$2" work="$3"
    need dpkg-deb dpkg-shlibdeps file
    rm -rf "$work"
    mkdir -p "$work/out" "$work/root"
    "$cpack" -G DEB --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1 ||
      { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
    rm -rf "$work/out/_CPack_Packages"
    deb="$(the_package "$work")"
    dpkg-deb -x "$deb" "$work/root"
    dpkg-deb -f "$deb" >"$work/control"
    ;;

  contents)
    work="$1" version="$2" gui="$3"
    deb="$(the_package "$work")"
    arch="$(dpkg --print-architecture)"
    [ "$(basename "$deb")" = "z347conv_${version}_${arch}.deb" ] ||
      fail "package named $(basename "$deb"), not z347conv_${version}_${arch}.deb"
    root="$work/root"
    files=(usr/bin/z347conv usr/share/man/man1/z347conv.1.gz
           usr/share/bash-completion/completions/z347conv
           usr/share/doc/z347conv/copyright usr/share/doc/z347conv/changelog.gz)
    executables=(usr/bin/z347conv)
    links=()
    if [ "$gui" = ON ]; then
      files+=(usr/bin/z347conv-gui usr/share/applications/z347conv.desktop
              usr/share/icons/hicolor/scalable/apps/z347conv.svg)
      executables+=(usr/bin/z347conv-gui)
      links+=(usr/share/man/man1/z347conv-gui.1.gz:z347conv.1.gz
              usr/share/bash-completion/completions/z347conv-gui:z347conv)
    fi
    for f in "${files[@]}"; do
      [ -f "$root/$f" ] || fail "the package has no /$f"
    done
    for f in "${executables[@]}"; do
      [ -x "$root/$f" ] || fail "/$f is not executable"
    done
    for pair in "${links[@]}"; do
      link="${pair%%:*}" target="${pair#*:}"
      [ "$(readlink "$root/$link")" = "$target" ] ||
        fail "/$link does not point at $target"
    done
    for f in usr/share/man/man1/z347conv.1.gz usr/share/doc/z347conv/changelog.gz; do
      gzip -t "$root/$f" || fail "/$f is not gzip-compressed"
    done
    # The page's title and the changelog's first entry carry the version.
    zcat "$root/usr/share/man/man1/z347conv.1.gz" | grep -q "^\.TH .*\"z347conv $version\"" ||
      fail "the manual page's title does not name version $version"
    zcat "$root/usr/share/doc/z347conv/changelog.gz" | head -n 1 |
      grep -qF "z347conv ($version)" ||
      fail "the changelog's first entry is not for version $version"

    control="$work/control"
    for field in Package Version Architecture Maintainer Section Priority Description Depends; do
      grep -q "^$field: ." "$control" || fail "the control file has no $field field"
    done
    grep -qx "Version: $version" "$control" || fail "the package is not version $version"
    # A line of long description, not only the summary.
    grep -q '^ [^ ]' "$control" || fail "the package has no long description"
    depends="$(sed -n 's/^Depends: //p' "$control")"
    # Computed from the binaries: the libraries they link, with versions.
    for lib in libc6 libstdc++6 libxlsxwriter4 libgsf-1-114; do
      [[ ", $depends," == *", $lib ("* ]] ||
        fail "Depends lacks $lib with a version (from dpkg-shlibdeps): $depends"
    done
    # nettle's symbols file gives the functions used no lowest version.
    [[ ", $depends," == *", libnettle8"[\ ,]* ]] ||
      fail "Depends lacks libnettle8 (from dpkg-shlibdeps): $depends"
    if [ "$gui" = ON ]; then
      for lib in libqt6widgets6 qt6-translations-l10n; do
        [[ ", $depends," == *", $lib"[\ ,]* ]] || fail "Depends lacks $lib: $depends"
      done
    fi
    ;;

  cli)
    work="$1" version="$2" sample="$3"
    z347conv="$work/root/usr/bin/z347conv"
    scratch="$work/cli"
    rm -rf "$scratch"
    mkdir -p "$scratch"
    "$z347conv" --help >"$scratch/help" || fail "--help ended with status $?"
    grep -q '^Usage: z347conv bin2xls' "$scratch/help" || fail "--help shows no usage"
    [ "$("$z347conv" --version)" = "z347conv $version" ] ||
      fail "--version prints '$("$z347conv" --version)', not 'z347conv $version'"
    "$z347conv" bin2xls "$sample" "$scratch/sample.xlsx" >"$scratch/out1" 2>"$scratch/err1" ||
      { cat "$scratch/err1"; fail "bin2xls failed"; }
    "$z347conv" xls2bin "$scratch/sample.xlsx" "$scratch/back.bin" >"$scratch/out2" 2>"$scratch/err2" ||
      { cat "$scratch/err2"; fail "xls2bin failed"; }
    for out in out1 out2; do
      [ "$(cat "$scratch/$out")" = "Конвертация прошла успешно" ] ||
        fail "unexpected output: $(cat "$scratch/$out")"
    done
    cmp "$sample" "$scratch/back.bin" || fail "the database did not come back byte for byte"
    ;;

  manpage)
    work="$1" version="$2"
    need man groff
    page="$work/root/usr/share/man/man1/z347conv.1.gz"
    source="$work/z347conv.1"
    zcat "$page" >"$source"
    # As man renders it (lintian's way), and through groff with every
    # warning on; either must be silent.
    MANROFFSEQ='' MANWIDTH=80 man --warnings=w -E UTF-8 -l -Tutf8 -Z "$page" \
      >/dev/null 2>"$work/man.err" || fail "man -l failed: $(cat "$work/man.err")"
    [ ! -s "$work/man.err" ] || fail "man -l warns: $(cat "$work/man.err")"
    groff -k -K utf-8 -ww -man -Tutf8 "$source" >"$work/page.txt" 2>"$work/groff.err" ||
      fail "groff failed: $(cat "$work/groff.err")"
    [ ! -s "$work/groff.err" ] || fail "groff -ww warns: $(cat "$work/groff.err")"

    # True to --help: every way of calling it that the usage shows is in
    # the synopsis, and every exit status it names has an entry.
    text="$(MANWIDTH=80 man -l "$page" 2>/dev/null)"
    synopsis="$(sed -n '/^SYNOPSIS/,/^[A-Z]/p' <<<"$text")"
    words="$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$text")"
    help="$("$work/root/usr/bin/z347conv" --help)"
    commands="$(sed -nE 's/^(Usage:)? +z347conv ([a-z0-9]+) .*/\2/p' <<<"$help")"
    [ "$(wc -l <<<"$commands")" -ge 2 ] || fail "no commands found in --help: $help"
    for command in $commands; do
      grep -qE "^ +z347conv $command( |\$)" <<<"$synopsis" ||
        fail "the synopsis lacks '$command', which --help shows"
    done
    grep -qE '^ +z347conv --help \| --version$' <<<"$synopsis" ||
      fail "the synopsis lacks --help and --version"
    statuses="$(tr '\n' ' ' <<<"$help" | sed -nE 's/.*Exit status: //p')"
    [ -n "$statuses" ] || fail "--help names no exit status"
    for status in $(grep -oE '\b[0-9]+ [a-z]' <<<"$statuses" | cut -d' ' -f1); do
      grep -qE "^ {7}$status( |\$)" <<<"$words" ||
        fail "EXIT STATUS lacks $status, which --help names"
    done
    for section in NAME SYNOPSIS DESCRIPTION COMMANDS 'THE WAY BACK' MESSAGES 'EXIT STATUS' EXAMPLES; do
      grep -qx "$section" <<<"$text" || fail "the page has no $section section"
    done
    grep -q 'Конвертация прошла успешно' <<<"$text" || fail "the page lacks the success message"
    ;;

  completion)
    work="$1" gui="$2"
    root="$work/root"
    system=/usr/share/bash-completion/bash_completion
    [ -f "$system" ] || fail "$system is missing (bash-completion; scripts/setup.sh installs it)"
    files="$work/completion"
    rm -rf "$files"
    mkdir -p "$files/shop files"
    touch "$files/"{shop.bin,OLD.BIN,book.xlsx,book.xls,book.ods,BOOK.XLSX,BOOK.ODS,notes.txt,book.xlsx.txt,notes.odt}
    # Each case: the line typed so far, then what Tab offers, sorted, one
    # per line. Folders are offered along with the files, to reach them.
    expect() {
      local line="$1" want="$2" got
      got="$(cd "$files" && env -i HOME="$files" PATH="$PATH" \
        BASH_COMPLETION_USER_DIR="$files/none" XDG_DATA_DIRS="$root/usr/share" \
        bash --norc --noprofile -c '
          source "$1"
          line="$2"
          read -r -a COMP_WORDS <<<"$line"
          [[ $line == *" " ]] && COMP_WORDS+=("")
          COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
          COMP_LINE=$line COMP_POINT=${#line}
          # The loader bash-completion runs on the first Tab for a command.
          _completion_loader "${COMP_WORDS[0]}"
          spec=$(complete -p "${COMP_WORDS[0]}") || exit 3
          fn=$(sed -nE "s/.* -F ([^ ]+) .*/\1/p" <<<"$spec")
          [ -n "$fn" ] || exit 4
          COMPREPLY=()
          "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" \
            "${COMP_WORDS[COMP_CWORD-1]}"
          printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$system" "$line")" ||
        fail "completing '$line' failed (status $?)"
      [ "$got" = "$(printf '%b' "$want" | sort)" ] ||
        fail "completing '$line' offered [$(tr '\n' ' ' <<<"$got")], want [$(printf '%b' "$want" | tr '\n' ' ')]"
    }
    expect 'z347conv ' 'bin2xls\nxls2bin\ncheck\n--help\n--version'
    expect 'z347conv x' 'xls2bin'
    expect 'z347conv --' '--help\n--version'
    expect 'z347conv bin2xls ' 'shop.bin\nOLD.BIN\nshop files'
    expect 'z347conv bin2xls shop.bin ' 'book.xlsx\nbook.xls\nbook.ods\nBOOK.XLSX\nBOOK.ODS\nshop files'
    expect 'z347conv bin2xls shop.bin b' 'book.xlsx\nbook.xls\nbook.ods'
    expect 'z347conv xls2bin ' 'book.xlsx\nbook.xls\nbook.ods\nBOOK.XLSX\nBOOK.ODS\nshop files'
    expect 'z347conv xls2bin book.xls ' 'shop.bin\nOLD.BIN\nshop files'
    expect 'z347conv check ' 'book.xlsx\nbook.xls\nbook.ods\nBOOK.XLSX\nBOOK.ODS\nshop files'
    expect 'z347conv check book.xls ' ''
    expect 'z347conv bin2xls shop.bin book.xls ' ''
    expect 'z347conv --help ' ''
    if [ "$gui" = ON ]; then
      expect 'z347conv-gui ' ''
    fi
    ;;

  lintian)
    work="$1"
    need lintian
    deb="$(the_package "$work")"
    # Errors fail; warnings are printed for whoever reads the log. Status 2
    # means tags at the failing level (errors), 1 that lintian itself
    # could not run.
    status=0
    lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
      status=$?
    cat "$work/lintian.log"
    [ "$status" -ne 1 ] || fail "lintian could not check the package"
    if [ "$status" -ne 0 ] || grep -q '^E: ' "$work/lintian.log"; then
      fail "lintian reports errors"
    fi
    ;;

  *)
    fail "unknown mode $mode"
    ;;
esac
