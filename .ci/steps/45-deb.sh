#!/usr/bin/env bash
# The Debian package: built with cpack, accepted by lintian (no error, no
# warning, nor any info or pedantic tag) both from the checkout and from a
# source tarball of it (git archive: no .git, files 0664, built under umask
# 0002), installed with dpkg, and used from
# the places Debian's tools look: the binary on PATH, the manual page for man,
# the completions for bash, zsh and fish; hardening-check on the installed binary.
set -euo pipefail
cd "$(dirname "$0")/../.."

missing=()
for tool in lintian:lintian hardening-check:devscripts zsh:zsh fish:fish man:man-db; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Makes the package of the source tree $1 in the build directory $2; prints its path.
make_package() {
  cmake -S "$1" -B "$2" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$2" -j"$(nproc)" >/dev/null
  rm -rf "$2/packages"
  (cd "$2" && cpack -G DEB >/dev/null)
  ls "$2"/packages/*.deb
}
check_lintian() {
  lintian --info --pedantic --display-level '>=pedantic' --fail-on error,warning,info,pedantic "$1"
}

build=build-deb
package=$(make_package . "$build")
dpkg-deb -I "$package"
dpkg-deb -c "$package"

echo "-- lintian"
check_lintian "$package"

echo "-- lintian, the package of a source tarball"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  tarball=$(mktemp -d)
  git archive HEAD | tar -x -C "$tarball"
  tarball_package=$(umask 0002 && make_package "$tarball" "$tarball/build")
  check_lintian "$tarball_package"
  rm -rf "$tarball"
else
  echo "not a git checkout: the package above was made from a source tarball already"
fi

echo "-- install"
dpkg -i "$package"
trap 'dpkg -r dirvex >/dev/null' EXIT
[ "$(command -v dirvex)" = /usr/bin/dirvex ] || { echo "FAIL: dirvex is not /usr/bin/dirvex"; exit 1; }
work=$(mktemp -d)
mkdir -p "$work/tree/sub"
[ "$(cd "$work" && dirvex tree)" = $'tree/\n  +-- sub/' ] || { echo "FAIL: the installed dirvex lists wrongly"; exit 1; }
[ "$(man -w dirvex)" = /usr/share/man/man1/dirvex.1.gz ] || { echo "FAIL: man -w dirvex: $(man -w dirvex)"; exit 1; }
zcat /usr/share/man/man1/dirvex.1.gz | cmp - doc/dirvex.1
hardening-check --nocfprotection /usr/bin/dirvex

# Each shell finds the completion in its own place, with no setup of ours.
cd "$work"
bash -c 'source /usr/share/bash-completion/completions/dirvex && complete -p dirvex' | grep -q -- '-F _dirvex' ||
  { echo "FAIL: bash does not load the completion"; exit 1; }
zsh -f -c 'autoload -Uz compinit && compinit -u -D && [[ $_comps[dirvex] == _dirvex ]]' ||
  { echo "FAIL: zsh does not find _dirvex on its fpath"; exit 1; }
fish -c 'complete -C "dirvex --vers"' | grep -q '^--version' ||
  { echo "FAIL: fish does not load the completion"; exit 1; }
rm -rf "$work"
echo "Debian package $package: lintian clean, installed and used"
