#!/usr/bin/env bash
# Runs the README's gallery as a reader would: makes the example tree with the
# README's own commands, runs every "$ dirvex ..." example and compares the
# output shown. Directory sizes depend on the file system and are not compared.
# Usage: readme_check.sh DIRVEX_BINARY SOURCE_DIR [--update]
#   --update rewrites the example outputs in README.md with the real ones.
set -u
bin=${1:?usage: readme_check.sh DIRVEX_BINARY SOURCE_DIR [--update]}
readme=${2:?usage: readme_check.sh DIRVEX_BINARY SOURCE_DIR [--update]}/README.md
update=${3:-}
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/tree"
ln -s "$bin" "$work/bin/dirvex"

# Blanks out the size of directory lines ("name/   4096 Mar  6  2024", "name/  4.0K Mar ...",
# "name/   drwxr-xr-x  0755   3     4096 Mar ..."): the number right before the date.
mask_dir_sizes() { sed -E 's#^(.*/ (.*[^0-9.])?)[0-9.]+[KMGTPE]? ([A-Z][a-z]{2} [ 0-9][0-9] )#\1<size> \3#'; }

fence='```'
mapfile -t lines < "$readme"
result=()
fails=0 examples=0 tree_made=
in_gallery=
for ((i = 0; i < ${#lines[@]}; i++)); do
    line=${lines[i]}
    result+=("$line")
    case $line in
        "## Gallery") in_gallery=1; continue ;;
        "## "*) in_gallery=; continue ;;
    esac
    [ -n "$in_gallery" ] || continue

    if [ "$line" = "${fence}sh" ] && [ -z "$tree_made" ]; then
        # The first shell block of the gallery makes the example tree.
        script=
        for ((i++; i < ${#lines[@]}; i++)); do
            [ "${lines[i]}" = "$fence" ] && break
            script+=${lines[i]}$'\n'
            result+=("${lines[i]}")
        done
        result+=("$fence")
        if ! (cd "$work/tree" && bash -e -c "$script"); then
            echo "FAIL: the gallery's tree commands failed"
            exit 1
        fi
        tree_made=1
    elif [ "$line" = "${fence}console" ]; then
        command=${lines[i + 1]#\$ }
        command=${command#@@ }
        shown=
        for ((i += 2; i < ${#lines[@]}; i++)); do
            [ "${lines[i]}" = "$fence" ] && break
            shown+=${lines[i]}$'\n'
        done
        if [[ $command == *"git "* ]] && ! command -v git >/dev/null; then
            echo "SKIP: README example \"$command\" needs git"
            result+=("\$ $command")
            [ -n "$shown" ] && mapfile -t -O "${#result[@]}" result <<< "${shown%$'\n'}"
            result+=("$fence")
            continue
        fi
        actual=$(cd "$work/tree" && env -u COLUMNS TZ=UTC LC_ALL=C PATH="$work/bin:$PATH" \
                 bash -c "$command" 2>&1)$'\n'
        examples=$((examples + 1))
        result+=("\$ $command")
        mapfile -t -O "${#result[@]}" result <<< "${actual%$'\n'}"
        result+=("$fence")
        if [ "$(mask_dir_sizes <<< "$shown")" != "$(mask_dir_sizes <<< "$actual")" ]; then
            fails=$((fails + 1))
            if [ "$update" != --update ]; then
                echo "FAIL: README example \"$command\" differs (- README, + real):"
                diff <(printf '%s' "$shown") <(printf '%s' "$actual") | sed 's/^/    /'
            fi
        fi
    fi
done

[ -n "$tree_made" ] || { echo "FAIL: no tree commands in the README's gallery"; exit 1; }
[ "$examples" -gt 0 ] || { echo "FAIL: no examples in the README's gallery"; exit 1; }
if [ "$update" = --update ]; then
    printf '%s\n' "${result[@]}" > "$readme"
    echo "README: $examples examples written, $fails changed"
    exit 0
fi
echo "README gallery: $((examples - fails)) passed, $fails failed"
[ "$fails" -eq 0 ]
