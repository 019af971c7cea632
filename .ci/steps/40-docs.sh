#!/usr/bin/env bash
# Documentation and packaging: the manual page renders without a warning, and
# the tarball built with cpack holds the binary, the manual and the completions.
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

echo "-- package (tarball; the Debian package has a step of its own)"
build=build-pkg
cmake -S . -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -rf "$build/packages"
(cd "$build" && cpack -G TGZ)

package=$(ls "$build"/packages/*.tar.gz)
contents=$(tar tzf "$package" | sed 's|^[^/]*/|/|')
echo "$contents"
for path in bin/dirvex share/man/man1/dirvex.1 share/bash-completion/completions/dirvex \
            share/zsh/site-functions/_dirvex share/fish/vendor_completions.d/dirvex.fish; do
    if ! printf '%s\n' "$contents" | grep -qx "/$path"; then
        echo "FAIL: $package has no /$path"
        exit 1
    fi
done

# The packaged binary runs and the packaged files match the sources.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
tar xzf "$package" -C "$unpacked" --strip-components=1
"$unpacked/bin/dirvex" "$unpacked" >/dev/null
cmp doc/dirvex.1 "$unpacked/share/man/man1/dirvex.1"
cmp completion/dirvex.bash "$unpacked/share/bash-completion/completions/dirvex"
cmp completion/dirvex.zsh "$unpacked/share/zsh/site-functions/_dirvex"
cmp completion/dirvex.fish "$unpacked/share/fish/vendor_completions.d/dirvex.fish"
echo "package $package: layout checked"
