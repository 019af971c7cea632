#!/usr/bin/env bash
# --fromfile on the list of a generated wide tree of N entries (default 1,000,000,
# from `find .`): median wall time of 5 runs and peak memory, for building the
# tree alone (-D 1 prints one level), for building and printing it, and beside
# them dirvex's own listing of the same tree on one thread and on the default count.
#   bench/fromfile.sh [DIRVEX] [ENTRIES]     prints markdown rows
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dirvex=$(realpath "${1:-$here/../build/dirvex}")
entries=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -O2 -o "$work/gen_tree" "$here/gen_tree.cpp"
"$work/gen_tree" wide "$work/tree" "$entries" >/dev/null
(cd "$work/tree" && find . > "$work/list")

# Median wall seconds and largest peak KiB of 5 runs of a command, its output discarded.
measure() {
    local times=() peak=0 t kib
    for _ in 1 2 3 4 5; do
        /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>&1
        read -r t kib < "$work/time"
        times+=("$t")
        ((kib > peak)) && peak=$kib
    done
    printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)" "$peak"
}

row() {  # label, command...
    local label=$1
    shift
    read -r t kib < <(cd "$work/tree" && measure "$@")
    printf '| %s | %s s | %d MiB |\n' "$label" "$t" $((kib / 1024))
}

echo "| $(wc -l < "$work/list") paths, $(($(stat -c %s "$work/list") / 1048576)) MiB of list | median of 5 | peak memory |"
echo "|---|---|---|"
row "--fromfile -D 1 (build)" "$dirvex" --fromfile="$work/list" -D 1
row "--fromfile (build and print)" "$dirvex" --fromfile="$work/list"
row "dirvex --threads=1 (the tree)" "$dirvex" --threads=1
row "dirvex (the tree, default threads)" "$dirvex"
