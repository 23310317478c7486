#!/usr/bin/env bash
# Rebuilds the LibreOffice-saved spreadsheets (see README.md). Needs
# LibreOffice (soffice) and a built z347conv, whose path is the first
# argument; run from anywhere.
set -euo pipefail
conv="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
to_ods() {
  soffice --headless --norestore "-env:UserInstallation=file://$work/profile" \
    --convert-to ods --outdir "$work" "$1" >/dev/null
}

cp "$here/cells.fods" "$work/cells.fods"
to_ods "$work/cells.fods"
cp "$work/cells.ods" "$here/cells.ods"

"$conv" bin2xls "$here/shop.bin" "$work/shop.xlsx"
to_ods "$work/shop.xlsx"
cp "$work/shop.ods" "$here/shop.ods"
