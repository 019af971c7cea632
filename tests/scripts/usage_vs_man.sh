#!/usr/bin/env bash
# The usage text, the manual's OPTIONS section and the getopt option string
# must name the same option letters, each with or without an argument; the
# manual and the driver's table of long options the same long options.
# Usage: usage_vs_man.sh DIRVEX_BINARY SOURCE_DIR
set -u
bin=${1:?usage: usage_vs_man.sh DIRVEX_BINARY SOURCE_DIR}
src=${2:?usage: usage_vs_man.sh DIRVEX_BINARY SOURCE_DIR}
expected_optstring='dltvw:V:zrHhD:f:F:'

# Turns an option string into sorted lines "x" or "x:" (x takes an argument).
optstring_letters() {
    local s=${1#+} out=() i c
    for ((i = 0; i < ${#s}; i++)); do
        c=${s:i:1}
        [ "$c" = ":" ] && continue
        if [ "${s:i+1:1}" = ":" ]; then out+=("$c:"); else out+=("$c"); fi
    done
    printf '%s\n' "${out[@]}" | LC_ALL=C sort
}

# Lines "   -x : text" or "   -x word : text" of the usage text.
usage_text=$("$bin" -v 2>&1 >/dev/null)
status=$?
[ "$status" -eq 2 ] || { echo "FAIL: dirvex -v exited $status, expected 2"; exit 1; }
usage_letters=$(printf '%s\n' "$usage_text" |
    sed -nE 's/^   -([A-Za-z]) +: .*/\1/p; s/^   -([A-Za-z]) [a-z]+ *: .*/\1:/p' | LC_ALL=C sort)

# The tag line after each .TP of the OPTIONS section.
option_tags=$(awk '/^\.S[HS] / { in_options = ($0 == ".SH OPTIONS") ; next }
                   in_options && tag { print } { tag = in_options && $0 == ".TP" }' "$src/doc/dirvex.1")
# Letters: ".B \-x" or ".BI \-x " word"".
man_letters=$(printf '%s\n' "$option_tags" |
    sed -nE 's/^\.B \\-([A-Za-z])$/\1/p; s/^\.BI \\-([A-Za-z]) " [a-z]+"$/\1:/p' | LC_ALL=C sort)
# Long options: ".B \-\-name", ".BI \-\-name= word" or ".BR \-\-name [ =word ]",
# as lines "name", "name=" or "name[=]".
man_long=$(printf '%s\n' "$option_tags" |
    sed -nE 's/^\.B \\-\\-([a-z\\-]+)$/\1/p; s/^\.BI \\-\\-([a-z\\-]+)= [a-z]+$/\1=/p
              s/^\.BR \\-\\-([a-z\\-]+) \[ =.*\]$/\1[=]/p' | tr -d '\\' | LC_ALL=C sort)
# The rows of the driver's long_options table, in the same form.
source_long=$(sed -nE 's/^ *\{"([a-z-]+)", *no_argument,.*/\1/p; s/^ *\{"([a-z-]+)", *required_argument,.*/\1=/p
                      s/^ *\{"([a-z-]+)", *optional_argument,.*/\1[=]/p' \
    "$src/src/dirvex.cpp" | LC_ALL=C sort)

# The option string handed to getopt in the driver.
source_optstring=$(grep -rhoE '"\+?[A-Za-z:]{10,}"' "$src/src"/*.cpp | head -n 1 | tr -d '"')

fails=0
check() {  # name, actual, expected
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1 differ from the option string $expected_optstring"
        diff <(printf '%s\n' "$3") <(printf '%s\n' "$2") | sed 's/^/    /'
        fails=$((fails + 1))
    fi
}
want=$(optstring_letters "$expected_optstring")
check "option letters of the source ($source_optstring)" "$(optstring_letters "$source_optstring")" "$want"
check "option letters of the usage text" "$usage_letters" "$want"
check "option letters of the manual" "$man_letters" "$want"
if [ "$man_long" != "$source_long" ]; then
    echo "FAIL: long options of the manual differ from the driver's table"
    diff <(printf '%s\n' "$source_long") <(printf '%s\n' "$man_long") | sed 's/^/    /'
    fails=$((fails + 1))
fi
[ "$fails" -eq 0 ] && echo "usage, manual and option string agree on $(echo "$want" | wc -l) options," \
    "manual and table on $(printf '%s' "$source_long" | grep -c .) long options"
[ "$fails" -eq 0 ]
