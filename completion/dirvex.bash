# bash completion for dirvex: option letters, long options, directories for
# operands, files for -F, the words of --color, nothing for the numbers of
# -w, -D and -V nor for the patterns of -f (a name from the current directory
# is rarely the pattern meant, and patterns are quoted anyway).
# Options end at the first operand or "--", as dirvex reads them, so from
# there on only directories are offered.

# Option letters that take an argument, and all of them in usage order.
_dirvex_arg_letters=wVDfF
_dirvex_options=(-d -l -t -z -r -f -F -w -D -h -H -v -V)
# Long options, offered after "--"; "--color=" takes one of _dirvex_color_words.
_dirvex_long_options=(--color --color= --human-readable --prune --dirs-first --summary --json)
_dirvex_color_words=(always auto never)

# Fills COMPREPLY with the completions of "$1" for the argument of letter $2.
_dirvex_argument() {
    local prefix=$1 cur=$2 letter=$3
    case $letter in
        F) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        *) COMPREPLY=() ;;
    esac
    [ -n "$prefix" ] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
    return 0
}

_dirvex() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local i word rest letter pending=
    COMPREPLY=()

    # Replay the words before the cursor the way getopt reads them.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [ -n "$pending" ]; then
            pending=
            continue
        fi
        if [ "$word" = "--" ]; then
            i=-1
            break
        fi
        # bash splits "--color=auto" at "=" into three words.
        if [ "$word" = --color ] && [ "${COMP_WORDS[i + 1]-}" = "=" ] && ((i + 1 < COMP_CWORD)); then
            ((i += 2))
            continue
        fi
        case $word in --?*) continue ;; esac
        case $word in
            -?*) ;;
            *) i=-1; break ;;
        esac
        rest=${word#-}
        while [ -n "$rest" ]; do
            letter=${rest:0:1}
            rest=${rest:1}
            if [[ $_dirvex_arg_letters == *"$letter"* ]]; then
                [ -z "$rest" ] && pending=$letter
                break
            fi
        done
    done

    # After the first operand: directories only.
    if [ "$i" -eq -1 ]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return 0
    fi
    if [ -n "$pending" ]; then
        _dirvex_argument "" "$cur" "$pending"
        return 0
    fi
    # The word of --color, split off by bash at "=" or still in one word.
    local prev=${COMP_WORDS[COMP_CWORD - 1]-} prev2=${COMP_WORDS[COMP_CWORD - 2]-}
    if [ "$cur" = "=" ] && [ "$prev" = --color ]; then
        COMPREPLY=("${_dirvex_color_words[@]}")
        return 0
    fi
    if [ "$prev" = "=" ] && [ "$prev2" = --color ]; then
        mapfile -t COMPREPLY < <(compgen -W "${_dirvex_color_words[*]}" -- "$cur")
        return 0
    fi
    case $cur in
        --color=*)
            mapfile -t COMPREPLY < <(compgen -P --color= -W "${_dirvex_color_words[*]}" -- "${cur#--color=}")
            ;;
        --*)
            mapfile -t COMPREPLY < <(compgen -W "${_dirvex_long_options[*]} --" -- "$cur")
            # No blank after "--color=": its word follows at once.
            [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
            ;;
        -?*)
            # An argument attached to its letter, as in -Fpatterns.txt.
            rest=${cur#-}
            while [ -n "$rest" ]; do
                letter=${rest:0:1}
                rest=${rest:1}
                if [[ $_dirvex_arg_letters == *"$letter"* ]]; then
                    if [ -n "$rest" ]; then
                        _dirvex_argument "${cur%"$rest"}" "$rest" "$letter"
                        return 0
                    fi
                    break
                fi
            done
            mapfile -t COMPREPLY < <(compgen -W "${_dirvex_options[*]} --" -- "$cur")
            ;;
        -)
            COMPREPLY=("${_dirvex_options[@]}")
            ;;
        *)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            ;;
    esac
    return 0
}

complete -o filenames -F _dirvex dirvex
