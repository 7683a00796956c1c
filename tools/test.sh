#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   --sanitize    builds into ./build-asan (or $BUILD_DIR) with the address,
#                 undefined-behaviour and leak sanitizers and runs the suite there,
#                 each test area as one process. Any sanitizer report, from a test
#                 or from a process a test started, fails the run. This is what CI runs.
#   --build-only  installs and builds, runs nothing.
# Further arguments go to ctest (for example -R <pattern> or -LE integration).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sanitize=0
build_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=1; shift ;;
    --build-only) build_only=1; shift ;;
    *) break ;;
  esac
done

"$top/tools/install-deps.sh" test
if [ $sanitize -eq 1 ]; then
  export BUILD_DIR=${BUILD_DIR:-$top/build-asan}
  "$top/tools/build.sh" -DASAN=ON -DORVO_TEST_PER_CASE=OFF
else
  "$top/tools/build.sh"
fi
[ $build_only -eq 1 ] && exit 0
build=${BUILD_DIR:-$top/build}
cd "$build"

if [ $sanitize -eq 0 ]; then
  exec ctest --output-on-failure -j"$(nproc)" --timeout 300 "$@"
fi

# Reports go to files as well as ending the process that made them, so a report from
# a child process (the extension, a helper) cannot pass unseen.
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0:check_initialization_order=1:strict_init_order=1:log_path=$reports/report${ASAN_EXTRA_OPTIONS:+:$ASAN_EXTRA_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/report"
# Only leaks inside third-party libraries are let through, each named in the file.
export LSAN_OPTIONS="suppressions=$top/tools/lsan.supp:print_suppressions=0"
status=0
ctest --output-on-failure -j"$(nproc)" --timeout 1500 "$@" || status=1
if compgen -G "$reports/report*" >/dev/null; then
  for f in "$reports"/report*; do
    echo "==> sanitizer report $f"
    cat "$f"
  done
  echo "test: the sanitizers reported faults (above)" >&2
  status=1
fi
exit $status
