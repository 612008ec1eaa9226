#!/usr/bin/env bash
# Checks the Windows release zip as a user gets it: unpacks it, looks at what it holds, at the
# texts' encodings and line ends and at upright.exe's version resource, then sets a scale factor
# in a copy of its batch file as the user would and runs that under Wine's cmd on a real
# drawing, once to a rewritten drawing and once to a message and an unchanged one. Run it
# inside tests/wine/session.sh, after the package command:
#   cmake --workflow --preset windows-package && tests/wine/session.sh tests/wine/package_check.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

: "${UPRIGHT_WINE:?run this inside tests/wine/session.sh}"
version=$(sed -n 's/^project(upright VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=build-windows-package/package/upright-$version-win64.zip
[ -f "$zip" ] || { echo "package_check.sh: $zip is missing: run the package command first" >&2; exit 1; }

failures=0
fail() {
  echo "package_check.sh: $*" >&2
  failures=$((failures + 1))
}

# Spaces in both paths, as under "Program Files" and in a user's drawing folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/upright-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/Program Files" "$work/My drawings"
(cd "$work/Program Files" && cmake -E tar xf "$OLDPWD/$zip")
app="$work/Program Files/upright-$version-win64"

echo "== what the zip holds"
expected="license.txt readme-ja.txt readme.txt upright.bat upright.exe"
held=$(cd "$app" && find . -type f -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$held" = "$expected " ] || fail "the zip holds [$held], not [$expected]"

# Every line ends in CR LF: as many CRs as LFs, each CR right before an LF, and the last byte
# an LF.
crlf_only() {
  local lf cr crlf
  lf=$(tr -cd '\n' <"$1" | wc -c)
  cr=$(tr -cd '\r' <"$1" | wc -c)
  crlf=$(LC_ALL=C grep -c $'\r$' "$1" || true)
  [ "$lf" -gt 0 ] && [ "$lf" = "$cr" ] && [ "$cr" = "$crlf" ] && [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ]
}

echo "== encodings and line ends"
for text in readme.txt license.txt upright.bat; do
  crlf_only "$app/$text" || fail "$text has a line that does not end in CR LF"
  # cmd reads a batch file in the OEM code page: only ASCII means the same in all of them.
  ! LC_ALL=C grep -q $'[^\t\r -~]' "$app/$text" || fail "$text is not plain ASCII"
done
ja="$app/readme-ja.txt"
crlf_only "$ja" || fail "readme-ja.txt has a line that does not end in CR LF"
[ "$(head -c 3 "$ja" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
  fail "readme-ja.txt does not start with UTF-8's byte-order mark"
iconv -f UTF-8 -t UTF-8 "$ja" >/dev/null 2>&1 || fail "readme-ja.txt is not valid UTF-8"
# Hiragana, in UTF-8: E3 81 80 to E3 82 9F.
LC_ALL=C grep -q $'\xe3[\x81\x82]' "$ja" || fail "readme-ja.txt holds no Japanese"
for doc in readme.txt readme-ja.txt; do
  for word in jwc_temp.txt 'set "SCALE=1"' "$version" 'upright: jwc_temp.txt:12: invalid stod argument'; do
    grep -qF "$word" "$app/$doc" || fail "$doc does not mention $word"
  done
done
grep -qx $'set "SCALE=1"\r' "$app/upright.bat" || fail "upright.bat has no scale factor line to edit"
grep -qF "$(grep '^Copyright ' LICENSE)" "$app/license.txt" || fail "license.txt is not LICENSE"

echo "== upright.exe"
# 64-bit, and running from wherever it is unpacked: only DLLs that every Windows has.
headers=$(x86_64-w64-mingw32-objdump -p "$app/upright.exe")
grep -q '^Magic.*(PE32+)' <<<"$headers" || fail "upright.exe is not a 64-bit program"
dlls=$(grep 'DLL Name:' <<<"$headers" | awk '{print tolower($3)}' | sort -u | tr '\n' ' ')
[ "$dlls" = "kernel32.dll msvcrt.dll " ] || fail "upright.exe imports $dlls"

echo "== version resource"
resources=$(x86_64-w64-mingw32-windres -i "$app/upright.exe" -O rc)
IFS=. read -r major minor patch <<<"$version"
grep -qx " FILEVERSION $major, $minor, $patch, 0" <<<"$resources" || fail "FILEVERSION is not $version"
grep -qx " PRODUCTVERSION $major, $minor, $patch, 0" <<<"$resources" || fail "PRODUCTVERSION is not $version"
for value in "ProductName|upright" "FileVersion|$version" "ProductVersion|$version" \
  "OriginalFilename|upright.exe" "LegalCopyright|$(grep '^Copyright ' LICENSE)"; do
  grep -qxF "      VALUE \"${value%%|*}\", \"${value#*|}\"" <<<"$resources" ||
    fail "the version resource lacks ${value%%|*} \"${value#*|}\""
done
grep -q 'VALUE "FileDescription", "upright: ' <<<"$resources" || fail "the version resource has no FileDescription"
said=$(cd "$work/My drawings" && "$UPRIGHT_WINE" "$app/upright.exe" --version </dev/null)
[ "$said" = $'upright '"$version"$'\r' ] || fail "upright.exe --version says [$said]"
# The usage sends the reader to a readme that is in the zip.
said=$(cd "$work/My drawings" && "$UPRIGHT_WINE" "$app/upright.exe" --help </dev/null)
grep -qF 'readme.txt, beside upright.exe' <<<"$said" || fail "upright.exe --help does not name readme.txt"

echo "== the batch file, as the user sets it up and the drawing program calls it"
# The user's own scale factor, written in a copy of the batch file with Notepad's line ends.
sed -i 's/^set "SCALE=1"\r$/set "SCALE=2"\r/' "$app/upright.bat"
grep -qx $'set "SCALE=2"\r' "$app/upright.bat" || fail "the scale factor line could not be edited"
bat='Z:'$(tr / '\\' <<<"$app/upright.bat")

# The drawing program writes jwc_temp.txt into a folder, runs the batch file there and waits.
call() {
  (cd "$work/My drawings" && printf '\r\n' | timeout 120 "$UPRIGHT_WINE" cmd /c "$bat" 2>&1)
}
drawing=$'lc9\r\nci 0 0 100 0 360 1 90\r\nlc1\r\n 10 0 20 0\r\nch 10 0 1 0 "\x93\xfa\x96\x7b\x8c\xea  "\r\npt 500 500\r\nhq\r\n'
rewritten=$'lc9\r\nci 0.000000 0.000000 200.000000 0.000000 360.000000 1.000000 0.000000\r\nlc1\r\n'
rewritten+=$' 0.000000 -20.000000 0.000000 -40.000000\r\n'
rewritten+=$'ch 0.000000 -20.000000 0.000000 -2.000000 "\x93\xfa\x96\x7b\x8c\xea  "\r\npt 500 500\r\nhd\r\n'
printf '%s' "$drawing" >"$work/My drawings/jwc_temp.txt"
status=0
said=$(call) || status=$?
[ "$status" = 0 ] || fail "a good drawing: the batch file ended with $status: $said"
[ -z "$said" ] || fail "a good drawing: the batch file said [$said]"
cmp -s <(printf '%s' "$rewritten") "$work/My drawings/jwc_temp.txt" ||
  fail "a good drawing: jwc_temp.txt is not the drawing turned upright and doubled"

bad=$'lc9\r\nci 0 0 100 0 360 1 90\r\npt 1 x\r\n'
printf '%s' "$bad" >"$work/My drawings/jwc_temp.txt"
status=0
said=$(call) || status=$?
[ "$status" = 1 ] || fail "a bad drawing: the batch file ended with $status, not 1"
for line in "upright: jwc_temp.txt:3: invalid stod argument" "upright did not change the drawing."; do
  grep -qF "$line" <<<"$said" || fail "a bad drawing: the batch file did not say \"$line\": $said"
done
cmp -s <(printf '%s' "$bad") "$work/My drawings/jwc_temp.txt" || fail "a bad drawing was changed"

left=$(cd "$work/My drawings" && ls -A)
[ "$left" = jwc_temp.txt ] || fail "the drawing's folder holds [$left]"

if [ "$failures" -gt 0 ]; then
  echo "package_check.sh: $failures failures" >&2
  exit 1
fi
echo "package_check.sh: the zip is as a user needs it"
