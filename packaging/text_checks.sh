# shellcheck shell=bash
# Sourced by the zips' checks (check_zip.sh, check_web_zip.sh), which define
# fail MESSAGE.
#
# check_windows_text FILE: FILE is UTF-8 with a byte order mark and ends
# every line with CRLF, as every text file of the zips is (Notepad on
# Windows 7 and 8.1 shows LF ends as one block).
check_windows_text() {
  local file=$1 name lines
  name=$(basename "$file")
  [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
    fail "$name is not UTF-8 with a byte order mark"
  lines=$(wc -l < "$file")
  [ "$lines" -gt 0 ] && [ "$(grep -c $'\r$' "$file")" = "$lines" ] ||
    fail "$name does not end every line with CRLF"
}
