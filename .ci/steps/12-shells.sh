#!/usr/bin/env bash
# The zsh and fish completions driven in their shells: installs both shells
# and runs the two checks that the test run before skips without them.
set -euo pipefail
cd "$(dirname "$0")/../.."

missing=()
command -v zsh >/dev/null || missing+=(zsh)
command -v fish >/dev/null || missing+=(fish)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The build of .ci/run, or one of this step's own.
build=build
[ -f "$build/CTestTestfile.cmake" ] || { build=build-shells; cmake -S . -B "$build" && cmake --build "$build" -j"$(nproc)"; }
DIRVEX_REQUIRE_SHELLS=1 ctest --test-dir "$build" -R '^completion_(zsh|fish)$' --output-on-failure
