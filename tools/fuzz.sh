#!/usr/bin/env bash
# Installs what is missing, builds the libFuzzer targets with clang (a configuration of
# their own, tests/fuzz) and runs each for a while on its seed corpus. Fails on a crash,
# a leak, undefined behaviour, a hang or a broken promise; the input that did it is kept
# in $build/artifacts and printed.
#   FUZZ_SECONDS   run time per target (60)
#   FUZZ_RUNS      a number of executions per target instead of a run time
#   FUZZ_TARGETS   the targets to run (default: every target the build lists)
#   FUZZ_BUILD_DIR build folder (./build-libfuzzer)
#   FUZZ_CXX       clang driver (clang++-14)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$top/build-libfuzzer}
seconds=${FUZZ_SECONDS:-60}
cxx=${FUZZ_CXX:-clang++-14}
"$top/tools/install-deps.sh" fuzz
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

cmake -S "$top/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build"

# Stop at the first fault; leaks count as faults too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local name=$1
  local seeds="$top/tests/fuzz/corpus/$name"
  local work="$build/corpus-$name"   # grows here, never in the tree
  local artifacts="$build/artifacts-$name/"
  rm -rf "$artifacts"
  mkdir -p "$work" "$artifacts"
  local dict=()
  [ -f "$top/tests/fuzz/corpus/$name.dict" ] && dict=(-dict="$top/tests/fuzz/corpus/$name.dict")
  local limit=(-max_total_time="$seconds")
  [ -n "${FUZZ_RUNS:-}" ] && limit=(-runs="$FUZZ_RUNS")
  echo "fuzzing $name (${limit[*]})"
  if ! "$build/$name" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        "${dict[@]}" -artifact_prefix="$artifacts" -print_final_stats=1 \
        "$work" "$seeds" 2>"$build/$name.log"; then
    tail -n 60 "$build/$name.log"
    echo "fuzz: $name failed; inputs kept in $artifacts:" >&2
    ls -l "$artifacts" >&2
    return 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|#[0-9]+ *DONE)' "$build/$name.log" || true
}

status=0
for name in ${FUZZ_TARGETS:-$(cat "$build/fuzz_targets.txt")}; do
  run_target "$name" || status=1
done
exit $status
