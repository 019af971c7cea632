#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a user would, and checks the
# layout: the binary runs from there, the manual page and the bash, zsh and
# fish completions sit where man(1) and the shells look for them below a prefix.
# Usage: install_check.sh DIRVEX_BINARY SOURCE_DIR BUILD_DIR
set -u
bin=${1:?usage: install_check.sh DIRVEX_BINARY SOURCE_DIR BUILD_DIR}
src=${2:?usage: install_check.sh DIRVEX_BINARY SOURCE_DIR BUILD_DIR}
build=${3:?usage: install_check.sh DIRVEX_BINARY SOURCE_DIR BUILD_DIR}
[ -x "$bin" ] || { echo "FAIL: $bin is not built"; exit 1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if ! cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1; then
    echo "FAIL: cmake --install failed:"
    cat "$prefix.log"
    rm -f "$prefix.log"
    exit 1
fi
rm -f "$prefix.log"

fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

[ -x "$prefix/bin/dirvex" ] || fail "bin/dirvex is missing or not executable"
cmp -s "$src/doc/dirvex.1" "$prefix/share/man/man1/dirvex.1" ||
    fail "share/man/man1/dirvex.1 is missing or differs from doc/dirvex.1"
cmp -s "$src/completion/dirvex.bash" "$prefix/share/bash-completion/completions/dirvex" ||
    fail "share/bash-completion/completions/dirvex is missing or differs from completion/dirvex.bash"
cmp -s "$src/completion/dirvex.zsh" "$prefix/share/zsh/site-functions/_dirvex" ||
    fail "share/zsh/site-functions/_dirvex is missing or differs from completion/dirvex.zsh"
cmp -s "$src/completion/dirvex.fish" "$prefix/share/fish/vendor_completions.d/dirvex.fish" ||
    fail "share/fish/vendor_completions.d/dirvex.fish is missing or differs from completion/dirvex.fish"

# The installed binary lists the prefix itself: every installed file shows up.
listing=$(cd "$prefix" && env -u COLUMNS TZ=UTC ./bin/dirvex . 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "installed dirvex exited $status"
expected='./
  +-- bin/
  |   +-- dirvex
  +-- share/
      +-- bash-completion/
      |   +-- completions/
      |       +-- dirvex
      +-- fish/
      |   +-- vendor_completions.d/
      |       +-- dirvex.fish
      +-- man/
      |   +-- man1/
      |       +-- dirvex.1
      +-- zsh/
          +-- site-functions/
              +-- _dirvex'
[ "$listing" = "$expected" ] || fail "installed tree listed as:
$listing
expected:
$expected"

# man(1) finds the page below the prefix by name.
if command -v man >/dev/null; then
    found=$(MANPATH="$prefix/share/man" man -w dirvex 2>&1)
    [ "$found" = "$prefix/share/man/man1/dirvex.1" ] || fail "man -w dirvex gave: $found"
fi

# The installed completion loads in a plain bash and registers itself.
bash --norc --noprofile -c 'source "$1" && complete -p dirvex' _ \
    "$prefix/share/bash-completion/completions/dirvex" | grep -q -- '-F _dirvex' ||
    fail "the installed completion does not register for dirvex"

[ "$fails" -eq 0 ] && echo "install layout: bin, man page and completions in place"
[ "$fails" -eq 0 ]
