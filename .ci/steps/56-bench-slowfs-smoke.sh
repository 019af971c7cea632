#!/usr/bin/env bash
# Smoke test of the slow file system benchmark (a FUSE mount with a delay), one
# round on a tiny tree, so that bench/slowfs and bench/delayfs.c cannot rot.
# Where FUSE cannot be installed or mounted here, it says so and passes.
set -euo pipefail
cd "$(dirname "$0")/../.."
args=(--quick)
[ -x build/dirvex ] && args+=(--dirvex build/dirvex)
out=$(bench/slowfs "${args[@]}" </dev/null)
echo "$out"
case "$out" in
*"skipped"*) echo "slowfs-smoke: the FUSE part is skipped on this machine"; exit 0 ;;
esac
for section in "### include-linux at 0.1 ms" "| target | limit | measured | |"; do
    grep -qF "$section" bench/out/SLOWFS.md || { echo "slowfs-smoke: no '$section' in the report" >&2; exit 1; }
done
grep -q '^\*\*the listing' bench/out/SLOWFS.md && { echo "slowfs-smoke: the listings on the mount differ" >&2; exit 1; }
echo "slowfs-smoke: runner passed"
