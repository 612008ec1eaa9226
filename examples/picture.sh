#!/bin/sh
# Draws a drawing before and after upright as one SVG picture: runs the built filter on a copy of
# the drawing in a scratch directory and draws both files side by side.
# usage: picture.sh UPRIGHT DRAWING SVG [SCALE]
# README.md's picture: examples/picture.sh build/upright examples/drawing.txt examples/drawing.svg
set -eu
upright=$1
drawing=$2
svg=$3
scale=${4:-2}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$drawing" "$scratch/jwc_temp.txt"
(cd "$scratch" && "$upright" "$scale")

# The drawing's text is Shift-JIS and the picture's is UTF-8; where iconv does not know the code
# page, every byte of a character outside ASCII is drawn as "?".
readable() {
  if iconv -f CP932 -t UTF-8 </dev/null >/dev/null 2>&1; then
    tr -d '\r' <"$1" | iconv -f CP932 -t UTF-8
  else
    tr -d '\r' <"$1" | LC_ALL=C tr '\200-\377' '?'
  fi
}
readable "$drawing" >"$scratch/before"
readable "$scratch/jwc_temp.txt" >"$scratch/after"
(cd "$scratch" && LC_ALL=C awk -v caption="upright $scale (run on a copy)" -f "$here/picture.awk" \
  before after) >"$scratch/picture.svg"
mv "$scratch/picture.svg" "$svg"
