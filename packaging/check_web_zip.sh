#!/usr/bin/env bash
# Checks the web page's release zip as a site's administrator gets it: the
# page (index.html, its service worker, the core) and, beside it, the licence
# LICENSE.txt and THIRD-PARTY-NOTICES.txt (UTF-8 with a byte order mark and
# CRLF line ends, as in the Windows zip), the latter with the notices of
# Emscripten's runtime that the core carries.
#
#   packaging/check_web_zip.sh dist/gps-update-<version>-web.zip
set -euo pipefail
zip=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=packaging/text_checks.sh
. "$(dirname "$0")/text_checks.sh"
echo "== the web page's zip $(basename "$zip")"
names=$(unzip -Z1 "$zip")
for name in index.html sw.js LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  grep -qx "$name" <<<"$names" || fail "the zip holds no $name"
done
grep -q '^gps_core\..*\.wasm$' <<<"$names" || fail "the zip holds no gps_core wasm"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unzip -q "$zip" LICENSE.txt THIRD-PARTY-NOTICES.txt -d "$dir"
for text in LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  check_windows_text "$dir/$text"
done
grep -q "MIT License" "$dir/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"
grep -q "==== emscripten" "$dir/THIRD-PARTY-NOTICES.txt" && grep -qi "musl" "$dir/THIRD-PARTY-NOTICES.txt" ||
  fail "THIRD-PARTY-NOTICES.txt lacks the notices of Emscripten's runtime"
echo "== the web page's zip: the page and its licence files"
