#!/usr/bin/env bash
# Installs what is missing, builds the client (not the tests), and starts it. Without a
# display the client runs on Qt's offscreen platform.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh" run
"$top/tools/build.sh" -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_BENCH=OFF
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec "${BUILD_DIR:-$top/build}/runner/orvovpn" "$@"
