#!/usr/bin/env bash
# Fuzzing: each libFuzzer target runs for about a minute on a copy of its seed corpus;
# any crash, sanitizer report, leak or difference from the reference fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

missing=()
command -v clang++ >/dev/null || missing+=(clang)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || missing+=(libclang-rt-14-dev)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y "${missing[@]}" || { apt-get update && apt-get install -y "${missing[@]}"; }
fi

cmake -S . -B build-fuzz -DDIRVEX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
cmake --build build-fuzz -j"$(nproc)" --target fuzz_wildmatch fuzz_options wild_worst

seconds=${FUZZ_SECONDS:-60}
status=0
for target in fuzz_wildmatch fuzz_options; do
  work=$PWD/build-fuzz/run/$target   # absolute: fuzz_options works in a directory of its own
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
  cp fuzz/corpus/$target/* "$work/corpus/"
  echo "-- $target for ${seconds}s"
  if ! build-fuzz/fuzz/$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" 2>"$work/log"; then
    status=1
  fi
  tail -n 15 "$work/log"
  if [ -n "$(ls -A "$work/artifacts")" ]; then
    echo "$target: findings in $work/artifacts:"; ls -l "$work/artifacts"
    status=1
  fi
done

echo "-- worst-case wildcard figure"
build-fuzz/fuzz/wild_worst
exit $status
