#!/usr/bin/env bash
# --gitignore on a generated monorepo (about 100,000 files, a few hundred ignore
# files, a large ignored node_modules): median time of 5 runs and peak memory,
# beside --exclude of the same ignored top directories, fdfind -H (which honours
# the ignore files and prints no tree) and tree -a --gitignore, then the peak
# memory of --gitignore on the same repository with 10 times the files.
#   bench/gitignore.sh [DIRVEX]     prints markdown rows
set -euo pipefail
dirvex=${1:-$(dirname "$0")/../build/dirvex}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A monorepo at $1 with $2 files in each source directory: 300 packages with a
# .gitignore each (build/, *.log but keep.log, dist/), three levels of sources,
# built output in each package, and node_modules of 40,000 files at the top.
make_repo() {
    python3 - "$1" "$2" <<'EOF'
import os, sys
top, per_dir = sys.argv[1], int(sys.argv[2])
def files(d, n, ext):
    os.makedirs(d, exist_ok=True)
    for i in range(n):
        open(os.path.join(d, f"f{i:05d}{ext}"), "w").close()
os.makedirs(os.path.join(top, ".git/info"))
with open(os.path.join(top, ".gitignore"), "w") as f:
    f.write("node_modules/\n/out/\n*.o\n*.tmp\n")
for p in range(300):
    pkg = os.path.join(top, "packages", f"pkg{p:03d}")
    os.makedirs(pkg)
    with open(os.path.join(pkg, ".gitignore"), "w") as f:
        f.write("build/\n*.log\n!keep.log\n/dist/\n")
    for a in range(3):
        files(os.path.join(pkg, "src", f"mod{a}", "impl"), per_dir, ".c")
        files(os.path.join(pkg, "src", f"mod{a}"), per_dir // 2, ".h")
    files(os.path.join(pkg, "build"), 20, ".o")
    files(os.path.join(pkg, "dist"), 10, ".js")
    for n in ("keep.log", "run.log", "x.tmp"):
        open(os.path.join(pkg, n), "w").close()
for m in range(400):
    files(os.path.join(top, "node_modules", f"m{m:03d}", "lib"), 100, ".js")
files(os.path.join(top, "out"), 500, ".bin")
EOF
}

# Median wall time in seconds of five runs of the command.
median_time() {
    local t=()
    for _ in 1 2 3 4 5; do
        local start end
        start=$(date +%s.%N)
        "$@" > /dev/null 2>&1 || true
        end=$(date +%s.%N)
        t+=("$(echo "$end - $start" | bc -l)")
    done
    printf '%s\n' "${t[@]}" | sort -n | sed -n 3p
}

row() {
    local name=$1
    shift
    local secs rss
    secs=$(median_time "$@")
    rss=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
    printf '| %s | %.3f | %s |\n' "$name" "$secs" "$rss"
}

repo=$work/mono
make_repo "$repo" 30
echo "monorepo: $(find "$repo" -type f | wc -l) files, $(find "$repo" -name .gitignore | wc -l) ignore files"
echo
echo "| run | seconds | peak RSS (KiB) |"
echo "|---|---|---|"
row "dirvex --gitignore" "$dirvex" --gitignore "$repo"
row "dirvex --exclude=node_modules --exclude=/out" "$dirvex" --exclude=node_modules --exclude=/out "$repo"
row "dirvex (nothing left out)" "$dirvex" "$repo"
command -v fdfind >/dev/null && row "fdfind -H" fdfind -H . "$repo"
command -v tree >/dev/null && row "tree -a --gitignore" tree -a --gitignore "$repo"
echo
big=$work/big
make_repo "$big" 300
echo "10x: $(find "$big" -type f | wc -l) files, the same ignore files"
echo
echo "| run | seconds | peak RSS (KiB) |"
echo "|---|---|---|"
row "dirvex --gitignore, 10x" "$dirvex" --gitignore "$big"
