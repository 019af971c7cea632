#!/usr/bin/env bash
# Runs two builds of dirvex over one matrix of options, trees, thread counts and
# locales, and reports every run whose standard output, standard error or exit
# status differs between them. A developer's check that a change prints what the
# build before it printed; not run by ctest.
#
#   tests/scripts/compare_builds.sh OLD_BINARY NEW_BINARY [TREE...]
#
# Default trees: a small fixture made here (links, a FIFO, odd names, an
# unreadable directory, a missing operand), /usr/include and /usr/share/man.
# THREADS (default "1 3 16 64") and LOCALES (default "C C.UTF-8") may be set.
# Exit status: 0 when every run matched, 1 when one differed, 2 on bad use.
set -u

if [ $# -lt 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
    echo "usage: $0 OLD_BINARY NEW_BINARY [TREE...]" >&2
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC
unset COLUMNS LS_COLORS NO_COLOR POSIXLY_CORRECT

# ---- The fixture ----
fix="$work/fix"
mkdir -p "$fix/src/lib" "$fix/docs" "$fix/empty" "$fix/.hidden" "$fix/locked/inner" "$fix/proj/.git" "$fix/proj/build"
printf 'x%.0s' $(seq 1 1820) > "$fix/src/main.c"
printf 'int f;\n' > "$fix/src/util.h"
truncate -s 2650 "$fix/src/lib/list.c"
truncate -s 5184 "$fix/src/lib/list.o"
truncate -s 3000000 "$fix/docs/big.png"
truncate -s 14873 "$fix/docs/logo.GIF"
touch "$fix/docs/a&b<c>\"d'.txt" "$fix/docs/javascript:x" "$fix/docs/caf$(printf '\xc3\xa9').txt" \
      "$fix/docs/bad$(printf '\xff\xfe')name" "$fix/docs/wide$(printf '\xe4\xb8\xad\xe6\x96\x87')" \
      "$fix/docs/tab$(printf '\t')name" "$fix/.hidden/h" "$fix/locked/inner/x" "$fix/proj/build/app.o" "$fix/proj/keep.o" \
      "$fix/proj/main.c" "$fix/v1.10" "$fix/v1.2" "$fix/v1.9"
printf 'build/\n*.o\n!keep.o\n' > "$fix/proj/.gitignore"
ln -s src/main.c "$fix/link-to-file"
ln -s docs "$fix/link-to-dir"
ln -s no-such-target "$fix/dangling"
mkfifo "$fix/fifo"
touch -d '2024-02-10 09:10 UTC' "$fix/docs/big.png" "$fix/src/main.c"
touch -d '2000-01-01 00:00 UTC' "$fix/v1.2" "$fix/src/lib/list.o"
touch -d '2090-06-01 12:00 UTC' "$fix/v1.9"
chmod 000 "$fix/locked"

if [ $# -gt 0 ]; then
    trees=("$@")
else
    trees=("$fix" /usr/include /usr/share/man)
fi

# ---- The matrix: one line of options a run ----
matrix=(
    "" "-d" "-l" "-t" "-z" "-r" "-lr" "-tr" "-zr" "-dl" "-D 1" "-D 2 -l" "-w 40 -l" "-w 0 -l" "-w 200 -l" "-w 0x40 -t"
    "--du" "--du=disk" "--du -z" "--du -D 1" "--du --human-readable" "--du=disk -z -r --summary"
    "--human-readable" "-l --human-readable -D 2" "-z --human-readable"
    "-h" "-H" "-h -l" "-H -t -D 2" "-H --du" "-h --summary" "-H -d" "-H -V 4" "-h -V 1 -D 1" "-H --filelimit=3"
    "--json" "--json -l" "--json -t" "--json -z -r" "--json --du" "--json --du --summary" "--json -d -D 2" "--json --prune -f *.c"
    "--html-page" "--html-page -l" "--html-page --du" "--html-page -t --summary" "--html-page --base=https://example.org/x"
    "--html-page -V 6 -D 1" "--html-page -D 2 --prune -f *.h"
    "--color=always" "--color=always -l" "--color=always -H" "--color=always --json -D 1" "--color=auto" "--color=never -l"
    "--hyperlink=always" "--hyperlink=always -l" "--hyperlink=always -H -D 1" "--hyperlink=always --json -D 1"
    "--hyperlink=always --html-page -D 1" "--color=always --hyperlink=always -t"
    "--charset=utf-8" "--charset=utf-8 -l" "--charset=utf-8 -H" "--charset=utf-8 --filelimit=2" "--charset=ascii -z"
    "-f *.c" "-f *.[ch] -f *.o -l" "-d -f *.h" "--prune -f *.c" "--prune -f *.h -l" "--prune -d -D 2"
    "--exclude=lib --exclude=*.h" "--exclude=/src -l" "--gitignore" "--gitignore -l" "--one-file-system -D 2"
    "--summary" "--summary -d" "--summary -l --dirs-first" "--dirs-first" "--dirs-first -t -r"
    "--sort=version" "--sort=none" "--sort=size -r" "--sort=time --human-readable" "--sort=name -l"
    "--filelimit=0" "--filelimit=3" "--filelimit=2 -l" "--filelimit=5 -d --summary" "--filelimit=1 -t --charset=utf-8"
    "-V 1" "-V 3 -f *.c" "-V 5 -D 1" "-V 6" "-V 6 -l" "-V 6 --du" "-V 6 -H" "-V 9 -d" "-V 6 --prune -f *.h"
    # Shortened long options, each as unique (or as ambiguous) as it ever was.
    "--o -D 1" "--on -D 1" "--nu" "--no -D 1" "--no- -d" "--t 2 -d" "--th=2 -d" "--h" "--hu" "--s" "--su" "--e=x"
    "--g" "--d" "--f 2" "--c" "--co=never" "--nu=x" "--o=x" "--t=0" "--t" "-f --t" "-F --nu" "--i=never" "--i=x"
    # Refused combinations: the message and the status, whatever the trees.
    "--filelimit=1 --prune" "--filelimit=1 --json" "--filelimit=1 --html-page" "--json -h" "--json -H" "--json -V 1"
    "--json --html-page" "--html-page -h" "--html-page -H" "--base=x" "--base=x -h" "--base=x --json" "--json --html-page --base=x"
    "--json -h --filelimit=1" "--html-page -h --filelimit=2" "--filelimit=1 --prune -h" "--prune --base=x --filelimit=0"
    "--base=javascript:x --html-page" "--json -V 1 --html-page" "--html-page -V 1 -h" "--filelimit=1 --base=x"
)

# One run of one binary, named dirvex whatever its path; the results land in out.N, err.N, rc.N.
run_one() {
    local bin=$1 tag=$2 lang=$3 threads=$4 opts=$5
    shift 5
    set -f   # the options' patterns reach dirvex as they are written
    # shellcheck disable=SC2086
    (cd "$work" && LANG=$lang LC_ALL=$lang exec -a dirvex "$bin" --threads="$threads" $opts "$@" \
        >"$work/out.$tag" 2>"$work/err.$tag" <"${input:-/dev/null}")
    echo $? >"$work/rc.$tag"
    set +f
}

# Whether the last two runs wrote the same.
same_results() {
    local part
    for part in out err rc; do
        cmp -s "$work/$part.old" "$work/$part.new" || return 1
    done
}

# Counts a difference of the last two runs and shows where they part, a few lines a stream.
report_difference() {
    local part
    differ=$((differ + 1))
    echo "DIFFERS: $1"
    for part in out err rc; do
        cmp -s "$work/$part.old" "$work/$part.new" ||
            diff "$work/$part.old" "$work/$part.new" | head -n 6 | sed "s/^/  $part: /"
    done
}

runs=0 differ=0 retried=0
for tree in "${trees[@]}"; do
    operands=("$tree")
    [ "$tree" = "$fix" ] && operands=("$fix" "$fix/no-such-operand" "$fix/src/main.c")
    for lang in ${LOCALES:-C C.UTF-8}; do
        for threads in ${THREADS:-1 3 16 64}; do
            for opts in "${matrix[@]}"; do
                run_one "$old" old "$lang" "$threads" "$opts" "${operands[@]}"
                run_one "$new" new "$lang" "$threads" "$opts" "${operands[@]}"
                runs=$((runs + 1))
                same_results && continue
                # A tree that changed between the two runs (a package being installed)
                # is no difference of the builds: both run again, once.
                run_one "$old" old "$lang" "$threads" "$opts" "${operands[@]}"
                run_one "$new" new "$lang" "$threads" "$opts" "${operands[@]}"
                if same_results; then
                    retried=$((retried + 1))
                    continue
                fi
                report_difference "LANG=$lang --threads=$threads $opts ${operands[*]}"
            done
        done
    done
done
# A list of paths instead of a tree (--fromfile): the fixture's, one a line and NUL-ended.
(cd "$fix" && find . -print | sort) >"$work/list"
(cd "$fix" && find . -print0) >"$work/list0"
fromfile=(
    "--fromfile" "--fromfile -d" "--fromfile -H" "--fromfile -h --summary" "--fromfile --json" "--fromfile --html-page"
    "--fromfile --charset=utf-8 --filelimit=2" "--fromfile --prune -f *.c" "--fromfile -V 6" "--fromfile -l"
    "--fromfile --null" "--fromfile --null -H --dirs-first"
)
for lang in ${LOCALES:-C C.UTF-8}; do
    for opts in "${fromfile[@]}"; do
        input="$work/list"
        case $opts in *--null*) input="$work/list0" ;; esac
        run_one "$old" old "$lang" 1 "$opts"
        run_one "$new" new "$lang" 1 "$opts"
        runs=$((runs + 1))
        same_results && continue
        report_difference "LANG=$lang $opts < list of paths"
    done
done
input=

echo "$runs runs, $differ differed ($retried matched only when run again)"
[ $differ = 0 ]
