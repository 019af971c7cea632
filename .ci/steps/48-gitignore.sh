#!/usr/bin/env bash
# --gitignore against git itself: the end-to-end tests that compare with git (which
# skip where git is missing) run here with git installed, over more random trees.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/common.sh

need_git

tests=$(e2e_build build-gitignore)/tests/dirvex_e2e
# Each tree is listed on one thread or on four, by its seed.
DIRVEX_GITIGNORE_SEED=1 DIRVEX_GITIGNORE_ROUNDS=300 run_unskipped "$tests" --gtest_filter='gitignore.*'
