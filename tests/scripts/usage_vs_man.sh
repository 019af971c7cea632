#!/usr/bin/env bash
# The usage text, the manual's OPTIONS section and the getopt option string
# must name the same option letters, each with or without an argument; the
# long options of the source's table, of --help and of the manual must agree
# the same way, and --help must begin with the usage text.
# Forms, for a long option without, with and with an optional argument:
#   source  {"name", no_argument, ...}  {"name", required_argument, ...}  {"name", optional_argument, ...}
#   --help  "   --name : text"  "   --name=ARG : text"  "   --name[=ARG] : text"
#   manual  ".B \-\-name"  ".BI \-\-name= arg"  ".BR \-\-name [ =\fIarg\fP ]"  (the tag line after .TP;
#           each "-" of the name written "\-")
# The usage text is fixed: the letters that came after it are listed by --help
# under "more options", in the same forms.
# Usage: usage_vs_man.sh DIRVEX_BINARY SOURCE_DIR
set -u
bin=${1:?usage: usage_vs_man.sh DIRVEX_BINARY SOURCE_DIR}
src=${2:?usage: usage_vs_man.sh DIRVEX_BINARY SOURCE_DIR}
usage_optstring='dltvw:V:zrHhD:f:F:'
expected_optstring="${usage_optstring}pugL:a"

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

# The tag line after each .TP of the OPTIONS section: ".B \-x" or ".BI \-x " word"".
man_tags=$(awk '/^\.S[HS] / { in_options = ($0 == ".SH OPTIONS") ; next }
                in_options && tag { print } { tag = in_options && $0 == ".TP" }' "$src/doc/dirvex.1")
man_letters=$(printf '%s\n' "$man_tags" |
    sed -nE 's/^\.B \\-([A-Za-z])$/\1/p; s/^\.BI \\-([A-Za-z]) " [a-z]+"$/\1:/p' | LC_ALL=C sort)

# Long options as sorted lines "name", "name=" or "name[=]".
source_long=$(grep -hoE '^ *\{"[a-z][a-z-]*", (no|required|optional)_argument,' "$src/src/long_options.cpp" |
    sed -E 's/^ *\{"([a-z-]+)", no_.*/\1/; s/^ *\{"([a-z-]+)", required_.*/\1=/; s/^ *\{"([a-z-]+)", optional_.*/\1[=]/' |
    LC_ALL=C sort)
help_text=$("$bin" --help 2>&1)
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: dirvex --help exited $status, expected 0"; exit 1; }
more_letters=$(printf '%s\n' "$help_text" | sed -n '/^  more options$/,/^  long options$/p' |
    sed -nE 's/^   -([A-Za-z]) +: .*/\1/p; s/^   -([A-Za-z]) [a-z]+ *: .*/\1:/p')
help_long=$(printf '%s\n' "$help_text" |
    sed -nE 's/^   --([a-z-]+) : .*/\1/p; s/^   --([a-z-]+)=[A-Z]+ : .*/\1=/p; s/^   --([a-z-]+)\[=[A-Z]+\] : .*/\1[=]/p' |
    LC_ALL=C sort)
man_long=$(printf '%s\n' "$man_tags" | sed 's/\\-/-/g' |
    sed -nE 's/^\.B --([a-z-]+)$/\1/p; s/^\.BI --([a-z-]+)= [a-z]+$/\1=/p;
             s/^\.BR --([a-z-]+) \[ ?=\\fI[a-z]+\\fP ?\]$/\1[=]/p' | LC_ALL=C sort)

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
check "option letters of the usage text" "$usage_letters" "$(optstring_letters "$usage_optstring")"
check "option letters of the usage text and --help's more options" \
    "$(printf '%s\n' "$usage_letters" "$more_letters" | LC_ALL=C sort)" "$want"
check "option letters of the manual" "$man_letters" "$want"
if [ -z "$source_long" ]; then
    echo "FAIL: no long options found in the source's table"
    fails=$((fails + 1))
fi
check_long() {  # name, actual
    if [ "$2" != "$source_long" ]; then
        echo "FAIL: long options of $1 differ from the source's table"
        diff <(printf '%s\n' "$source_long") <(printf '%s\n' "$2") | sed 's/^/    /'
        fails=$((fails + 1))
    fi
}
check_long "--help" "$help_long"
check_long "the manual" "$man_long"
if [ "${help_text:0:${#usage_text}}" != "$usage_text" ]; then
    echo "FAIL: --help does not begin with the usage text of -v"
    fails=$((fails + 1))
fi
[ "$fails" -eq 0 ] && echo "usage, manual and option string agree on $(echo "$want" | wc -l) options" \
    "and $(echo "$source_long" | wc -l) long options"
[ "$fails" -eq 0 ]
