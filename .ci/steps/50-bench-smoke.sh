#!/usr/bin/env bash
# Smoke test of the benchmark runner on tiny trees, so that it cannot rot.
# Writes bench/out/RESULTS-quick.md and leaves bench/RESULTS.md alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
mkdir -p bench/out
log=bench/out/smoke.log
args=(--quick)
# Reuse the Release binary that .ci/run has just built, when there is one.
[ -x build/dirvex ] && args+=(--dirvex build/dirvex)
before=$(git hash-object bench/RESULTS.md 2>/dev/null || true)
if ! bench/run "${args[@]}" </dev/null >"$log" 2>&1; then
    cat "$log"
    exit 1
fi
after=$(git hash-object bench/RESULTS.md 2>/dev/null || true)
[ "$before" = "$after" ] || { echo "bench-smoke: a quick run changed bench/RESULTS.md" >&2; exit 1; }
for section in wide-200k deep flat patterns json callgrind; do
    grep -q "^## $section\$" bench/out/RESULTS-quick.md ||
        { echo "bench-smoke: no $section figures in the quick report" >&2; exit 1; }
done
grep -A4 '^## Targets' bench/out/RESULTS-quick.md
echo "bench-smoke: runner passed"
