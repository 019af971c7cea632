#!/usr/bin/env bash
# Documentation and packaging: the manual page renders without a warning, and
# a package built with cpack holds the binary, the manual and the completion.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v groff >/dev/null; then
    echo "installing groff"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends groff >/dev/null
fi

echo "-- groff -man -ww -z doc/dirvex.1"
warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z doc/dirvex.1 2>&1)
if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings"
    echo "FAIL: the manual page has groff warnings"
    exit 1
fi
warnings=$(LC_ALL=C.UTF-8 groff -man -ww -Tutf8 doc/dirvex.1 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings"
    echo "FAIL: the manual page has groff warnings on a terminal device"
    exit 1
fi

echo "-- package"
build=build-pkg
cmake -S . -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -rf "$build/packages"
if command -v dpkg-deb >/dev/null; then
    generator=DEB
else
    generator=TGZ
fi
(cd "$build" && cpack -G "$generator")

if [ "$generator" = DEB ]; then
    package=$(ls "$build"/packages/*.deb)
    contents=$(dpkg-deb -c "$package" | awk '{ print $6 }' | sed 's|^\./|/|')
    root=/usr
else
    package=$(ls "$build"/packages/*.tar.gz)
    contents=$(tar tzf "$package" | sed 's|^[^/]*/|/|')
    root=
fi
echo "$contents"
for path in bin/dirvex share/man/man1/dirvex.1 share/bash-completion/completions/dirvex; do
    if ! printf '%s\n' "$contents" | grep -qx "$root/$path"; then
        echo "FAIL: $package has no $root/$path"
        exit 1
    fi
done

# The packaged binary runs and the packaged files match the sources.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
if [ "$generator" = DEB ]; then
    dpkg-deb -x "$package" "$unpacked"
else
    tar xzf "$package" -C "$unpacked" --strip-components=1
fi
"$unpacked$root/bin/dirvex" "$unpacked" >/dev/null
cmp doc/dirvex.1 "$unpacked$root/share/man/man1/dirvex.1"
cmp completion/dirvex.bash "$unpacked$root/share/bash-completion/completions/dirvex"
echo "package $package: layout checked"
