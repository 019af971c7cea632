#!/usr/bin/env bash
# Valgrind pass: a Debug build; the end-to-end suite with every dirvex run under memcheck,
# then the unit tests under memcheck. Any memcheck error, or a block definitely or
# indirectly lost at exit, fails the step (pool blocks and the pattern list stay reachable).
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v valgrind >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y valgrind || { apt-get update && apt-get install -y valgrind; }
fi

build=$PWD/build-valgrind
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" -j"$(nproc)"

memcheck=(valgrind -q --error-exitcode=99 --leak-check=full
          --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect)
# The wrapper, a copy of the binary and the logs live where an unprivileged user can reach
# them (some cases drop to one), whatever the permissions of the checkout's own directories.
stage=$(mktemp -d /tmp/dirvex-valgrind.XXXXXX)
trap 'rm -rf "$stage"' EXIT
chmod 755 "$stage"
logs=$stage/logs
mkdir -p "$logs" "$stage/bin"
chmod 1777 "$logs"
# The wrapper finds the binary on PATH, so that the program's word 0 stays "dirvex" (the
# banner and usage text show it); each run writes its memcheck report to a log of its own.
cp "$build/dirvex" "$stage/bin/dirvex"
cat > "$stage/bin/vg-dirvex" <<EOF
#!/bin/sh
PATH="$stage/bin:\$PATH" DIRVEX_THREADS=\${DIRVEX_THREADS:-8} exec ${memcheck[*]} --log-file="$logs/e2e.%p.log" dirvex "\$@"
EOF
chmod 755 "$stage/bin" "$stage/bin/dirvex" "$stage/bin/vg-dirvex"

# Left out under memcheck, each for a reason of its own:
#  fault.*, status.*  preload a library that replaces malloc and friends, which memcheck
#           replaces itself.
#  race.*   lists a tree 800 times while another thread swaps it; under memcheck each
#           run is slow and serialised, so it would take minutes and race nothing.
#  errors.usage_names_word_0  needs a word 0 other than "dirvex",
#           which a wrapper cannot pass on to memcheck's client.
#  threads.*, walker_faults.*  compare hundreds of listings across thread counts, preload the fault library,
#           or lower the descriptor limit below what memcheck needs for itself; every other
#           case here runs with 8 threads (unless DIRVEX_THREADS says otherwise), so the workers are
#           under memcheck too; a default count could grow on a file system that memcheck makes slow.
#  descriptors.*, du.a_small_descriptor_limit_changes_no_figure,
#  du.paths_beyond_the_path_limit_are_counted, gitignore.a_descriptor_shortage_is_never_a_silent_difference
#           lower the descriptor limit below what memcheck needs for itself.
#  du.refused_memory_in_the_pass_ends_the_run_before_the_listing  preloads the fault library.
#  fromfile.a_deep_list_fits_memory_that_grows_with_its_depth_alone  bounds the address
#           space, which memcheck needs many times over.
#  git_column.without_git_or_with_a_list_of_paths  runs with a PATH that has no memcheck.
filter='-fault.*:status.*:race.*:threads.*:walker_faults.*:errors.usage_names_word_0:descriptors.*'
filter+=':du.a_small_descriptor_limit_changes_no_figure:du.paths_beyond_the_path_limit_are_counted'
filter+=':du.refused_memory_in_the_pass_ends_the_run_before_the_listing'
filter+=':gitignore.a_descriptor_shortage_is_never_a_silent_difference'
filter+=':fromfile.a_deep_list_fits_memory_that_grows_with_its_depth_alone:git_column.without_git_or_with_a_list_of_paths'
status=0
# The comparison with git lists 5 random trees here instead of 40: each run under memcheck
# takes about half a second, and the trees differ in their rules, not in what memcheck sees.
# Shards of the suite run side by side: memcheck runs a program's threads one at a
# time, so one suite alone would take most of an hour.
shards=$(nproc)
[ "$shards" -gt 8 ] && shards=8
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i DIRVEX_BIN=$stage/bin/vg-dirvex DIRVEX_GITIGNORE_ROUNDS=5 \
    "$build/tests/dirvex_e2e" --gtest_filter="$filter" >"$stage/shard.$i.log" 2>&1 &
  pids+=($!)
done
for ((i = 0; i < shards; i++)); do
  if ! wait "${pids[$i]}"; then
    status=1
    echo "== shard $i of the end-to-end suite failed"
    cat "$stage/shard.$i.log"
  fi
done
# memcheck does not know getxattrat (syscall 464), which -p tries before its fallback:
# that warning says nothing about dirvex.
for f in "$logs"/e2e.*.log; do [ -s "$f" ] && sed -i '/WARNING: unhandled amd64-linux syscall: 464$/,+4d' "$f"; done
reports=$(find "$logs" -name 'e2e.*.log' -size +0 | sort)
if [ -n "$reports" ]; then
  echo "memcheck reports from dirvex runs:"
  for f in $reports; do echo "== $f"; cat "$f"; done
  status=1
fi
runs=$(find "$logs" -name 'e2e.*.log' | wc -l)
echo "dirvex runs under memcheck: $runs"
[ "$runs" -gt 0 ] || { echo "no dirvex run went through memcheck"; status=1; }

"${memcheck[@]}" --log-file="$logs/unit.log" "$build/tests/dirvex_unit" || status=1
if [ -s "$logs/unit.log" ]; then cat "$logs/unit.log"; status=1; fi
exit $status
