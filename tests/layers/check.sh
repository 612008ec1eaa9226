#!/bin/sh
# Fails when a file under SRC includes from a top-level folder above its own, or when two
# top-level folders include each other: the folders are the layers, and includes only go down.
#   tests/layers/check.sh SRC
# The order, top down, is README.md's Layout table's.
set -eu
src=${1:?usage: check.sh SRC}
layers="pipeline records regions tokens errors"

rank() {
  r=0
  for layer in $layers; do
    [ "$layer" = "$1" ] && { echo "$r"; return; }
    r=$((r + 1))
  done
  echo -1
}

status=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [ "$(rank "$folder")" -lt 0 ]; then
    echo "src/$folder/: a folder that is no layer (the layers: $layers)"
    status=1
  fi
done

# Every include of a top-level folder, as "file folder".
edges=$(cd "$src" && grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' . |
  sed -E 's|^\./([^:]*):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)/.*|\1 \2|')

echo "$edges" | {
  bad=0
  while read -r file to; do
    [ -n "$file" ] || continue
    from=${file%%/*}
    [ "$from" = "$to" ] && continue
    rf=$(rank "$from")
    rt=$(rank "$to")
    if [ "$rt" -lt 0 ]; then
      echo "src/$file: includes from \"$to/\", which is no layer"
      bad=1
    elif [ "$rt" -lt "$rf" ]; then
      echo "src/$file: includes from $to/, a layer above $from/"
      bad=1
    fi
  done
  exit $bad
} || status=1

# Two folders that include each other, whichever way the order says is down.
pairs=$(echo "$edges" | awk 'NF == 2 { split($1, p, "/"); if (p[1] != $2) print p[1], $2 }' |
  sort -u)
echo "$pairs" | while read -r a b; do
  [ -n "$a" ] || continue
  if echo "$pairs" | grep -qx "$b $a"; then
    [ "$a" \< "$b" ] && echo "src/$a/ and src/$b/ include each other"
  fi
done | grep . && status=1

exit $status
