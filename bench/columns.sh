#!/usr/bin/env bash
# The status columns beside the listers people run for them: `dirvex -l -p -u -g`
# against `dirvex -l` (the columns' own cost: mode string, ACL mark, two name
# lookups per distinct id), `dirvex -l --octal -u -g` (the same columns but the ACL
# mark), `tree -a -p -u -g`, `ls -lR` and `exa -l -T -a`, on /usr and on a generated
# tree of a million entries (and any --tree DIR), warm, on every processor and
# under `taskset -c CORES` (0,1 unless --cores says). Prints markdown: medians in
# seconds and the ratio to `dirvex -l`.
#   bench/columns.sh [DIRVEX] [--runs N] [--peer-runs N] [--cores LIST] [--tree DIR]... [--quick]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dirvex=$here/../build/dirvex
runs=10 peer_runs=3 quick= cores=0,1 extra=()
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift ;;
        --peer-runs) peer_runs=$2; shift ;;
        --cores) cores=$2; shift ;;
        --tree) extra+=("$2"); shift ;;
        --quick) quick=1 runs=3 peer_runs=1 ;;
        *) dirvex=$1 ;;
    esac
    shift
done
dirvex=$(cd "$(dirname "$dirvex")" && pwd)/$(basename "$dirvex")
for tool in tree exa; do
    command -v $tool >/dev/null || { echo "installing $tool" >&2; apt-get install -y -qq $tool >/dev/null; }
done

out=$here/out
trees=$out/trees
mkdir -p "$trees"
g++ -O2 -std=c++20 -o "$out/gen_tree" "$here/gen_tree.cpp"
tree_of() {
    local shape=$1 name=$2
    shift 2
    [ -d "$trees/$name" ] || (cd "$trees" && "$out/gen_tree" "$shape" "$name" "$@" >&2)
    echo "$trees/$name"
}
if [ -n "$quick" ]; then
    big=$(tree_of wide wide-10000 10000)
    usr=/usr/share/doc
else
    big=$(tree_of wide wide-1000000 1000000)
    usr=/usr
fi
label() { case $1 in "$trees"/*) basename "$1" ;; /usr|/usr/*) echo "$1" ;; *) echo "$(basename "$1") ($(stat -f -c %T "$1"))" ;; esac; }

# Times the commands on tree $1 (a taskset prefix in $2) in interleaved rounds:
# each round runs every command once, in an order shuffled anew (from a fixed
# seed), so that a slow moment of the machine weighs on all of them; the peers run
# only in the first $peer_runs rounds. A ratio is the median over the rounds of
# the ratio to `dirvex -l` of the same round.
measure() {
    python3 - "$1" "$(label "$1")" "${2:-all processors}" "$runs" "$peer_runs" "$dirvex" $2 <<'PY'
import os, random, statistics, subprocess, sys, time
tree, label, where, runs, peer_runs, dirvex = sys.argv[1:7]
pin = sys.argv[7:]
runs, peer_runs = int(runs), int(peer_runs)
cmds = [("dirvex -l", [dirvex, "-l"]), ("dirvex -l -p -u -g", [dirvex, "-l", "-p", "-u", "-g"]),
        ("dirvex -l --octal -u -g", [dirvex, "-l", "--octal", "-u", "-g"]),
        ("tree -a -p -u -g", ["tree", "-a", "-p", "-u", "-g"]), ("ls -lR", ["ls", "-lR"]),
        ("exa -l -T -a", ["exa", "-l", "-T", "-a"])]
peers = {"tree -a -p -u -g", "ls -lR", "exa -l -T -a"}
def run(argv):
    t = time.perf_counter()
    subprocess.run(pin + argv + [tree], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t
for _, argv in cmds:
    run(argv)   # warm-up
rng = random.Random(35)
times = {name: [] for name, _ in cmds}
ratios = {name: [] for name, _ in cmds}
for r in range(runs):
    order = [c for c in cmds if r < peer_runs or c[0] not in peers]
    rng.shuffle(order)
    got = {name: run(argv) for name, argv in order}
    for name, t in got.items():
        times[name].append(t)
        ratios[name].append(t / got["dirvex -l"])
for name, _ in cmds:
    m = statistics.median(times[name])
    print(f"| {label} | {where} | `{name}` | {m:.3f} | {statistics.median(ratios[name]):.2f} | {len(times[name])} |")
PY
}

echo "$(nproc) processors; load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| tree | processors | command | median (s) | vs dirvex -l (median of the rounds' ratios) | rounds |"
echo "|---|---|---|---|---|---|"
for t in "$usr" "$big" "${extra[@]}"; do
    for pin in "" "taskset -c $cores"; do
        measure "$t" "$pin"
    done
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
