#!/usr/bin/env bash
# The manual page renders without a single groff warning, has the usual
# sections in order, and man(1) shows it from the source tree.
# Usage: man_check.sh SOURCE_DIR   (exit 77: skipped, groff is missing)
set -u
page=${1:?usage: man_check.sh SOURCE_DIR}/doc/dirvex.1
[ -f "$page" ] || { echo "FAIL: missing $page"; exit 1; }

# The usual sections, in this order; others may stand between them.
sections=$(sed -nE 's/^\.SH +"?([A-Z ]+)"?$/\1/p' "$page")
rest=$sections
for want in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    found=$(printf '%s\n' "$rest" | grep -n -x -m 1 "$want" | cut -d: -f1)
    if [ -z "$found" ]; then
        echo "FAIL: section $want missing or out of order; sections are:"
        printf '%s\n' "$sections" | sed 's/^/    /'
        exit 1
    fi
    rest=$(printf '%s\n' "$rest" | tail -n +"$((found + 1))")
done

if ! command -v groff >/dev/null; then
    echo "SKIP: groff is not installed (the CI docs step installs it)"
    exit 77
fi
warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
    echo "FAIL: groff warnings:"
    printf '%s\n' "$warnings"
    exit 1
fi
warnings=$(LC_ALL=C.UTF-8 groff -man -ww -Tutf8 "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "FAIL: groff warnings on a terminal device:"
    printf '%s\n' "$warnings"
    exit 1
fi

if command -v man >/dev/null; then
    shown=$(MANWIDTH=80 MANPAGER=cat PAGER=cat man -l "$page" 2>&1)
    if ! printf '%s\n' "$shown" | grep -q 'dirvex - print the contents of directories as a tree'; then
        echo "FAIL: man -l does not show the page:"
        printf '%s\n' "$shown" | head -n 20
        exit 1
    fi
fi
echo "manual page: sections in order, no groff warnings"
