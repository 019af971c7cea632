#!/usr/bin/env bash
# git in the listing, on a generated repository of 100,000 tracked files (1%
# modified, 1,000 untracked): git status --porcelain (what the status column
# costs), dirvex -l, dirvex --git -l beside them, in paired rounds, and exa -l
# -T --git when exa is installed; --gitignore and --git -l beside the same runs
# of another build (the one before) when one is given.
#   ROUNDS=N bench/gitstatus.sh [DIRVEX] [DIRVEX_BEFORE]     prints markdown rows
set -euo pipefail
dirvex=$(realpath "${1:-$(dirname "$0")/../build/dirvex}")
before=${2:+$(realpath "$2")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_NOSYSTEM=1 HOME=$work GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@b

repo=$work/repo
python3 - "$repo" <<'PY'
import os, sys
top = sys.argv[1]
for d in range(1000):
    p = os.path.join(top, f"d{d // 100:02d}", f"s{d % 100:02d}")
    os.makedirs(p)
    for f in range(100):
        with open(os.path.join(p, f"f{f:03d}.c"), "w") as fh:
            fh.write(f"{d} {f}\n")
with open(os.path.join(top, ".gitignore"), "w") as fh:
    fh.write("*.o\nbuild/\n")
PY
cd "$repo"
git init -q . && git config gc.auto 0 && git add -A && git commit -qm one
# 1% modified (one file in each directory), 1,000 untracked.
python3 - <<'PY'
import os
for d in range(1000):
    p = f"d{d // 100:02d}/s{d % 100:02d}"
    with open(f"{p}/f{d % 100:03d}.c", "a") as fh:
        fh.write("x\n")
    open(f"{p}/new.txt", "w").close()
PY
git status --porcelain >/dev/null   # the index's stat data as a user's would be

# Paired rounds: each round runs every command once, in a shuffled order, so that
# the load of a shared machine falls on all of them alike; the median of each.
rounds=${ROUNDS:-11}
names=() cmds=()
add() { names+=("$1"); shift; cmds+=("$*"); }
add "git status --porcelain" git status --porcelain
add "git status --porcelain=v1 -z -uall --ignored=matching" git status --porcelain=v1 -z --untracked-files=all --ignored=matching
add "dirvex -l" "$dirvex" -l .
add "dirvex --git -l" "$dirvex" --git -l .
add "dirvex --git" "$dirvex" --git .
[ -n "$before" ] && add "dirvex --git -l (before)" "$before" --git -l .
add "dirvex --gitignore" "$dirvex" --gitignore .
[ -n "$before" ] && add "dirvex --gitignore (before)" "$before" --gitignore .
times=$work/times
for _ in $(seq "$rounds"); do
    for i in $(seq 0 $((${#cmds[@]} - 1)) | shuf); do
        s=$(date +%s%N); ${cmds[$i]} >/dev/null 2>&1; e=$(date +%s%N)
        echo "$i $(( (e - s) / 1000 ))" >> "$times"
    done
done
echo "| command | median s ($rounds paired rounds) |"
echo "|---|---|"
for i in $(seq 0 $((${#cmds[@]} - 1))); do
    med=$(awk -v i="$i" '$1 == i { print $2 }' "$times" | sort -n | awk '{ a[NR] = $1 } END { printf "%.3f", a[int((NR + 1) / 2)] / 1e6 }')
    echo "| ${names[$i]} | $med |"
done
if command -v exa >/dev/null; then   # about 10 s a run: three, not paired
    for _ in 1 2 3; do s=$(date +%s%N); exa -l -T --git . >/dev/null 2>&1; e=$(date +%s%N); echo $(( (e - s) / 1000 )); done |
        sort -n | sed -n 2p | awk '{ printf "| exa -l -T --git (median of 3) | %.3f |\n", $1 / 1e6 }'
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
