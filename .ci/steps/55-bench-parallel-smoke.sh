#!/usr/bin/env bash
# Smoke test of the parallel benchmarks on tiny trees, warm caches only, so that
# bench/parallel cannot rot. Writes bench/out/PARALLEL.md, leaves bench/RESULTS.md alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
args=(--quick --no-cold --trees bench/out/trees-parallel)
[ -x build/dirvex ] && args+=(--dirvex build/dirvex)
before=$(git hash-object bench/RESULTS.md 2>/dev/null || true)
bench/parallel "${args[@]}" </dev/null
after=$(git hash-object bench/RESULTS.md 2>/dev/null || true)
[ "$before" = "$after" ] || { echo "parallel-smoke: a quick run changed bench/RESULTS.md" >&2; exit 1; }
for section in "### Targets" "### Warm caches, all cores" "### Warm caches, 2 cores" "### Warm caches, 1 core" \
               "### A large directory behind a busy sibling" "### Threads and time" "### Memory and descriptors"; do
    grep -qF "$section" bench/out/PARALLEL.md || { echo "parallel-smoke: no '$section' in the report" >&2; exit 1; }
done
grep -q '^| listings: .* | identical | met |$' bench/out/PARALLEL.md ||
    { echo "parallel-smoke: the listings of the thread counts differ" >&2; exit 1; }
echo "parallel-smoke: runner passed"
