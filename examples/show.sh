#!/bin/sh
# Runs the filter on a copy of a drawing in a scratch directory and shows what changed.
# usage: show.sh UPRIGHT DRAWING [SCALE]
set -eu
upright=$1
drawing=$2
scale=${3:-2}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$drawing" "$scratch/before.txt"
cp "$drawing" "$scratch/jwc_temp.txt"
(cd "$scratch" && "$upright" "$scale")
echo "upright $scale: exit status 0; what changed:"
# The drawing's text is Shift-JIS; show it readably where iconv knows the code page.
if iconv -f CP932 -t UTF-8 </dev/null >/dev/null 2>&1; then
  show() { iconv -f CP932 -t UTF-8; }
else
  show() { cat; }
fi
(cd "$scratch" && diff -u --text --label before --label after before.txt jwc_temp.txt || true) |
  tr -d '\r' | show
