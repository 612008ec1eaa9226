#!/usr/bin/env bash
# Checks the Windows release zip as a user gets it: its checksum file, what it holds, the texts'
# encodings, line ends and widths, and upright.exe's version resource; then sets scale factors
# in its batch file as the user would and runs it under Wine's cmd on a real drawing, to a
# rewritten drawing or to a message and an unchanged one, started by itself without a drawing,
# and with stand-ins for upright.exe that fail and crash. Everything runs in folders whose names
# hold Japanese and spaces, as on a Japanese user's machine, with a Japanese UI in the Japanese
# code page, and the messages also with an English UI. Run it inside tests/wine/session.sh,
# after the package command:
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

echo "== the checksum file"
sums=$zip.sha256
[ -f "$sums" ] || fail "there is no $sums beside the zip"
[ -f "$sums" ] && [ "$(cat "$sums")" = "$(cd "$(dirname "$zip")" && sha256sum "${zip##*/}")" ] ||
  fail "$sums does not hold the zip's SHA-256 and name"

# Japanese and spaces in both paths, as in a Japanese user's folders. Wine takes its code pages
# from the locale, which needs only generating, not installing.
work=$(mktemp -d "${TMPDIR:-/tmp}/upright-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/locale"
for locale in ja_JP en_US; do
  localedef -i "$locale" -f UTF-8 "$work/locale/$locale.UTF-8" 2>/dev/null || [ -d "$work/locale/$locale.UTF-8" ] ||
    { echo "package_check.sh: localedef could not make $locale.UTF-8" >&2; exit 1; }
done
# Wine as a Japanese user's Windows, with 932 as its code pages, and as an English user's, with
# an English UI and the Western pages (Wine takes both from the locale); arrays, so that timeout
# can run them. Every start goes through start.sh, which makes again a start that Wine itself
# failed (also that of upright.exe inside the batch file, whose output cmd passes on).
wine=(env LOCPATH="$work/locale" LC_ALL=ja_JP.UTF-8 "$PWD/tests/wine/start.sh" "$UPRIGHT_WINE")
wine_english=(env LOCPATH="$work/locale" LC_ALL=en_US.UTF-8 "$PWD/tests/wine/start.sh" "$UPRIGHT_WINE")
programs="$work/プログラム ファイル"
drawings="$work/図面 フォルダー"
mkdir "$programs" "$drawings"
(cd "$programs" && cmake -E tar xf "$OLDPWD/$zip")
# One folder whose name carries no version, so that an update keeps the registered path.
app="$programs/upright"

echo "== what the zip holds"
expected="upright/license-ja.txt upright/license.txt upright/readme-ja.txt upright/readme.txt upright/upright.bat upright/upright.exe"
held=$(cd "$programs" && find . -type f -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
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
for text in readme-ja.txt license-ja.txt; do
  ja="$app/$text"
  crlf_only "$ja" || fail "$text has a line that does not end in CR LF"
  [ "$(head -c 3 "$ja" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
    fail "$text does not start with UTF-8's byte-order mark"
  iconv -f UTF-8 -t UTF-8 "$ja" >/dev/null 2>&1 || fail "$text is not valid UTF-8"
  # Hiragana, in UTF-8: E3 81 80 to E3 82 9F.
  LC_ALL=C grep -q $'\xe3[\x81\x82]' "$ja" || fail "$text holds no Japanese"
  # Notepad and the console show a kanji or kana two columns wide; wc -L counts them so.
  line=0
  while IFS= read -r text_line; do
    line=$((line + 1))
    width=$(printf '%s' "${text_line%$'\r'}" | LC_ALL=C.UTF-8 wc -L)
    [ "$width" -le 80 ] || fail "$text:$line is $width columns wide, more than 80"
  done <"$ja"
done
for doc in readme.txt readme-ja.txt; do
  for word in jwc_temp.txt 'set "SCALE=1"' "$version" 'upright: jwc_temp.txt:12: invalid stod argument' \
    'C:\Tools\upright\upright.bat' license-ja.txt 'upright.exe" --version' \
    'upright: scale factor "0,5" in "upright.bat": not a number such as 2 or 0.5' \
    'upright: scale factor "0" in "upright.bat": would shrink the parts to a point' \
    'upright: scale factor in "upright.bat": a space around "=" in the SCALE line' \
    'upright: scale factor "50%" in "upright.bat": a percentage; write the factor' \
    'upright: scale factor in "upright.bat": the SCALE line sets nothing' \
    'upright: scale factor in "upright.bat": the line set "SCLAE=2" does not set' \
    'upright: nothing was turned: the drawing has no circle in line colour 9.' \
    'upright: nothing was turned: no part lies inside a circle in line colour 9.' \
    'upright: there is no jwc_temp.txt in ' \
    'upright: jwc_temp.txt: another program is still writing the drawing' \
    "upright-$version-win64.zip.sha256" "certutil -hashfile upright-$version-win64.zip SHA256"; do
    grep -qF "$word" "$app/$doc" || fail "$doc does not mention $word"
  done
done
# How to save the batch file: Notepad's "UTF-8 with BOM" breaks it.
grep -qF 'UTF-8 without a BOM' "$app/readme.txt" || fail "readme.txt does not say how to save upright.bat"
grep -qF 'UTF-8 (BOM 付き)' "$app/readme-ja.txt" || fail "readme-ja.txt does not say how to save upright.bat"
grep -qF "license.txt" "$app/license-ja.txt" || fail "license-ja.txt does not name license.txt"
grep -qx $'set "SCALE=1"\r' "$app/upright.bat" || fail "upright.bat has no scale factor line to edit"
grep -qF "$(grep '^Copyright ' LICENSE)" "$app/license.txt" || fail "license.txt is not LICENSE"

echo "== upright.exe"
# 64-bit, and running from wherever it is unpacked: only DLLs that every Windows has.
headers=$(x86_64-w64-mingw32-objdump -p "$app/upright.exe")
grep -q '^Magic.*(PE32+)' <<<"$headers" || fail "upright.exe is not a 64-bit program"
dlls=$(grep 'DLL Name:' <<<"$headers" | awk '{print tolower($3)}' | sort -u | tr '\n' ' ')
[ "$dlls" = "kernel32.dll msvcrt.dll " ] || fail "upright.exe imports $dlls"
# The readmes promise Windows Vista (6.0) or later: the header must let it start there, and no
# import may come from a later Windows. These are the later functions that MinGW-w64's runtime
# or a change here would most likely bring.
subsystem=$(awk '/^MajorSubsystemVersion/ {major = $2} /^MinorSubsystemVersion/ {minor = $2}
  END {print major "." minor}' <<<"$headers")
[ "${subsystem%.*}" -lt 6 ] || [ "$subsystem" = 6.0 ] || fail "upright.exe asks for Windows $subsystem"
later='GetSystemTimePreciseAsFileTime|CreateFile2|WaitOnAddress|WakeByAddress(Single|All)|'
later+='GetCurrentThreadStackLimits|SetThreadDescription|GetThreadDescription|PrefetchVirtualMemory|'
later+='SetDefaultDllDirectories|AddDllDirectory|'
later+='GetFileInformationByName|CopyFile2|Wow64GetThreadContext|GetActiveProcessorCount'
! grep -qwE "$later" <<<"$headers" ||
  fail "upright.exe imports a function of Windows 7 or later: $(grep -owE "$later" <<<"$headers" | tr '\n' ' ')"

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
said=$(cd "$drawings" && "${wine[@]}" "$app/upright.exe" --version </dev/null)
[ "$said" = $'upright '"$version"$'\r' ] || fail "upright.exe --version says [$said]"
# The usage sends the reader to a readme that is in the zip: for a Japanese user the Japanese
# one, in Japanese.
said=$(cd "$drawings" && "${wine_english[@]}" "$app/upright.exe" --help </dev/null)
grep -qF 'readme.txt, beside upright.exe' <<<"$said" || fail "upright.exe --help does not name readme.txt"
said=$(cd "$drawings" && "${wine[@]}" "$app/upright.exe" --help </dev/null)
for line in '使い方: upright [倍率]' 'upright.exe と同じフォルダーの readme-ja.txt'; do
  LC_ALL=C grep -qF "$(iconv -f UTF-8 -t CP932 <<<"$line")" <<<"$said" ||
    fail "upright.exe --help under a Japanese UI does not say \"$line\": $said"
done

echo "== the batch file, as the user sets it up and the drawing program calls it"
# The user's own scale factor line, written into the batch file with Notepad's line ends, in
# place of the zip's (a misspelt line would not be found again).
pristine="$work/upright.bat"
cp "$app/upright.bat" "$pristine"
#   set_line DIR LINE
set_line() {
  local escaped=${2//\\/\\\\}
  escaped=${escaped//&/\\&}
  escaped=${escaped//\//\\/}
  cp "$pristine" "$1/upright.bat"
  LC_ALL=C sed -i "s/^set .*SCALE.*\r\$/$escaped\r/" "$1/upright.bat"
  LC_ALL=C grep -qxF "$2"$'\r' "$1/upright.bat" || fail "the scale factor line could not be set to [$2]"
}
#   set_scale DIR VALUE
set_scale() {
  set_line "$1" "set \"SCALE=$2\""
}

# The drawing program writes jwc_temp.txt into a folder, runs the batch file there and waits.
# A key is ready for the batch file's pause. The user's UI is Japanese unless ui=english.
#   [ui=english] call DIR [FOLDER]: the batch file's output; its exit status in $status
call() {
  local bat='Z:'$(tr / '\\' <<<"$1/upright.bat")
  local -a run=("${wine[@]}")
  [ "${ui-}" != english ] || run=("${wine_english[@]}")
  status=0
  # Wine's crash report, which a crashing stand-in brings, holds NUL bytes.
  said=$(cd "${2-$drawings}" && printf '\r\n' | timeout 120 "${run[@]}" cmd /c "$bat" 2>&1 | tr -d '\0') ||
    status=$?
}

# The drawing must be turned upright and scaled, and nothing said.
#   expect_converted SCALE RADIUS POINT
drawing=$'lc9\r\nci 0 0 100 0 360 1 90\r\npt 10 0\r\n'
expect_converted() {
  printf '%s' "$drawing" >"$drawings/jwc_temp.txt"
  set_scale "$app" "$1"
  call "$app"
  [ "$status" = 0 ] || fail "SCALE=$1: the batch file ended with $status: $said"
  [ -z "$said" ] || fail "SCALE=$1: the batch file said [$said]"
  cmp -s <(printf 'lc9\r\nci 0.000000 0.000000 %s 0.000000 360.000000 1.000000 0.000000\r\npt %s\r\n' "$2" "$3") \
    "$drawings/jwc_temp.txt" || fail "SCALE=$1: jwc_temp.txt is not the drawing turned upright and scaled"
}
expect_converted 1 100.000000 '0.000000 -10.000000'
expect_converted 2 200.000000 '0.000000 -20.000000'
# The marking circle is a circle in its own region: a second run scales it, and all in it, again.
call "$app"
[ "$status" = 0 ] && cmp -s <(printf 'lc9\r\nci 0.000000 0.000000 400.000000 0.000000 360.000000 1.000000 0.000000\r\npt 0.000000 -40.000000\r\n') \
  "$drawings/jwc_temp.txt" || fail "SCALE=2 twice: the radius is not 100 -> 200 -> 400 as the readmes say"
expect_converted 0.5 50.000000 '0.000000 -5.000000'
expect_converted .5 50.000000 '0.000000 -5.000000'
expect_converted 5. 500.000000 '0.000000 -50.000000'
expect_converted -1 -100.000000 '-0.000000 10.000000'
expect_converted +2 200.000000 '0.000000 -20.000000'
expect_converted 007 700.000000 '0.000000 -70.000000'

# Refused before upright runs on the drawing: a message, exit status 1, the drawing as it was.
# upright.exe says it, as every message of its own: the English line, showing the value as it
# stands in the batch file, in the ANSI code page; after it, with a Japanese UI, the Japanese
# line that names the batch file and says what to write there, and with an English UI nothing
# more. The batch file's closing words come from upright.exe too, in both languages.
#   [ui=english] expect_refused DIR LINE ENGLISH JAPANESE
expect_refused() {
  printf '%s' "$drawing" >"$drawings/jwc_temp.txt"
  set_line "$1" "$2"
  call "$1"
  [ "$status" = 1 ] || fail "[$2]: the batch file ended with $status, not 1: $said"
  for line in "$3" "upright did not change the drawing." "readme.txt (English) and readme-ja.txt"; do
    LC_ALL=C grep -qF "$line" <<<"$said" || fail "[$2]: the batch file did not say \"$line\": $said"
  done
  if [ "${ui-}" = english ]; then
    ! LC_ALL=C grep -q $'[\x80-\xff]' <<<"$said" || fail "[$2]: more than English for an English user: $said"
  else
    local japanese
    for japanese in "upright: Z:$(tr / '\\' <<<"$1/upright.bat") $4" "upright は図面を変更していません。"; do
      LC_ALL=C grep -qF "$(iconv -f UTF-8 -t CP932 <<<"$japanese")" <<<"$said" ||
        fail "[$2]: no Japanese line \"$japanese\": $said"
    done
  fi
  cmp -s <(printf '%s' "$drawing") "$drawings/jwc_temp.txt" || fail "[$2]: the drawing was changed"
}
in_batch='" in "upright.bat": '
not_a_number='not a number such as 2 or 0.5'
not_a_number_ja='の SCALE の行の倍率が、2 や 0.5 のような数値ではありません。'
zero='would shrink the parts to a point'
zero_ja='の SCALE の行の倍率が 0 です。'
spaced='upright: scale factor in "upright.bat": a space around "=" in the SCALE line (write set "SCALE=2", without spaces)'
spaced_ja='の SCALE の行で、「=」の前後に空白があります。'
# Typing slips that upright.exe itself would read as some other number. Full-width digits and
# "2 times" as Notepad saves them in Shift-JIS come back as they went in (code page 932).
for scale in 0,5 1/2 2mm 1e3 '1 2' '2 ' 1.2.3 . +-2 0x1 $'\x82\x51' $'2\x94\x7b'; do
  expect_refused "$app" "set \"SCALE=$scale\"" "upright: scale factor \"$scale$in_batch$not_a_number" "$not_a_number_ja"
done
# "2 times" in UTF-8, which cmd reads in the console's code page: shown as it was typed.
expect_refused "$app" 'set "SCALE=2倍"' "upright: scale factor \"$(iconv -f UTF-8 -t CP932 <<<'2倍')$in_batch$not_a_number" \
  "$not_a_number_ja"
# The slips that cmd hides: a percent sign it drops ("50%" would reach upright as 50, fifty
# times the size), in ASCII, in full width as Shift-JIS and as UTF-8 save it, after a space; an
# empty value, which leaves SCALE unset; a misspelt name or other quotes, which set some other
# variable; a number too large for upright.
percent='a percentage; write the factor instead (0.5 for 50 %)'
percent_ja='の SCALE の行の倍率「'
for scale in 50% '0.5 %'; do
  expect_refused "$app" "set \"SCALE=$scale\"" "upright: scale factor \"$scale$in_batch$percent" "$percent_ja"
  ui=english expect_refused "$app" "set \"SCALE=$scale\"" "upright: scale factor \"$scale$in_batch$percent" -
done
expect_refused "$app" $'set "SCALE=\x82\x54\x82\x4f\x81\x93"' \
  $'upright: scale factor "\x82\x54\x82\x4f\x81\x93'"$in_batch$percent" "$percent_ja"
expect_refused "$app" 'set "SCALE=５０％"' "upright: scale factor \"$(iconv -f UTF-8 -t CP932 <<<'５０％')$in_batch$percent" \
  "$percent_ja"
ui=english expect_refused "$app" 'set "SCALE=５０％"' "$in_batch$percent" -
empty='upright: scale factor in "upright.bat": the SCALE line sets nothing'
empty_ja='の SCALE の行に倍率が書かれていません。'
expect_refused "$app" 'set "SCALE="' "$empty" "$empty_ja"
ui=english expect_refused "$app" 'set "SCALE="' "$empty" -
alike_ja='に、倍率を指定する set "SCALE=…" の行がありません。'
for misspelt in 'set "SCLAE=2"' "set 'SCALE=2'"; do
  alike="upright: scale factor in \"upright.bat\": the line $misspelt does not set SCALE"
  expect_refused "$app" "$misspelt" "$alike" "$alike_ja"
  ui=english expect_refused "$app" "$misspelt" "$alike" -
done
nines=$(printf '9%.0s' $(seq 400))
range='too large, or too close to 0, for upright'
expect_refused "$app" "set \"SCALE=$nines\"" "upright: scale factor \"$nines$in_batch$range" "の SCALE の行の倍率が大きすぎるか"
ui=english expect_refused "$app" "set \"SCALE=$nines\"" "upright: scale factor \"$nines$in_batch$range" -
for scale in 0 0.0 -0 00. .000; do
  expect_refused "$app" "set \"SCALE=$scale\"" "upright: scale factor \"$scale$in_batch$zero" "$zero_ja"
done
# A space around "=": cmd takes the one before into the variable's name, the one after into
# its value.
for line in 'set "SCALE = 2"' 'set "SCALE =2"' 'set "SCALE= 2"' 'set SCALE = 2'; do
  expect_refused "$app" "$line" "$spaced" "$spaced_ja"
done
# An English user reads the English line alone.
ui=english expect_refused "$app" 'set "SCALE=0,5"' "upright: scale factor \"0,5$in_batch$not_a_number" -
ui=english expect_refused "$app" 'set "SCALE=0"' "upright: scale factor \"0$in_batch$zero" -
ui=english expect_refused "$app" 'set "SCALE = 2"' "$spaced" -
# Characters that mean something to cmd must neither break the check nor run anything: upright
# gets the value from the environment, and shows it as it is.
for scale in '2&echo ran' '2|echo ran' '2^' '2 >ran.txt' '<2' '(2)' '2!' '!SCALE!' '2"3"&echo ran'; do
  expect_refused "$app" "set \"SCALE=$scale\"" "upright: scale factor \"$scale$in_batch$not_a_number" "$not_a_number_ja"
  ! grep -q '^ran' <<<"$said" || fail "SCALE=[$scale]: something ran: $said"
done

# On a console the message reads right whatever its code page: upright.exe writes it there in
# UTF-16. Here in code page 437, which has no Japanese; Wine shows the console on a
# pseudo-terminal, in the locale's UTF-8, drawing a space as a cursor move and wrapping lines.
if command -v script >/dev/null; then
  printf '%s' "$drawing" >"$drawings/jwc_temp.txt"
  set_scale "$app" 0,5
  # Wine straight, not through start.sh: holding the output would take the console away.
  on_console=(env LOCPATH="$work/locale" LC_ALL=ja_JP.UTF-8 "$UPRIGHT_WINE")
  command=$(printf "'%s' " "${on_console[@]}" cmd /c chcp 437 '&' "Z:$(tr / '\\' <<<"$app/upright.bat")")
  screen=$(cd "$drawings" && printf '\r\n' | timeout 120 script -qec "$command" /dev/null |
    sed -E 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r\n ') || true
  for line in "upright: scale factor \"0,5$in_batch$not_a_number" \
    "upright: Z:$(tr / '\\' <<<"$app/upright.bat") $not_a_number_ja"; do
    [[ $screen == *"${line// /}"* ]] || fail "on a console in code page 437, not shown: $line; the screen: $screen"
  done
else
  echo "package_check.sh: no script(1) here for a pseudo-terminal: the console is not checked"
fi

# Only exit code 0 is success: upright's own failure, and a crash (0xC0000005, a negative
# code that "if not errorlevel 1" would take for success). A stand-in in upright.exe's place
# passes the check of the scale factor and then fails or crashes as the scale factor asks.
standin="$work/代役 フォルダー"
mkdir "$standin"
cp "$app/upright.bat" "$standin/"
x86_64-w64-mingw32-g++-posix -O2 -static -o "$standin/upright.exe" tests/wine/stand_in.cpp
printf '%s' "$drawing" >"$drawings/jwc_temp.txt"
set_scale "$standin" 1
call "$standin"
[ "$status" = 1 ] || fail "upright.exe ending with 1: the batch file ended with $status"
grep -qF "upright did not change the drawing." <<<"$said" || fail "upright.exe ending with 1: the batch file said [$said]"
set_scale "$standin" 2
call "$standin"
[ "$status" = 1 ] || fail "upright.exe crashing: the batch file ended with $status"
grep -qF "upright stopped unexpectedly (exit code -1073741819)." <<<"$said" ||
  fail "upright.exe crashing: the batch file did not say so: $said"
# The same crash, and the failure, when upright.exe can say the batch file's messages (the
# stand-in hands them to a real one): in Japanese for a Japanese user.
cp "$app/upright.exe" "$standin/upright-say.exe"
for ui in japanese english; do
  for case in "2|upright stopped unexpectedly (exit code -1073741819).|upright が予期せず終了しました（終了コード -1073741819）。" \
    "1|upright did not change the drawing.|upright は図面を変更していません。"; do
    IFS='|' read -r scale english japanese <<<"$case"
    set_scale "$standin" "$scale"
    call "$standin"
    [ "$status" = 1 ] || fail "SCALE=$scale with upright-say.exe, $ui UI: the batch file ended with $status"
    LC_ALL=C grep -qF "$english" <<<"$said" || fail "SCALE=$scale, $ui UI: no \"$english\": $said"
    if [ "$ui" = japanese ]; then
      LC_ALL=C grep -qF "$(iconv -f UTF-8 -t CP932 <<<"$japanese")" <<<"$said" ||
        fail "SCALE=$scale, Japanese UI: no \"$japanese\": $said"
    else
      ! LC_ALL=C grep -q $'[\x80-\xff]' <<<"$said" || fail "SCALE=$scale, English UI: more than English: $said"
    fi
  done
done
ui=
rm "$standin/upright-say.exe"

echo "== the batch file started by itself"
# A double-click, or a start from its own folder: there is no jwc_temp.txt. The batch file says
# that the drawing program starts it and ends with 1, without running upright.exe (the stand-in
# would say so; the real one would create an empty drawing) and without creating anything.
#   expect_no_drawing DIR FOLDER
expect_no_drawing() {
  call "$1" "$2"
  [ "$status" = 1 ] || fail "no drawing in $2: the batch file ended with $status, not 1: $said"
  local folder
  folder=$(iconv -f UTF-8 -t CP932 <<<"Z:$(tr / '\\' <<<"$2")")
  [ "${ui-}" != english ] || folder=
  for line in "upright: there is no jwc_temp.txt in \"$folder" \
    "Your drawing program runs this batch file after it has written the drawing to"; do
    LC_ALL=C grep -qF "$line" <<<"$said" || fail "no drawing in $2: the batch file did not say \"$line\": $said"
  done
  # The real upright.exe says it in Japanese too; the stand-in cannot, and the batch file's
  # English lines stand.
  if [ "${ui-}" != english ] && [ -z "${english_only-}" ]; then
    japanese=$(iconv -f UTF-8 -t CP932 <<<"upright: フォルダー「Z:$(tr / '\\' <<<"$2")」に jwc_temp.txt がありません。")
    LC_ALL=C grep -qF "$japanese" <<<"$said" || fail "no drawing in $2: no Japanese line: $said"
  fi
  ! grep -q 'stand-in' <<<"$said" || fail "no drawing in $2: upright.exe ran: $said"
}
rm "$drawings/jwc_temp.txt"
set_scale "$standin" 3
english_only=1 expect_no_drawing "$standin" "$drawings"
ui=english expect_no_drawing "$standin" "$drawings"
set_scale "$app" 2
expect_no_drawing "$app" "$app"
expect_no_drawing "$app" "$drawings"
ui=english expect_no_drawing "$app" "$drawings"
[ -z "$(ls -A "$drawings")" ] || fail "the batch file without a drawing left [$(ls -A "$drawings")]"
held=$(cd "$programs" && find . -type f -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$held" = "$expected " ] || fail "the batch file without a drawing left [$held] in its own folder"

# upright's own message, through the batch file.
bad=$'lc9\r\nci 0 0 100 0 360 1 90\r\npt 1 x\r\n'
printf '%s' "$bad" >"$drawings/jwc_temp.txt"
set_scale "$app" 2
call "$app"
[ "$status" = 1 ] || fail "a bad drawing: the batch file ended with $status, not 1"
for line in "upright: jwc_temp.txt:3: invalid stod argument" "upright did not change the drawing."; do
  grep -qF "$line" <<<"$said" || fail "a bad drawing: the batch file did not say \"$line\": $said"
done
cmp -s <(printf '%s' "$bad") "$drawings/jwc_temp.txt" || fail "a bad drawing was changed"

echo "== a drawing in which nothing turns"
# No circle in line colour 9 (one in colour 8), or circles with nothing inside: the drawing is
# rewritten as always, and the batch file shows why nothing turned and waits for a key; the
# same run of upright.exe alone says nothing and ends with 0.
#   [ui=english] expect_notice DRAWING REWRITTEN ENGLISH JAPANESE
expect_notice() {
  printf '%s' "$1" >"$drawings/jwc_temp.txt"
  set_scale "$app" 1
  call "$app"
  [ "$status" = 0 ] || fail "[$3]: the batch file ended with $status, not 0: $said"
  LC_ALL=C grep -qF "$3" <<<"$said" || fail "[$3]: the batch file did not say it: $said"
  if [ "${ui-}" = english ]; then
    ! LC_ALL=C grep -q $'[\x80-\xff]' <<<"$said" || fail "[$3]: more than English for an English user: $said"
  else
    LC_ALL=C grep -qF "$(iconv -f UTF-8 -t CP932 <<<"$4")" <<<"$said" || fail "[$3]: no Japanese line \"$4\": $said"
  fi
  # The window waits: cmd's pause prompt, as it reads in this UI (start.sh passes a program's
  # standard output on before its standard error, so the prompt comes before the notice).
  local -a run=("${wine[@]}")
  [ "${ui-}" != english ] || run=("${wine_english[@]}")
  local prompt
  prompt=$(cd "$drawings" && printf '\r\n' | "${run[@]}" cmd /c pause 2>&1 | tr -d '\r\n')
  [ -n "$prompt" ] && LC_ALL=C grep -qF "$prompt" <<<"$said" || fail "[$3]: no pause [$prompt]: $said"
  cmp -s <(printf '%s' "$2") "$drawings/jwc_temp.txt" || fail "[$3]: jwc_temp.txt is not the drawing rewritten"
  printf '%s' "$1" >"$drawings/jwc_temp.txt"
  local alone
  alone=$(cd "$drawings" && "${wine[@]}" "$app/upright.exe" 1 </dev/null 2>&1) && [ -z "$alone" ] ||
    fail "[$3]: upright.exe alone did not end silently with 0: $alone"
  cmp -s <(printf '%s' "$2") "$drawings/jwc_temp.txt" || fail "[$3]: upright.exe alone did not rewrite the drawing"
}
no_circle='upright: nothing was turned: the drawing has no circle in line colour 9.'
no_circle_ja='upright: 図面に線色 9 の円（目印の円）がないため、何も回転していません。'
nothing_inside='upright: nothing was turned: no part lies inside a circle in line colour 9.'
nothing_inside_ja='upright: 目印の円（線色 9 の円）の中に要素がないため、何も回転していません。'
for ui in japanese english; do
  expect_notice $'lc8\r\nci 0 0 100 0 360 1 90\r\npt 10 0\r\nhq\r\n' \
    $'lc8\r\nci 0 0 100 0 360 1 90\r\npt 10 0\r\nhd\r\n' "$no_circle" "$no_circle_ja"
  expect_notice $'lc9\r\nci 0 0 100 0 360 1 90\r\nlc1\r\npt 1000 0\r\n 10 0 1000 0\r\n' \
    $'lc9\r\nci 0.000000 0.000000 100.000000 0.000000 360.000000 1.000000 0.000000\r\nlc1\r\npt 1000 0\r\n 10 0 1000 0\r\n' \
    "$nothing_inside" "$nothing_inside_ja"
done
ui=

left=$(cd "$drawings" && ls -A)
[ "$left" = jwc_temp.txt ] || fail "the drawing's folder holds [$left]"

if [ "$failures" -gt 0 ]; then
  echo "package_check.sh: $failures failures" >&2
  exit 1
fi
echo "package_check.sh: the zip is as a user needs it"
