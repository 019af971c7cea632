#!/usr/bin/env bash
# --du beside the disk-usage tools: `dirvex --du -D 1` against `du -s
# --apparent-size` and `gdu -n -p -a` (dust, when installed, as `dust -s -d 1`),
# on /usr and on a generated tree of a million entries, warm and cold (cold only
# as root: the page cache is dropped before each run), on every processor and
# under `taskset -c 0,1`; then the peak memory on the million-entry tree beside
# gdu's, and on two trees of the same 10,000 directories, one with ten times the
# files of the other. Prints markdown: medians in seconds, peak RSS in MiB.
#   bench/du.sh [DIRVEX] [--runs N] [--cold-runs N] [--quick]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dirvex=$here/../build/dirvex
runs=10 cold_runs=3 quick=
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift ;;
        --cold-runs) cold_runs=$2; shift ;;
        --quick) quick=1 runs=2 cold_runs=1 ;;
        *) dirvex=$1 ;;
    esac
    shift
done
dirvex=$(cd "$(dirname "$dirvex")" && pwd)/$(basename "$dirvex")
for tool in hyperfine gdu; do
    command -v $tool >/dev/null || { echo "installing $tool" >&2; apt-get install -y -qq $tool >/dev/null; }
done
[ -x /usr/bin/time ] || apt-get install -y -qq time >/dev/null
have_dust=$(command -v dust || true)

out=$here/out
trees=$out/trees
mkdir -p "$trees"
g++ -O2 -std=c++20 -o "$out/gen_tree" "$here/gen_tree.cpp"
# gen_tree SHAPE NAME ARGS...: the tree, made once.
tree() {
    local shape=$1 name=$2
    shift 2
    [ -d "$trees/$name" ] || (cd "$trees" && "$out/gen_tree" "$shape" "$name" "$@" >&2)
    echo "$trees/$name"
}
if [ -n "$quick" ]; then
    big=$(tree wide wide-10000 10000)
    few=$(tree spread spread-10000-1000 10000 1000)
    many=$(tree spread spread-100000-1000 100000 1000)
    usr=/usr/share/doc
else
    big=$(tree wide wide-1000000 1000000)
    few=$(tree spread spread-100000-10000 100000 10000)
    many=$(tree spread spread-1000000-10000 1000000 10000)
    usr=/usr
fi
# A tree's name in the report: a generated one by its shape, a system one by its path.
label() { case $1 in "$trees"/*) basename "$1" ;; *) echo "$1" ;; esac; }
cold_ok=
[ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ] && cold_ok=1

# The medians of one hyperfine run of the commands on tree $1 ("warm" or "cold" in $2, a
# taskset prefix in $3): one markdown row per command.
measure() {
    local t=$1 mode=$2 pin=$3 json
    json=$(mktemp)
    local cmds=("$pin $dirvex --du -D 1 $t" "$pin du -s --apparent-size $t" "$pin gdu -n -p -a $t")
    [ -n "$have_dust" ] && cmds+=("$pin dust -s -d 1 $t")
    local opts=(--style none --export-json "$json" -N)
    if [ "$mode" = cold ]; then
        opts+=(--runs "$cold_runs" --prepare "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'")
    else
        opts+=(--runs "$runs" --warmup 1)
    fi
    hyperfine "${opts[@]}" "${cmds[@]}" >/dev/null
    python3 - "$json" "$(label "$t")" "$mode" "${pin:-all processors}" <<'EOF'
import json, statistics, sys
res = json.load(open(sys.argv[1]))["results"]
med = {r["command"]: statistics.median(r["times"]) for r in res}
ref = [v for k, v in med.items() if " du -s " in " " + k][0]
for cmd, m in med.items():
    words = cmd.split()
    name = words[3] if words[0] == "taskset" else words[0]
    name = "dirvex --du -D 1" if name.endswith("dirvex") else {"du": "du -s --apparent-size", "gdu": "gdu -n -p -a",
                                                               "dust": "dust -s -d 1"}.get(name, name)
    print(f"| {sys.argv[2]} | {sys.argv[3]} | {sys.argv[4]} | `{name}` | {m:.3f} | {m / ref:.2f} |")
EOF
    rm -f "$json"
}

echo "$(nproc) processors; load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
[ -n "$have_dust" ] || echo "dust: not installed (Debian has no du-dust package)"
echo
echo "| tree | caches | processors | command | median (s) | vs du |"
echo "|---|---|---|---|---|---|"
for t in "$usr" "$big"; do
    for pin in "" "taskset -c 0,1"; do
        measure "$t" warm "$pin"
        [ -n "$cold_ok" ] && measure "$t" cold "$pin"
    done
done
[ -n "$cold_ok" ] || echo "(cold caches not measured: dropping the page cache needs root)"

# Peak RSS in MiB of a command, the median of three runs.
rss() {
    for _ in 1 2 3; do /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; done | sort -n | sed -n 2p |
        awk '{printf "%.1f", $1 / 1024}'
}
echo
echo "| tree | command | peak RSS (MiB) |"
echo "|---|---|---|"
echo "| $(label "$big") | \`dirvex --du -D 1\` | $(rss "$dirvex" --du -D 1 "$big") |"
echo "| $(label "$big") | \`gdu -n -p -a\` | $(rss gdu -n -p -a "$big") |"
[ -n "$have_dust" ] && echo "| $(label "$big") | \`dust -s -d 1\` | $(rss dust -s -d 1 "$big") |"
echo "| $(label "$few") | \`dirvex --du -D 1\` | $(rss "$dirvex" --du -D 1 "$few") |"
echo "| $(label "$many") | \`dirvex --du -D 1\` | $(rss "$dirvex" --du -D 1 "$many") |"
echo "| $(label "$big") | \`dirvex --du\` (whole listing) | $(rss "$dirvex" --du "$big") |"
echo "| $(label "$big") | \`dirvex -l\` (no --du) | $(rss "$dirvex" -l "$big") |"
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
