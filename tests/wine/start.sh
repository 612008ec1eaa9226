#!/bin/sh
# Runs a command that starts a program under Wine, and runs it again when Wine failed to start
# the program at all:
#   tests/wine/start.sh WINE PROGRAM.exe [ARG...]
# Now and then (about 1 start in 7,000) Wine cannot place the shared user data at its fixed
# address in a new process; the process then ends with status 1 before the program has run a
# line, and Wine says "wine: failed to map the shared user data" on standard error (with
# WINEDEBUG keeping err+virtual, as tests/wine/session.sh does). That start, and only that
# start, is retried, at most three times. Every other failure, and every output, is passed on
# as it came: standard output and then standard error, once the command has ended. On a
# terminal that script(1) gives the program, Wine's line is in the standard output.
# A restart is noted in the file $UPRIGHT_WINE_RESTARTS (session.sh reports it), or on
# standard error where that is not set.
set -u

failed_start='wine: failed to map the shared user data'
attempts=4

# Opens, on a new temporary file, fd $1 for writing and fds $2 and $3 for reading it from its
# start; the file's name goes at once, so that nothing is left even when this script is killed.
capture() {
  file=$(mktemp "${TMPDIR:-/tmp}/upright-start-XXXXXX") || exit 125
  eval "exec $1>\"\$file\" $2<\"\$file\" $3<\"\$file\""
  rm -f "$file"
}

attempt=1
while :; do
  capture 3 4 5
  capture 6 7 8
  status=0
  "$@" >&3 2>&6 3>&- 4<&- 5<&- 6>&- 7<&- 8<&- || status=$?
  exec 3>&- 6>&-
  if [ "$status" != 1 ] || [ "$attempt" -ge "$attempts" ] ||
    ! { cat <&4 && cat <&7; } | grep -qF "$failed_start"; then
    break
  fi
  note="start.sh: Wine failed to start [$*] (attempt $attempt); starting it again"
  if [ -n "${UPRIGHT_WINE_RESTARTS-}" ]; then
    echo "$note" >>"$UPRIGHT_WINE_RESTARTS"
  else
    echo "$note" >&2
  fi
  exec 4<&- 5<&- 7<&- 8<&-
  attempt=$((attempt + 1))
done
cat <&5
cat <&8 >&2
exit "$status"
