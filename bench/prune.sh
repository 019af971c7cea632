#!/usr/bin/env bash
# What --prune costs over the same listing without it: time (median of 5), peak
# memory and directories opened, on a tree given or the system's /usr.
#   bench/prune.sh [DIRVEX] [TREE] [PATTERN]     prints markdown rows
set -euo pipefail
dirvex=${1:-$(dirname "$0")/../build/dirvex}
tree=${2:-/usr}
pattern=${3:-*.h}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median wall time in seconds of five runs of the command.
median_time() {
    local t=()
    for _ in 1 2 3 4 5; do
        local start end
        start=$(date +%s.%N)
        "$@" > /dev/null
        end=$(date +%s.%N)
        t+=("$(echo "$end - $start" | bc -l)")
    done
    printf '%s\n' "${t[@]}" | sort -n | sed -n 3p
}

echo "| run on $tree | seconds | peak RSS (KiB) | directories opened |"
echo "|---|---|---|---|"
for prune in "" --prune; do
    cmd=("$dirvex" $prune -f "$pattern" "$tree")
    secs=$(median_time "${cmd[@]}")
    rss=$(/usr/bin/time -f %M "${cmd[@]}" 2>&1 >/dev/null | tail -n 1)
    opens=n/a
    if command -v strace >/dev/null; then
        strace -f -e trace=openat -o "$work/trace" "${cmd[@]}" > /dev/null 2>&1
        opens=$(grep -c 'O_DIRECTORY' "$work/trace" || true)
    fi
    printf '| %s | %.3f | %s | %s |\n' "dirvex ${prune:+$prune }-f '$pattern'" "$secs" "$rss" "$opens"
done
