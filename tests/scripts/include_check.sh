#!/usr/bin/env bash
# Layout of the headers under SRC (default: the src/ beside this script's tree):
# no headers that include each other (directly or round a longer cycle), and no
# source file but the driver (dirvex.cpp) and main.cpp that includes the
# driver's header, dirvex.h, to reach a record or a setting; and no file of more
# than 600 lines.
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../.." && pwd)/src}
cd "$src"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

for f in *.cpp *.h; do
    case $f in dirvex.cpp | main.cpp) continue ;; esac
    grep -q '^#include "dirvex.h"' "$f" && fail "$f includes dirvex.h"
done

for f in *.cpp *.h; do
    lines=$(wc -l <"$f")
    [ "$lines" -le 600 ] || fail "$f has $lines lines (at most 600)"
done

# Edges "a.h b.h" for each local header a header includes; a cycle is a header
# that reaches itself through them.
cycles=$(for h in *.h; do
    sed -n 's/^#include "\([^"]*\.h\)".*/\1/p' "$h" | while read -r to; do
        [ -e "$to" ] && echo "$h $to"
    done
done | awk '
    { next_of[$1] = next_of[$1] " " $2; nodes[$1]; nodes[$2] }
    # Depth-first from each header; a path that comes back to its start is printed once.
    function walk(start, at, trail,    n, list, i, to) {
        n = split(next_of[at], list, " ")
        for (i = 1; i <= n; i++) {
            to = list[i]
            if (to == start) { print trail " -> " to; found[start] = 1; return }
            if (!(to in seen)) { seen[to]; walk(start, to, trail " -> " to); if (start in found) return }
        }
    }
    END { for (h in nodes) { delete seen; seen[h]; walk(h, h, h) } }' | sort)
if [ -n "$cycles" ]; then
    while read -r c; do fail "headers include each other: $c"; done <<<"$cycles"
fi

[ "$fails" -eq 0 ] && echo "include layout: no header cycles, dirvex.h only in the driver, no file over 600 lines"
exit $((fails > 0))
