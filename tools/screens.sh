#!/usr/bin/env bash
# Renders every screen of the client (each route and the main dialogs) in en, ar and zh,
# light and dark, and in zh_SG light, at 836x517 and 1280x800, on the demo service's fixtures, into
# build/screens/<lang>-<theme>-<size>/<name>.png; build/screens/index.txt lists them and
# which routes have no screen yet. Builds only the gallery and what it needs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/tools/install-deps.sh" test
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Debug} \
  -DORVO_BUILD_TESTS=ON -DORVO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target screen_gallery
QT_QPA_PLATFORM=offscreen exec "$build/tests/gallery/screen_gallery" --out "$build/screens" "$@"
