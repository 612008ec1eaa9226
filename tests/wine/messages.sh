#!/usr/bin/env bash
# A message as a user of upright.exe gets it, both its lines written by one path: redirected to
# a file in the ANSI code page (932 in a Japanese locale), the Japanese line left out where that
# page cannot hold it; on a console (Wine gives the program one on a pseudo-terminal) shown
# whatever the console's code page, the system's reason in the English line too, which Windows
# gives in the user's language; an English user gets the message alone, byte for byte as
# before. The Japanese line names the folder, here one with a Japanese name.
# check.sh runs it inside tests/wine/session.sh:
#   tests/wine/messages.sh UPRIGHT_EXE
set -euo pipefail

: "${UPRIGHT_WINE:?run this inside tests/wine/session.sh}"
exe=$1
# Every start goes through start.sh, which makes again a start that Wine itself failed.
start=$(cd "$(dirname "$0")" && pwd)/start.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/upright-messages-XXXXXX")
work=$(realpath "$work")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "messages.sh: $*" >&2
  exit 1
}

# Wine takes the UI language from LC_MESSAGES and the code pages from LC_CTYPE; it shows a
# console's characters in the terminal in the locale's code set, so the locales must exist:
# they are made here, for this run, not installed.
for locale in ja_JP en_US; do
  localedef -i "$locale" -f UTF-8 "$work/$locale.UTF-8" >/dev/null 2>&1 || true
  [ -d "$work/$locale.UTF-8" ] || fail "localedef could not make $locale.UTF-8"
done
export LOCPATH=$work

bad_drawing=$'pt 1 2\r\npt 1 x\r\n'
good_drawing=$'pt 1 2\r\n'
english='upright: jwc_temp.txt:2: invalid stod argument'
unchanged='図面（jwc_temp.txt）は変更していません。'
# The folder of case NAME: a Japanese name for a Japanese user. Wine under the C locale reads
# no such name (it starts the program elsewhere), as an English system would not hold one.
dir_of() {
  case $1 in
    english-*) printf '%s' "$work/$1" ;;
    *) printf '%s' "$work/図面 $1" ;;
  esac
}
# That folder as Windows names it: Wine gives the root of the file system drive Z:.
folder_of() {
  local path
  path="Z:$(dir_of "$1")"
  printf '%s' "${path//\//\\}"
}
japanese() {
  printf '%s' "upright: $(folder_of "$1")\\jwc_temp.txt の 2 行目に、数値として読み取れない値があります。その行にあたる要素を描き直すか、選択範囲から外してください。$unchanged"
}
# A read-only drawing: the reason comes from Windows, in Japanese for a Japanese user.
denied='アクセスが拒否されました'
read_only_english="upright: jwc_temp.txt: $denied。"
read_only_japanese() {
  printf '%s' "upright: $(folder_of "$1")\\jwc_temp.txt は読み取り専用のため、置き換えられません（$denied）。変更してよいファイルなら、ファイルのプロパティで［読み取り専用］のチェックを外してから、もう一度実行してください。$unchanged"
}
japanese_ui=(LC_ALL=ja_JP.UTF-8)
english_ui=(LC_ALL=C)
# A Japanese UI in the Western code page (1252), which has no Japanese characters.
mixed=(LANG=en_US.UTF-8 LC_MESSAGES=ja_JP.UTF-8)

# Runs upright.exe on DRAWING in a fresh folder for case NAME (read-only when DRAWING is the
# good one, so that the run fails on the file) with the locale settings given, its standard
# error in the file NAME.err (redirected) or on a console, what the terminal got in
# NAME.screen; the run must fail and leave the drawing as it was.
#   run_in NAME redirected|console DRAWING SETTING...
run_in() {
  local name=$1 how=$2 drawing=$3 dir
  dir=$(dir_of "$1")
  shift 3
  mkdir "$dir"
  printf '%s' "$drawing" >"$dir/jwc_temp.txt"
  [ "$drawing" != "$good_drawing" ] || chmod 444 "$dir/jwc_temp.txt"
  local -a run=(env -u LC_ALL -u LC_MESSAGES -u LANG "$@")
  if [ "$how" = redirected ]; then
    ! (cd "$dir" && timeout 120 "${run[@]}" "$start" "$UPRIGHT_WINE" "$exe" </dev/null \
      >/dev/null 2>"$work/$name.err") || fail "$name: the run did not fail"
  else
    # script(1) gives no exit status of its command unless asked; -e asks. Wine's word of a
    # failed start is then on the terminal, where start.sh looks too.
    ! (cd "$dir" && timeout 120 "${run[@]}" "$start" script -qec "'$UPRIGHT_WINE' '$exe'" \
      /dev/null </dev/null >"$work/$name.screen") || fail "$name: the run did not fail"
  fi
  cmp -s "$dir/jwc_temp.txt" <(printf '%s' "$drawing") || fail "$name: the drawing changed"
}

in_cp932() {
  printf '%s' "$1" | iconv -f UTF-8 -t CP932
}

redirected() {
  local name=$1 drawing=$2 expected=$3
  shift 3
  run_in "$name" redirected "$drawing" "$@"
  cmp -s "$work/$name.err" <(printf '%s' "$expected") ||
    fail "$name: standard error is $(od -c "$work/$name.err")"
  echo "messages.sh: $name: as expected"
}

redirected japanese-redirected "$bad_drawing" \
  "$english"$'\r\n'"$(in_cp932 "$(japanese japanese-redirected)")"$'\r\n' "${japanese_ui[@]}"
redirected english-redirected "$bad_drawing" "$english"$'\r\n' "${english_ui[@]}"
redirected mixed-redirected "$bad_drawing" "$english"$'\r\n' "${mixed[@]}"
# The English line keeps the system's reason in the ANSI code page, as it came.
redirected read-only-redirected "$good_drawing" \
  "$(in_cp932 "$read_only_english")"$'\r\n'"$(in_cp932 "$(read_only_japanese read-only-redirected)")"$'\r\n' \
  "${japanese_ui[@]}"

# On a console: what the terminal shows, without its control sequences, line ends and spaces
# (Wine draws a space as a cursor move and wraps long lines).
if ! command -v script >/dev/null; then
  echo "messages.sh: no script(1) here for a pseudo-terminal: the console is not checked"
  exit 0
fi
screen() {
  sed -E 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$1" | tr -d '\r\n '
}
# The screen of case NAME must show each text given, and nothing else that is not ASCII.
#   on_console NAME DRAWING [TEXT...] -- SETTING...
on_console() {
  local name=$1 drawing=$2 shown text
  shift 2
  local -a texts=()
  while [ "$1" != -- ]; do
    texts+=("$1")
    shift
  done
  shift
  run_in "$name" console "$drawing" "$@"
  shown=$(screen "$work/$name.screen")
  local rest=$shown
  for text in "${texts[@]}"; do
    [[ $shown == *"${text// /}"* ]] || fail "$name: not shown: $text; the screen: $shown"
    rest=${rest/"${text// /}"/}
  done
  ! LC_ALL=C grep -q $'[\x80-\xff]' <<<"$rest" || fail "$name: more than expected: $shown"
  echo "messages.sh: $name: as expected"
}
on_console japanese-console "$bad_drawing" "$english" "$(japanese japanese-console)" -- \
  "${japanese_ui[@]}"
on_console mixed-console "$bad_drawing" "$english" "$(japanese mixed-console)" -- "${mixed[@]}"
on_console english-console "$bad_drawing" "$english" -- "${english_ui[@]}"
# Windows' reason in Japanese: shown as it reads in the English line too.
on_console read-only-console "$good_drawing" "$read_only_english" \
  "$(read_only_japanese read-only-console)" -- "${japanese_ui[@]}"
