#!/usr/bin/env bash
# Rebuilds the LibreOffice-saved workbooks from libreoffice.fods (see
# README.md). Needs LibreOffice (soffice); run from anywhere.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cp "$here/libreoffice.fods" "$work/libreoffice.fods"
# The same sheet in the 1904 date system.
sed 's|<office:spreadsheet>|<office:spreadsheet><table:calculation-settings><table:null-date table:date-value="1904-01-01"/></table:calculation-settings>|' \
  "$here/libreoffice.fods" > "$work/libreoffice_1904.fods"

for f in libreoffice libreoffice_1904; do
  soffice --headless --norestore "-env:UserInstallation=file://$work/profile" \
    --convert-to xlsx --outdir "$work" "$work/$f.fods" >/dev/null
  cp "$work/$f.xlsx" "$here/$f.xlsx"
done
