#!/usr/bin/env bash
# Drives the bash completion of dirvex the way bash does (COMP_WORDS and
# COMP_CWORD set, the function called, COMPREPLY read) on a small tree. A case
# may split "--name=value" into "--name = value", as bash's COMP_WORDBREAKS does.
# Usage: completion_check.sh SOURCE_DIR
set -u
src=$(cd "${1:?usage: completion_check.sh SOURCE_DIR}" && pwd) || exit 1
script=$src/completion/dirvex.bash
[ -f "$script" ] || { echo "missing $script"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/alpha" "$work/beta" "$work/-odd" "$work/with space"
touch "$work/gamma.txt" "$work/alpha.c"

# Each case: the command line words (the last one is being completed), a tab,
# then the expected completions, sorted and joined by "|".
cases=$(cat <<'CASES'
dirvex -	-D|-F|-H|-L|-V|-a|-d|-f|-g|-h|-l|-p|-r|-t|-u|-v|-w|-z
dirvex -l	-l
dirvex -	-D|-F|-H|-L|-V|-a|-d|-f|-g|-h|-l|-p|-r|-t|-u|-v|-w|-z
dirvex 	-odd|alpha|beta|with space
dirvex a	alpha
dirvex -l a	alpha
dirvex -F 	-odd|alpha|alpha.c|beta|gamma.txt|with space
dirvex -F g	gamma.txt
dirvex -Fg	-Fgamma.txt
dirvex -lF g	gamma.txt
dirvex -w 	
dirvex -D 	
dirvex -V 	
dirvex -lw 	
dirvex -w8	
dirvex -w 80 -	-D|-F|-H|-L|-V|-a|-d|-f|-g|-h|-l|-p|-r|-t|-u|-v|-w|-z
dirvex -w 80 a	alpha
dirvex -f *.c 	-odd|alpha|beta|with space
dirvex -f 	
dirvex -f a	
dirvex -fa	
dirvex -lf 	
dirvex --pr	--prune
dirvex --pa	--paths|--paths0
dirvex --icons=n	--icons=never
dirvex --markdown=	--markdown=links|--markdown=plain
dirvex --s	--sort=|--summary
dirvex -l --d	--dirs-first|--du|--du=
dirvex --prune -	-D|-F|-H|-L|-V|-a|-d|-f|-g|-h|-l|-p|-r|-t|-u|-v|-w|-z
dirvex --dirs-first -F g	gamma.txt
dirvex --summary a	alpha
dirvex --summary -- --	
dirvex -f *.c -	-D|-F|-H|-L|-V|-a|-d|-f|-g|-h|-l|-p|-r|-t|-u|-v|-w|-z
dirvex alpha -	-odd
dirvex alpha -l	
dirvex alpha b	beta
dirvex - -	-odd
dirvex -- -	-odd
dirvex -l -- a	alpha
dirvex --	--|--base=|--charset=|--color|--color=|--dirs-first|--du|--du=|--exclude-from=|--exclude=|--filelimit=|--fromfile|--fromfile=|--git|--gitignore|--help|--html-page|--human-readable|--hyperlink|--hyperlink=|--icons|--icons=|--inodes|--json|--links|--markdown|--markdown=|--min-size=|--newest|--no-config|--no-dotfiles|--null|--numeric-ids|--octal|--one-file-system|--paths|--paths0|--percent|--prune|--sort=|--summary|--threads=|--type=|--version
dirvex --e	--exclude-from=|--exclude=
dirvex -l --o	--octal|--one-file-system
dirvex --type=	--type=b|--type=c|--type=d|--type=e|--type=f|--type=l|--type=p|--type=s|--type=x
dirvex --type 	b|c|d|e|f|l|p|s|x
dirvex -L 	
dirvex -aL 	
dirvex -L 2 a	alpha
dirvex --no	--no-config|--no-dotfiles
dirvex --exclude-from 	-odd|alpha|alpha.c|beta|gamma.txt|with space
dirvex --exclude-from g	gamma.txt
dirvex --exclude-from=g	--exclude-from=gamma.txt
dirvex --fromfile=g	--fromfile=gamma.txt
dirvex --fromfile 	-odd|alpha|beta|with space
dirvex --exclude-from = g	gamma.txt
dirvex --exclude-from =	-odd|alpha|alpha.c|beta|gamma.txt|with space
dirvex --exclude=a	
dirvex --exclude = a	
dirvex --exclude *.c 	-odd|alpha|beta|with space
dirvex --exclude *.c -	-D|-F|-H|-L|-V|-a|-d|-f|-g|-h|-l|-p|-r|-t|-u|-v|-w|-z
dirvex --exclude = *.c -	-D|-F|-H|-L|-V|-a|-d|-f|-g|-h|-l|-p|-r|-t|-u|-v|-w|-z
dirvex --exclude=*.c --one-file-system a	alpha
dirvex --help -l	-l
dirvex --one-file-system -w 	
dirvex alpha --e	
dirvex --c	--charset=|--color|--color=
dirvex --sort=	--sort=name|--sort=none|--sort=size|--sort=time|--sort=version
dirvex --sort = n	name|none
dirvex --charset=u	--charset=utf-8
dirvex --hyperlink=a	--hyperlink=always|--hyperlink=auto
dirvex --du=	--du=apparent|--du=disk|--du=inodes
dirvex --du a	alpha
dirvex --hyperlink a	alpha
dirvex --filelimit 	
dirvex --color=	--color=always|--color=auto|--color=never
dirvex --color=a	--color=always|--color=auto
dirvex --color=n	--color=never
dirvex --color =	always|auto|never
dirvex --color = a	always|auto
dirvex --color = always a	alpha
dirvex --color = always -	-D|-F|-H|-L|-V|-a|-d|-f|-g|-h|-l|-p|-r|-t|-u|-v|-w|-z
dirvex --color=never -F g	gamma.txt
dirvex --color -l a	alpha
dirvex --color a	alpha
dirvex --color -	-D|-F|-H|-L|-V|-a|-d|-f|-g|-h|-l|-p|-r|-t|-u|-v|-w|-z
dirvex alpha --	
dirvex --ht	--html-page
dirvex --b	--base=
dirvex --base=	
dirvex --base=ht	
dirvex --base =	
dirvex --base = ht	
dirvex --base 	
dirvex --base = https : //example.org/files/ 	-odd|alpha|beta|with space
dirvex --base = https : //example.org/files/ -	-D|-F|-H|-L|-V|-a|-d|-f|-g|-h|-l|-p|-r|-t|-u|-v|-w|-z
dirvex --base https : //example.org/files/ a	alpha
dirvex --base rel/ -	-D|-F|-H|-L|-V|-a|-d|-f|-g|-h|-l|-p|-r|-t|-u|-v|-w|-z
dirvex --html-page 	-odd|alpha|beta|with space
dirvex --html-page -l a	alpha
dirvex --j	--json
dirvex --json 	-odd|alpha|beta|with space
dirvex --json -	-D|-F|-H|-L|-V|-a|-d|-f|-g|-h|-l|-p|-r|-t|-u|-v|-w|-z
dirvex -l --json -F g	gamma.txt
CASES
)

bash --norc --noprofile -c '
    cd "$1" || exit 1
    source "$2" || exit 1
    complete -p dirvex | grep -q -- "-F _dirvex" || { echo "FAIL: not registered"; exit 1; }
    fails=0 count=0
    while IFS=$'"'"'\t'"'"' read -r line expected; do
        IFS=" " read -r -a COMP_WORDS <<< "$line"
        # A trailing blank means a new, empty word is being completed.
        [ "${line% }" != "$line" ] && COMP_WORDS+=("")
        COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
        COMP_LINE=$line COMP_POINT=${#line}
        COMPREPLY=()
        _dirvex dirvex "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        got=$(printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd "|")
        count=$((count + 1))
        if [ "$got" != "$expected" ]; then
            echo "FAIL: [$line] expected [$expected] got [$got]"
            fails=$((fails + 1))
        fi
    done <<< "$3"
    echo "completion: $((count - fails)) passed, $fails failed"
    [ "$fails" -eq 0 ]
' completion_check "$work" "$script" "$cases"
