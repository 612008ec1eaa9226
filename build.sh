#!/bin/sh
# Builds upright on Debian, first installing what the build needs:
#   ./build.sh example   build, run upright on examples/drawing.txt and show what changed
#   ./build.sh test      build and run the whole test suite
# Run as root, it installs the missing packages (apt-get update, then apt-get install); run as
# anyone else without them, it names them and stops. CXXFLAGS and the like pass on to CMake.
set -eu
cd "$(dirname "$0")"

# What the build and every test need beyond a minimal Debian: the compiler, CMake with CTest,
# make for CMake's default generator, and GoogleTest.
packages="cmake g++ make libgtest-dev"

case ${1-} in
  example | test) workflow=$1 ;;
  *)
    echo "usage: ./build.sh example | test" >&2
    exit 2
    ;;
esac

# The packages of $packages that are not installed; all of them where dpkg is unknown.
missing() {
  for package in $packages; do
    dpkg-query -W -f '${db:Status-Status}\n' "$package" 2>/dev/null | grep -qx installed ||
      printf '%s ' "$package"
  done
}

absent=$(missing)
if [ -n "$absent" ]; then
  if ! command -v apt-get >/dev/null; then
    echo "build.sh: installs packages on Debian only; elsewhere install CMake, a C++20" >&2
    echo "compiler and GoogleTest, then run: cmake --workflow --preset $workflow" >&2
    exit 1
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "build.sh: these packages are missing: ${absent% }" >&2
    echo "Install them as root, then run this again:" >&2
    echo "  apt-get update && apt-get install -y ${absent% }" >&2
    exit 1
  fi
  echo "build.sh: installing ${absent% }"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086 # one word per package
  apt-get install -y -q --no-install-recommends $absent
fi

exec cmake --workflow --preset "$workflow"
