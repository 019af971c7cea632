#!/usr/bin/env bash
# --fromfile against git ls-files: the end-to-end tests that draw a checkout
# from git's list (which skip where git is missing) and the README's git
# example run here with git installed.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v git >/dev/null; then
    echo "installing git"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null
    apt-get install -y -qq --no-install-recommends git </dev/null >/dev/null
fi

# The tests that .ci/run built, or a build of this step's own.
build=build
if [ ! -x "$build/tests/dirvex_e2e" ]; then
    build=build-fromfile
    cmake -S . -B "$build" >/dev/null
    cmake --build "$build" -j"$(nproc)" --target dirvex dirvex_e2e >/dev/null
fi
for threads in 1 4; do
    out=$(DIRVEX_THREADS=$threads "$build/tests/dirvex_e2e" --gtest_filter='fromfile.*' 2>&1) ||
        { printf '%s\n' "$out"; exit 1; }
    if grep -q '\[  SKIPPED \]' <<<"$out"; then
        printf '%s\n' "$out"
        echo "FAIL: the comparison with git was skipped"
        exit 1
    fi
    grep -E '^\[  PASSED  \]' <<<"$out"
done
out=$(bash tests/scripts/readme_check.sh "$build/dirvex" . 2>&1) || { printf '%s\n' "$out"; exit 1; }
if grep -q '^SKIP' <<<"$out"; then
    printf '%s\n' "$out"
    echo "FAIL: a README example was skipped"
    exit 1
fi
tail -n 1 <<<"$out"
