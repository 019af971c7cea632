#!/usr/bin/env bash
# --gitignore against git itself: the end-to-end tests that compare with git (which
# skip where git is missing) run here with git installed, over more random trees.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v git >/dev/null; then
    echo "installing git"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null
    apt-get install -y -qq --no-install-recommends git </dev/null >/dev/null
fi

# The tests that .ci/run built, or a build of this step's own.
tests=build/tests/dirvex_e2e
if [ ! -x "$tests" ]; then
    cmake -S . -B build-gitignore >/dev/null
    cmake --build build-gitignore -j"$(nproc)" --target dirvex dirvex_e2e >/dev/null
    tests=build-gitignore/tests/dirvex_e2e
fi
# Each tree is listed on one thread or on four, by its seed.
out=$(DIRVEX_GITIGNORE_SEED=1 DIRVEX_GITIGNORE_ROUNDS=300 "$tests" --gtest_filter='gitignore.*' 2>&1) ||
    { printf '%s\n' "$out"; exit 1; }
if grep -q '\[  SKIPPED \]' <<<"$out"; then
    printf '%s\n' "$out"
    echo "FAIL: the comparison with git was skipped"
    exit 1
fi
grep -E '^\[  PASSED  \]' <<<"$out"
