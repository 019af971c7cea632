#!/usr/bin/env bash
# The status columns beside the listers people run for them: `dirvex -l -p -u -g`
# against `dirvex -l` (the columns' own cost: mode string, ACL mark, two name
# lookups per distinct id), `tree -a -p -u -g`, `ls -lR` and `exa -l -T -a`, on /usr
# and on a generated tree of a million entries, warm, on every processor and under
# `taskset -c 0,1`. Prints markdown: medians in seconds and the ratio to `dirvex -l`.
#   bench/columns.sh [DIRVEX] [--runs N] [--quick]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dirvex=$here/../build/dirvex
runs=10 quick=
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift ;;
        --quick) quick=1 runs=3 ;;
        *) dirvex=$1 ;;
    esac
    shift
done
dirvex=$(cd "$(dirname "$dirvex")" && pwd)/$(basename "$dirvex")
for tool in hyperfine tree exa; do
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
label() { case $1 in "$trees"/*) basename "$1" ;; *) echo "$1" ;; esac; }

# The medians of one hyperfine run of the commands on tree $1 (a taskset prefix in $2).
measure() {
    local t=$1 pin=$2 json
    json=$(mktemp)
    local cmds=("$pin $dirvex -l $t" "$pin $dirvex -l -p -u -g $t" "$pin tree -a -p -u -g $t" "$pin ls -lR $t"
                "$pin exa -l -T -a $t")
    hyperfine --style none --export-json "$json" -N --runs "$runs" --warmup 1 --output=null "${cmds[@]}" >/dev/null
    python3 - "$json" "$(label "$t")" "${pin:-all processors}" <<'PY'
import json, statistics, sys
res = json.load(open(sys.argv[1]))["results"]
med = {r["command"]: statistics.median(r["times"]) for r in res}
def name(cmd):
    words = cmd.split()
    if words[0] == "taskset":
        words = words[3:]
    words[0] = words[0].rsplit("/", 1)[-1]
    return " ".join(words[:-1])
ref = [v for k, v in med.items() if name(k) == "dirvex -l"][0]
for cmd, m in med.items():
    print(f"| {sys.argv[2]} | {sys.argv[3]} | `{name(cmd)}` | {m:.3f} | {m / ref:.2f} |")
PY
    rm -f "$json"
}

echo "$(nproc) processors; load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| tree | processors | command | median (s) | vs dirvex -l |"
echo "|---|---|---|---|---|"
for t in "$usr" "$big"; do
    for pin in "" "taskset -c 0,1"; do
        measure "$t" "$pin"
    done
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
