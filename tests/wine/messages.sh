#!/usr/bin/env bash
# The Japanese line after a message, as a user of upright.exe gets it: redirected to a file it
# is in the ANSI code page (932 in a Japanese locale), and left out where that page cannot hold
# it; on a console (Wine gives the program one on a pseudo-terminal) it shows whatever the
# console's code page; an English user gets the message alone, byte for byte as before.
# check.sh runs it inside tests/wine/session.sh:
#   tests/wine/messages.sh UPRIGHT_EXE
set -euo pipefail

: "${UPRIGHT_WINE:?run this inside tests/wine/session.sh}"
exe=$1
# Every start goes through start.sh, which makes again a start that Wine itself failed.
start=$(cd "$(dirname "$0")" && pwd)/start.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/upright-messages-XXXXXX")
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

english='upright: jwc_temp.txt:2: invalid stod argument'
japanese='upright: jwc_temp.txt の 2 行目に、数として読めない値があります。その行にあたる要素を描き直すか、選択から外してください。図面（jwc_temp.txt）は変更していません。'
drawing=$'pt 1 2\r\npt 1 x\r\n'
japanese_ui=(LC_ALL=ja_JP.UTF-8)
english_ui=(LC_ALL=C)
# A Japanese UI in the Western code page (1252), which has no Japanese characters.
mixed=(LANG=en_US.UTF-8 LC_MESSAGES=ja_JP.UTF-8)

# Runs upright.exe on the drawing in a fresh folder NAME with the locale settings given, its
# standard error in the file NAME.err (redirected) or on a console, what the terminal got in
# NAME.screen; the run must fail and leave the drawing as it was.
run_in() {
  local name=$1 how=$2 dir=$work/$1
  shift 2
  mkdir "$dir"
  printf '%s' "$drawing" >"$dir/jwc_temp.txt"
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

redirected() {
  local name=$1 expected=$2
  shift 2
  run_in "$name" redirected "$@"
  cmp -s "$work/$name.err" <(printf '%s' "$expected") ||
    fail "$name: standard error is $(od -c "$work/$name.err")"
  echo "messages.sh: $name: as expected"
}

redirected japanese-redirected \
  "$english"$'\r\n'"$(printf '%s' "$japanese" | iconv -f UTF-8 -t CP932)"$'\r\n' "${japanese_ui[@]}"
redirected english-redirected "$english"$'\r\n' "${english_ui[@]}"
redirected mixed-redirected "$english"$'\r\n' "${mixed[@]}"

# On a console: what the terminal shows, without its control sequences, line ends and spaces
# (Wine draws a space as a cursor move and wraps long lines).
if ! command -v script >/dev/null; then
  echo "messages.sh: no script(1) here for a pseudo-terminal: the console is not checked"
  exit 0
fi
screen() {
  sed -E 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$1" | tr -d '\r\n '
}
on_console() {
  local name=$1 expect_japanese=$2
  shift 2
  run_in "$name" console "$@"
  local shown
  shown=$(screen "$work/$name.screen")
  [[ $shown == *"${english// /}"* ]] || fail "$name: the message is not shown: $shown"
  if [ "$expect_japanese" = yes ]; then
    [[ $shown == *"${japanese// /}"* ]] || fail "$name: the Japanese line is not shown: $shown"
  else
    ! LC_ALL=C grep -q $'[\x80-\xff]' <<<"$shown" || fail "$name: more than the message: $shown"
  fi
  echo "messages.sh: $name: as expected"
}
on_console japanese-console yes "${japanese_ui[@]}"
on_console mixed-console yes "${mixed[@]}"
on_console english-console no "${english_ui[@]}"
