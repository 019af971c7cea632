#!/usr/bin/env bash
# Drives the zsh or the fish completion of dirvex as installed, the way a user
# meets it: the build installed into a temporary prefix, the shell started with
# that prefix's standard completion place (zsh: share/zsh/site-functions on
# fpath; fish: share/fish/vendor_completions.d through XDG_DATA_DIRS, bin on
# PATH), a command line typed and completed on a small tree. zsh runs on a
# pseudo-terminal (zpty) with TAB bound to completion; fish answers complete -C.
# Also checks that every option dirvex reads is in the completion's table.
# Usage: shell_completion_check.sh zsh|fish SOURCE_DIR BUILD_DIR
# Exit status 77 (skip) when the shell is missing, unless DIRVEX_REQUIRE_SHELLS=1.
set -u
shell=${1:?usage: shell_completion_check.sh zsh|fish SOURCE_DIR BUILD_DIR}
src=${2:?usage: shell_completion_check.sh zsh|fish SOURCE_DIR BUILD_DIR}
build=${3:?usage: shell_completion_check.sh zsh|fish SOURCE_DIR BUILD_DIR}
case $shell in
    zsh) table=$src/completion/dirvex.zsh ;;
    fish) table=$src/completion/dirvex.fish ;;
    *) echo "unknown shell $shell"; exit 2 ;;
esac
if ! command -v "$shell" >/dev/null; then
    [ "${DIRVEX_REQUIRE_SHELLS:-0}" = 1 ] && { echo "FAIL: $shell is not installed"; exit 1; }
    echo "SKIP: $shell is not installed"
    exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
if ! cmake --install "$build" --prefix "$prefix" > "$tmp/install.log" 2>&1; then
    echo "FAIL: cmake --install failed:"
    cat "$tmp/install.log"
    exit 1
fi
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# ---- every option of the program is in the table

letters=$(grep -o 'short_options\[\] = "[^"]*"' "$src/src/dirvex.cpp" | sed 's/.*"\(.*\)"/\1/; s/[+:]//g')
longs=$(sed -n '/long_options\[\] = {/,/^};/p' "$src/src/long_options.cpp" | grep -o '{ *"[a-z][a-z0-9-]*"' | tr -d '{" ')
[ -n "$letters" ] || fail "no option letters found in src/dirvex.cpp"
for ((i = 0; i < ${#letters}; i++)); do
    l=${letters:i:1}
    if [ "$shell" = zsh ]; then pattern="'\*\?-$l[+[]"; else pattern="'$l|"; fi
    grep -q -- "$pattern" "$table" || fail "-$l is missing from $table"
done
for name in $longs; do
    if [ "$shell" = zsh ]; then pattern="'\*\?--$name[=[]"; else pattern="'|$name|"; fi
    grep -q -- "$pattern" "$table" || fail "--$name is missing from $table"
done

# ---- completions on a small tree

work=$tmp/work
mkdir -p "$work/alpha" "$work/beta" "$work/-odd" "$work/with space"
touch "$work/gamma.txt" "$work/alpha.c"
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config
mkdir -p "$HOME"

# The candidates zsh offers for a command line, one per line, as typed on a terminal.
zsh_candidates() {
    cat > "$tmp/init.zsh" <<INIT
PS1='' RPROMPT=''
cd ${work@Q}
fpath=(${prefix@Q}/share/zsh/site-functions \$fpath)
autoload -Uz compinit && compinit -u -D
bindkey '^I' complete-word
# Every candidate that completion adds is also written to the file.
compadd() {
    if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd "\$@"; return; fi
    local -a hits
    builtin compadd -A hits "\$@"
    (( \$#hits )) && print -rl -- \$hits >> ${tmp@Q}/hits
    builtin compadd "\$@"
}
comppostfuncs=(exit)
print ready
INIT
    : > "$tmp/hits"
    zsh -f -c '
        zmodload zsh/zpty || exit 3
        zpty z zsh -f -i
        zpty -w z "source ${(q)1}"
        zpty -r z line "*ready*" || exit 3
        zpty -w -n z "$2"$'"'"'\t'"'"'
        while zpty -r z line; do :; done
        zpty -d z
    ' zsh_candidates "$tmp/init.zsh" "$1" >/dev/null 2>&1
    # zsh quotes blanks with a backslash
    sed 's/\\\(.\)/\1/g' "$tmp/hits"
}

# The candidates fish offers, without descriptions, "/" of directories, the
# "--option=" that fish repeats in front of a value, or bare "--option=" forms.
fish_candidates() {
    local token=${1##* }
    local given=
    [[ $token == --*=* ]] && given=${token%%=*}=
    (cd "$work" && PATH=$prefix/bin:$PATH XDG_DATA_DIRS=$prefix/share:/usr/share \
        fish -c 'complete -C $argv[1]' "$1") |
        cut -f1 | sed "s|/\$||; s|^${given}||" | grep -v -- '^--[a-z-]*=$'
}

all_options='--base|--charset|--color|--dirs-first|--du|--exclude|--exclude-from|--filelimit|--fromfile|--git|--gitignore|--help|--html-page|--human-readable|--hyperlink|--icons|--inodes|--json|--links|--markdown|--min-size|--newest|--no-config|--no-dotfiles|--null|--numeric-ids|--octal|--one-file-system|--paths|--paths0|--percent|--prune|--sort|--summary|--threads|--type|--version|-D|-F|-H|-L|-V|-a|-d|-f|-g|-h|-l|-p|-r|-t|-u|-v|-w|-z'
# Each case: the command line typed (a trailing blank starts a new word), a tab,
# then the expected candidates, sorted and joined by "|". OPTIONS is every option.
cases=$(cat <<'CASES'
dirvex -	OPTIONS|-odd
dirvex --c	--charset|--color
dirvex --sort=	name|none|size|time|version
dirvex --charset=	ascii|utf-8
dirvex --hyperlink=	always|auto|never
dirvex --du=	apparent|disk|inodes
dirvex --color=	always|auto|never
dirvex --exc	--exclude|--exclude-from
dirvex 	-odd|alpha|beta|with space
dirvex a	alpha
dirvex -l a	alpha
dirvex -F 	-odd|alpha|alpha.c|beta|gamma.txt|with space
dirvex -F g	gamma.txt
dirvex -lF g	gamma.txt
dirvex --exclude-from g	gamma.txt
dirvex --exclude-from=g	gamma.txt
dirvex --fromfile=g	gamma.txt
dirvex --nu	--null|--numeric-ids
dirvex --no	--no-config|--no-dotfiles
dirvex --type=	b|c|d|e|f|l|p|s|x
dirvex -L 	
dirvex -V 	1|2|3|4|5|6|7|8|9
dirvex -w 	
dirvex --exclude 	
dirvex --threads=	
dirvex -w 80 a	alpha
dirvex -f x -F y -	OPTIONS|-odd
dirvex -f *.c --exclude=x -	OPTIONS|-odd
dirvex alpha -	-odd
dirvex alpha b	beta
dirvex -- -	-odd
CASES
)

count=0
while IFS=$'\t' read -r line expected; do
    expected=$(tr '|' '\n' <<< "${expected/OPTIONS/$all_options}" | LC_ALL=C sort -u | paste -sd '|')
    got=$("${shell}_candidates" "$line" | LC_ALL=C sort -u | paste -sd '|')
    count=$((count + 1))
    [ "$got" = "$expected" ] || fail "$shell [$line] expected [$expected] got [$got]"
done <<< "$cases"

echo "$shell completion: $count cases, $fails failed"
[ "$fails" -eq 0 ]
