#!/bin/sh
# Draws a drawing before and after upright as one SVG picture: runs the built filter on a copy of
# the drawing in a scratch directory and draws both files side by side.
# usage: picture.sh UPRIGHT DRAWING SVG [SCALE]
# README.md's picture: examples/picture.sh build/upright examples/drawing.txt examples/drawing.svg
set -eu
upright=$1
# The filter runs in the scratch directory: a path relative to here must still find it.
case $upright in
  /*) ;;
  */*) upright=$PWD/$upright ;;
esac
drawing=$2
svg=$3
scale=${4:-2}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$drawing" "$scratch/jwc_temp.txt"
(cd "$scratch" && "$upright" "$scale")

# The drawing's text is Shift-JIS and the picture's is UTF-8; where iconv does not know the code
# page, every byte above 0x7F is drawn as "?". A text that is not Shift-JIS loses the characters
# it cannot have.
readable() {
  if iconv -f CP932 -t UTF-8 </dev/null >/dev/null 2>&1; then
    tr -d '\r' <"$1" | iconv -c -f CP932 -t UTF-8
  else
    tr -d '\r' <"$1" | LC_ALL=C tr '\200-\377' '?'
  fi
}
readable "$drawing" >"$scratch/before"
readable "$scratch/jwc_temp.txt" >"$scratch/after"
name=$(basename "$drawing")
(cd "$scratch" && LC_ALL=C awk -v name="$name" -v scale="$scale" -f "$here/picture.awk" \
  before after) >"$scratch/picture.svg"
mv "$scratch/picture.svg" "$svg"
