#!/usr/bin/env bash
# Configures and builds everything into ./build (or $BUILD_DIR), through ccache. Further
# arguments go to cmake; tools/run.sh passes -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_BENCH=OFF
# to build only the client, and any other build of the folder turns them on again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
# A clean clone at another path still hits the cache of an earlier build on this machine.
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
echo "Configuring…"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Debug} \
  -DORVO_BUILD_TESTS=ON -DORVO_BUILD_BENCH=ON "$@" >/dev/null
echo "Building…"
cmake --build "$build"
