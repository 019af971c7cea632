#!/usr/bin/env bash
# ThreadSanitizer: the whole test suite (the end-to-end part with the default thread
# count and with one thread), the end-to-end suite again with 2 and 32 threads, and
# listings of a system directory with several thread counts compared with one thread.
# Any report fails the step: it goes to dirvex's standard error and its exit status.
set -euo pipefail
export TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1
cmake -S . -B build-tsan -DDIRVEX_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-tsan -j"$(nproc)"
ctest --test-dir build-tsan --output-on-failure -j"$(nproc)"
for n in 2 32; do
    echo "== end-to-end suite with DIRVEX_THREADS=$n"
    DIRVEX_THREADS=$n ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" -R '^[a-z_]+\.' -E '^threads_1\.'
done
tree=/usr/share
[ -d "$tree" ] || tree=/usr
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for opts in "" "-l -r" "-t -V 6"; do
    # shellcheck disable=SC2086
    DIRVEX_THREADS=1 build-tsan/dirvex $opts "$tree" >"$out/one" 2>"$out/one.err" || true
    for n in 3 8 64; do
        # shellcheck disable=SC2086
        DIRVEX_THREADS=$n build-tsan/dirvex $opts "$tree" >"$out/many" 2>"$out/many.err" || true
        cmp -s "$out/one" "$out/many" && cmp -s "$out/one.err" "$out/many.err" ||
            { echo "tsan: $n threads differ from one on $tree with '$opts'" >&2; head -50 "$out/many.err" >&2; exit 1; }
    done
done
echo "tsan: no reports"
