# Helpers sourced by the CI steps that need git and the end-to-end tests.

# Installs git from the distribution when it is missing.
need_git() {
    command -v git >/dev/null && return
    echo "installing git"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null
    apt-get install -y -qq --no-install-recommends git </dev/null >/dev/null
}

# Prints the build directory that holds dirvex and the end-to-end tests: the one
# .ci/run built, or else a build of the step's own, named by $1.
e2e_build() {
    if [ -x build/tests/dirvex_e2e ]; then
        echo build
        return
    fi
    cmake -S . -B "$1" >/dev/null
    cmake --build "$1" -j"$(nproc)" --target dirvex dirvex_e2e >/dev/null
    echo "$1"
}

# Runs an end-to-end test binary with its arguments; fails when it fails or when a
# test was skipped (what the step installed was meant to make every test run).
run_unskipped() {
    local out
    out=$("$@" 2>&1) || { printf '%s\n' "$out"; exit 1; }
    if grep -q '\[  SKIPPED \]' <<<"$out"; then
        printf '%s\n' "$out"
        echo "FAIL: the comparison with git was skipped"
        exit 1
    fi
    grep -E '^\[  PASSED  \]' <<<"$out"
}
