#!/bin/sh
# The layer check must catch what it is for: a copy of src/ with one include planted going up,
# one folder that is no layer, and the untouched copy, which passes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=${1:?usage: planted.sh SRC}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fresh() {
  rm -rf "$scratch/src"
  cp -R "$src" "$scratch/src"
}

expect() { # expect pass|fail WHAT
  if sh "$here/check.sh" "$scratch/src" >"$scratch/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$1" ]; then
    echo "layer check: $2: expected it to $1"
    cat "$scratch/out"
    exit 1
  fi
}

fresh
expect pass "the untouched sources"

fresh
echo '#include "records/rewriters.h"' >>"$scratch/src/regions/region.h"
expect fail "regions/ including records/"

fresh
echo '#include "pipeline/run.h"' >>"$scratch/src/errors/errors.cpp"
expect fail "errors/ including pipeline/"

fresh
mkdir "$scratch/src/misc"
echo '#include "errors/errors.h"' >"$scratch/src/misc/misc.h"
expect fail "a folder that is no layer"
echo "layer check: catches every planted include"
