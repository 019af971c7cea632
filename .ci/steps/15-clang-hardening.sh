#!/usr/bin/env bash
# A second compiler and the hardening: the whole suite built with clang++, warnings
# as errors, and hardening-check on the installed binary of each compiler's build.
set -euo pipefail
cd "$(dirname "$0")/../.."

missing=()
command -v clang++ >/dev/null || missing+=(clang)
command -v hardening-check >/dev/null || missing+=(devscripts)
command -v readelf >/dev/null || missing+=(binutils)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

echo "-- clang++ build, -Wall -Wextra -Werror"
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror
cmake --build build-clang -j"$(nproc)"
ctest --test-dir build-clang --output-on-failure -j"$(nproc)"

# The build of .ci/run (g++), or one of this step's own.
gcc_build=build
if [ ! -x "$gcc_build/dirvex" ]; then
  gcc_build=build-gcc
  cmake -S . -B "$gcc_build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
  cmake --build "$gcc_build" -j"$(nproc)" --target dirvex
fi

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
for b in "$gcc_build" build-clang; do
  echo "-- hardening-check of the installed binary of $b"
  rm -rf "${prefix:?}"/*
  cmake --install "$b" --prefix "$prefix" >/dev/null
  # Debian 12's C start-up files carry no control-flow note, so no binary linked
  # there is marked as a whole; every object of dirvex's own must be.
  hardening-check --nocfprotection "$prefix/bin/dirvex"
  [ "$(uname -m)" = x86_64 ] || continue
  for o in "$b"/CMakeFiles/dirvex_core.dir/src/*.o "$b"/CMakeFiles/dirvex.dir/src/*.o; do
    if ! readelf -n "$o" | grep -q 'x86 feature: IBT, SHSTK'; then
      echo "FAIL: $o is not built with -fcf-protection"
      exit 1
    fi
  done
done
echo "clang build and hardening checked"
