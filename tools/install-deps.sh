#!/usr/bin/env bash
# Installs the Debian 12 packages a step needs, and only those:
#   run    build and start the client
#   test   build and run the test suite (and the benchmarks, which build with it)
#   fuzz   build and run the libFuzzer targets (clang)
# Several steps may be named; with none, it installs for all three. Packages already
# present are left alone, and nothing is run when every package is there. Missing
# packages are installed with apt-get (as root, or through sudo otherwise).
set -euo pipefail

# What every build uses.
BUILD=(build-essential cmake ninja-build ccache pkg-config)
# The libraries of the client (libqrencode draws the referral poster's QR code, fontconfig
# finds the icon fonts' files), its tunnel extension and the core stand-in, and what the client uses when it runs: the WebP image plugin, Qt's translations, its text, icon and
# emoji fonts (the zones' flags), setcap for the extension's install helper, and the keyring
# the demo run starts on a private session bus when the session has no Secret Service.
CLIENT=(
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins libgl-dev
  qcoro-qt6-dev nlohmann-json3-dev libicu-dev qtkeychain-qt6-dev libqrencode-dev libfontconfig-dev
  qt6-translations-l10n fonts-noto-core fonts-noto-cjk
  fonts-font-awesome fonts-material-design-icons-iconfont fonts-noto-color-emoji libcap2-bin
  gnome-keyring libsecret-1-0 dbus-daemon dbus-bin
)
# The test suite: GoogleTest, the benchmarks, the layering check, the HTTPS double's
# certificates (openssl), the network namespaces (ip, unshare), a private bus, and a QR
# reader (zxing-cpp) that reads the saved poster back.
TEST=(
  python3 libgtest-dev libgmock-dev libbenchmark-dev libzxing-dev
  openssl iproute2 util-linux dbus-daemon
)
# libFuzzer comes with clang.
FUZZ=(clang-14 libclang-rt-14-dev)

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(run test fuzz)
PACKAGES=("${BUILD[@]}")
for step in "${steps[@]}"; do
  case "$step" in
    run) PACKAGES+=("${CLIENT[@]}") ;;
    test) PACKAGES+=("${CLIENT[@]}" "${TEST[@]}") ;;
    fuzz) PACKAGES+=("${CLIENT[@]}" "${FUZZ[@]}") ;;
    *) echo "install-deps: unknown step \"$step\" (run, test or fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
declare -A seen=()
for p in "${PACKAGES[@]}"; do
  [ -z "${seen[$p]:-}" ] || continue
  seen[$p]=1
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: missing ${missing[*]}; run as root or install sudo" >&2; exit 1; }
    SUDO="sudo"
  fi
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
