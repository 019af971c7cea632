#!/usr/bin/env bash
# What entries, shares and the threshold cost beside --du alone: `dirvex
# --du=inodes -D 1` beside `dirvex --du -D 1` (the pass alone: target within
# 10%), and whole listings with --percent and with --min-size beside `--du`
# (the printer's side: target within 5%), on a generated tree of a million
# entries (--quick: 100,000) and on /usr, warm. --min-size=0 hides nothing, so
# its listing writes what --du writes; --min-size=4K hides the small entries and
# writes less. Prints markdown: medians in seconds and their ratio to --du.
#   bench/sizes.sh [DIRVEX] [--runs N] [--quick]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dirvex=$here/../build/dirvex
runs=15 entries=1000000
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift ;;
        --quick) runs=5 entries=100000 ;;
        *) dirvex=$1 ;;
    esac
    shift
done
dirvex=$(cd "$(dirname "$dirvex")" && pwd)/$(basename "$dirvex")

out=$here/out
mkdir -p "$out/trees"
g++ -O2 -std=c++20 -o "$out/gen_tree" "$here/gen_tree.cpp"
big=$out/trees/wide-$entries
[ -d "$big" ] || (cd "$out/trees" && "$out/gen_tree" wide "wide-$entries" "$entries" >&2)

# The medians of the commands (each a dirvex option list) on tree $1, run in turn
# round after round so that a machine's drift falls on all of them alike; the
# first command is the reference. One markdown row per command.
measure() {
    python3 - "$runs" "$dirvex" "$@" <<'PY'
import statistics, subprocess, sys, time
runs, dirvex, tree, *options = sys.argv[1], sys.argv[2], sys.argv[3], *sys.argv[4:]
times = {o: [] for o in options}
for r in range(int(runs) + 2):   # two warm-up rounds
    for o in options:
        start = time.perf_counter()
        subprocess.run([dirvex, *o.split(), tree], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r >= 2: times[o].append(time.perf_counter() - start)
ref = statistics.median(times[options[0]])
name = tree.rsplit("/", 1)[-1] if "/trees/" in tree else tree
for o in options:
    m = statistics.median(times[o])
    print(f"| {name} | `{o}` | {m:.3f} | {m / ref:.3f} |")
PY
}

echo "| tree | options | median (s) | vs the first |"
echo "|---|---|---|---|"
for t in "$big" /usr; do
    measure "$t" "--du -D 1" "--du=inodes -D 1"
    measure "$t" "--du" "--du --percent" "--du --min-size=0" "--du --min-size=4K"
done
