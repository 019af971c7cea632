#!/usr/bin/env bash
# --fromfile against git ls-files: the end-to-end tests that draw a checkout
# from git's list (which skip where git is missing) and the README's git
# example run here with git installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/common.sh

need_git

build=$(e2e_build build-fromfile)
for threads in 1 4; do
    DIRVEX_THREADS=$threads run_unskipped "$build/tests/dirvex_e2e" --gtest_filter='fromfile.*'
done
out=$(bash tests/scripts/readme_check.sh "$build/dirvex" . 2>&1) || { printf '%s\n' "$out"; exit 1; }
if grep -q '^SKIP' <<<"$out"; then
    printf '%s\n' "$out"
    echo "FAIL: a README example was skipped"
    exit 1
fi
tail -n 1 <<<"$out"
