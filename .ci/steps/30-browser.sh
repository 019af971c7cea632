#!/usr/bin/env bash
# Renders dirvex's -H output in headless Chromium and checks the page the browser built.
set -euo pipefail
cd "$(dirname "$0")/../.."

missing=()
command -v chromium >/dev/null 2>&1 || missing+=(chromium)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi

# The binary that .ci/run built, or a build of this step's own.
bin=build/dirvex
if [ ! -x "$bin" ]; then
  cmake -S . -B build-browser && cmake --build build-browser -j"$(nproc)" --target dirvex
  bin=build-browser/dirvex
fi
CI=true python3 tests/browser/check_html.py "$bin" fragment
