#!/usr/bin/env bash
# Time to load long pattern files with -F: the list must grow in linear time.
#   bench/pattern_load.sh [DIRVEX]     prints one markdown row per size
set -euo pipefail
dirvex=${1:-$(dirname "$0")/../build/dirvex}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/t"
echo "| patterns (-F) | seconds |"
echo "|---|---|"
for n in 10000 100000 200000; do
    seq -f 'p%g*' "$n" > "$work/pats"
    start=$(date +%s.%N)
    "$dirvex" -F "$work/pats" "$work/t" > /dev/null
    end=$(date +%s.%N)
    printf '| %d | %.3f |\n' "$n" "$(echo "$end - $start" | bc -l)"
done
