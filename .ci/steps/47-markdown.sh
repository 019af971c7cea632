#!/usr/bin/env bash
# dirvex --markdown rendered by the distribution's Python-Markdown: the lists give
# the tree back, every name intact, nothing rendered as emphasis, code or links.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! /usr/bin/python3 -c 'import markdown' 2>/dev/null; then
  echo "installing python3-markdown"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq --no-install-recommends python3-markdown </dev/null >/dev/null
fi

# The binary that .ci/run built, or a build of this step's own.
bin=build/dirvex
if [ ! -x "$bin" ]; then
  cmake -S . -B build-markdown -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-markdown -j"$(nproc)" --target dirvex >/dev/null
  bin=build-markdown/dirvex
fi
/usr/bin/python3 tests/scripts/markdown_check.py "$bin" --require
