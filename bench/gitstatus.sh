#!/usr/bin/env bash
# git in the listing, on a generated repository of 100,000 tracked files (1%
# modified, 1,000 untracked): median of 5 runs of git status --porcelain (what
# the status column costs), dirvex -l, dirvex --git -l beside them and beside
# exa -l -T --git when exa is installed, and --gitignore now that the index is
# read, beside the same --gitignore of another build (the one before).
#   bench/gitstatus.sh [DIRVEX] [DIRVEX_BEFORE]     prints markdown rows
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

median() {   # median wall time in seconds of 5 runs of "$@"
    for _ in 1 2 3 4 5; do
        s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
        echo "$e - $s" | bc
    done | sort -n | sed -n 3p
}
echo "| command | median s |"
echo "|---|---|"
echo "| git status --porcelain | $(median git status --porcelain) |"
echo "| git status --porcelain=v1 -z -uall --ignored=matching | $(median git status --porcelain=v1 -z --untracked-files=all --ignored=matching) |"
echo "| dirvex -l | $(median "$dirvex" -l .) |"
echo "| dirvex --git -l | $(median "$dirvex" --git -l .) |"
if command -v exa >/dev/null; then echo "| exa -l -T --git | $(median exa -l -T --git .) |"; fi
echo "| dirvex --gitignore | $(median "$dirvex" --gitignore .) |"
[ -n "$before" ] && echo "| dirvex --gitignore (before) | $(median "$before" --gitignore .) |"
true
