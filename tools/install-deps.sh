#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again; does nothing slow when everything is present.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins libgl-dev
  qcoro-qt6-dev nlohmann-json3-dev libicu-dev qtkeychain-qt6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl iproute2 util-linux dbus-daemon libcap2-bin
  clang-14 libclang-rt-14-dev
  fonts-font-awesome fonts-material-design-icons-iconfont
  qt6-translations-l10n fonts-noto-core fonts-noto-cjk
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
