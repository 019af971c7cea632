# bash completion for dirvex: option letters and long options, directories
# for operands, files for -F, --exclude-from and --fromfile=, the words of --color,
# --hyperlink, --icons, --markdown, --sort, --charset and --du, the letters of --type, nothing
# for the numbers of -w, -D, -L, -V, --filelimit and --min-size, the URL of --base or the patterns of -f and --exclude (a
# name from the current directory is rarely the pattern meant, and patterns
# are quoted anyway).
# Options end at the first operand or "--", as dirvex reads them, so from
# there on only directories are offered. bash splits "--name=value" at the
# "=" (COMP_WORDBREAKS), so both "--name" "=" "value" and "--name=value" are
# read.

# Option letters that take an argument, and all of them in usage order.
_dirvex_arg_letters=wVDfFL
_dirvex_options=(-d -l -t -z -r -f -F -w -D -h -H -v -V -p -u -g -L -a)
# Long options, offered after "--": "--name=" takes an argument, "--name" and
# "--name=" both an optional one (only after "=").
_dirvex_long_options=(--exclude= --exclude-from= --one-file-system --gitignore --git --json --color --color= --human-readable --prune
                      --dirs-first --summary --html-page --base= --threads= --sort= --charset= --filelimit=
                      --hyperlink --hyperlink= --fromfile --fromfile= --null --du --du= --percent --min-size= --newest
                      --no-config
                      --icons --icons= --markdown --markdown= --paths --paths0 --octal --numeric-ids --inodes
                      --links --no-dotfiles --type= --help --version)
_dirvex_color_words=(always auto never)
_dirvex_sort_words=(name time size version none)
_dirvex_charset_words=(ascii utf-8)
_dirvex_du_words=(apparent disk inodes)
_dirvex_markdown_words=(plain links)
_dirvex_type_words=(f d l p s b c x e)

# Fills COMPREPLY with the completions of "$2" for the argument of option $3
# (a letter or a long option's --name), each prefixed with "$1".
_dirvex_argument() {
    local prefix=$1 cur=$2 option=$3
    case $option in
        F|--exclude-from|--fromfile) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        --color|--hyperlink|--icons) mapfile -t COMPREPLY < <(compgen -W "${_dirvex_color_words[*]}" -- "$cur") ;;
        --sort) mapfile -t COMPREPLY < <(compgen -W "${_dirvex_sort_words[*]}" -- "$cur") ;;
        --charset) mapfile -t COMPREPLY < <(compgen -W "${_dirvex_charset_words[*]}" -- "$cur") ;;
        --du) mapfile -t COMPREPLY < <(compgen -W "${_dirvex_du_words[*]}" -- "$cur") ;;
        --markdown) mapfile -t COMPREPLY < <(compgen -W "${_dirvex_markdown_words[*]}" -- "$cur") ;;
        --type) mapfile -t COMPREPLY < <(compgen -W "${_dirvex_type_words[*]}" -- "$cur") ;;
        *) COMPREPLY=() ;;
    esac
    [ -n "$prefix" ] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
    return 0
}

# True when the long option $1 (--name) needs an argument: only "--name=" is offered.
_dirvex_long_needs_argument() {
    local list=" ${_dirvex_long_options[*]} "
    [[ $list == *" $1= "* && $list != *" $1 "* ]]
}

_dirvex() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local i word rest letter pending= in_arg=
    COMPREPLY=()

    # Replay the words before the cursor the way getopt reads them.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [ -n "$pending" ]; then
            # The "=" that bash split off a long option still leaves its argument to come.
            [ "$word" = "=" ] && [ "${pending:0:2}" = "--" ] && continue
            pending= in_arg=1
            continue
        fi
        # bash splits at ":" too, so an argument such as a URL comes in pieces.
        if [ -n "$in_arg" ] && [ "$word" = ":" ]; then
            ((i + 1 < COMP_CWORD)) && ((i++))
            continue
        fi
        in_arg=
        if [ "$word" = "--" ]; then
            i=-1
            break
        fi
        case $word in
            --*=*) in_arg=1; continue ;;
            --?*)
                if _dirvex_long_needs_argument "$word" || [ "${COMP_WORDS[i + 1]-}" = "=" ]; then
                    pending=$word
                fi
                continue
                ;;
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
        # Right after a split-off "=", the text being completed is empty.
        [ "$cur" = "=" ] && [ "${pending:0:2}" = "--" ] && cur=
        _dirvex_argument "" "$cur" "$pending"
        return 0
    fi
    case $cur in
        --?*=*)
            _dirvex_argument "${cur%%=*}=" "${cur#*=}" "${cur%%=*}"
            ;;
        --*)
            mapfile -t COMPREPLY < <(compgen -W "${_dirvex_long_options[*]} --" -- "$cur")
            # Names, not files: no "\=" quoting; no blank after "--name=", whose argument follows.
            compopt +o filenames 2>/dev/null
            [ "${#COMPREPLY[@]}" -eq 1 ] && [ "${COMPREPLY[0]: -1}" = "=" ] && compopt -o nospace 2>/dev/null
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
