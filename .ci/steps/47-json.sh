#!/usr/bin/env bash
# dirvex --json on a tree with every byte 0x01-0xFF in its names and link targets:
# Python's json and jq both accept it and every name comes back as its bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."

missing=()
command -v jq >/dev/null 2>&1 || missing+=(jq)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
fi

# The binary that .ci/run built, or a build of this step's own.
bin=build/dirvex
if [ ! -x "$bin" ]; then
  cmake -S . -B build-json -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-json -j"$(nproc)" --target dirvex >/dev/null
  bin=build-json/dirvex
fi
python3 tests/scripts/json_check.py "$bin" --require-jq
