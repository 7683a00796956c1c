#!/usr/bin/env bash
# `cmake --install --prefix` into two prefixes of one build, while another install's
# core lies under /usr/local; then a connect with each install's extension, run with
# raised capabilities as an approved user, and run by root: each must load its own
# prefix's core and no other.
#
#   two_prefixes_test.sh <cmake> <build-dir> <libdir> <bundle-path-in-prefix> <probe>
#
# Everything happens in a mount and network namespace of this test's own: the
# prefixes and /usr/local are tmpfs mounts, /etc a private copy (the user and group
# the test makes never reach the machine), and the tunnel's device lives and dies
# with the namespace.
set -u
. "$(dirname "$0")/install_namespace.sh"

if [ "${1:-}" != "--inside" ]; then
    [ $# -eq 5 ] || { echo "usage: two_prefixes_test.sh cmake build-dir libdir bundle-path probe" >&2; exit 2; }
    need_tools unshare setcap ip useradd groupadd gpasswd
    if ! why=$(unshare -m -n --propagation private true 2>&1); then
        cannot "cannot make a mount and network namespace (needs root): $why"
    fi
    if [ ! -c /dev/net/tun ]; then
        if ! why=$( { mkdir -p /dev/net && mknod -m 0666 /dev/net/tun c 10 200; } 2>&1 ); then
            cannot "/dev/net/tun is missing and cannot be made: $why"
        fi
    fi
    exec unshare -m -n --propagation private -- bash "$0" --inside "$@"
fi
shift
set -eo pipefail
cmake=$1 build=$2 libdir=$3 bundle_path=$4 probe=$5
ip link set lo up

base=$(private_install_base "$build" "$0" "$cmake" "$probe") ||
    { echo "two_prefixes_test: no private install base" >&2; exit 1; }
umask 022
# The extension runs as an ordinary user: CAP_NET_ADMIN opens no device node that
# the user may not open.
if [ -n "$(find /dev/net/tun -maxdepth 0 ! -perm -0666)" ]; then
    mknod -m 0666 "$base/tun" c 10 200
    mount --bind "$base/tun" /dev/net/tun
fi
# Another install's core where the configure-time prefix would put it.
for kept in "$build" "$0" "$cmake" "$probe"; do
    inside_of "$kept" /usr/local && { echo "two_prefixes_test: $kept lies under /usr/local" >&2; exit 1; }
done
mount -t tmpfs -o mode=0755 orvo-other-install /usr/local
mkdir -p "/usr/local/$libdir/orvovpn"
cp "$(find "$build/platform/velkore" -maxdepth 1 -name 'libvelkore.so' | head -n 1)" "/usr/local/$libdir/orvovpn/"

# The approving user, with a home for its app-group containers.
home=$base/home/orvo-connect
mkdir -p "$base/home"
useradd --system --no-create-home --home-dir "$home" --shell /usr/sbin/nologin orvo-connect
uid=$(id -u orvo-connect)
gid=$(id -g orvo-connect)
install -d -m 0700 -o "$uid" -g "$gid" "$home"

# The README's characters, all of them, in one of the two.
prefixes=("$base/one/orvovpn" "$base/Two_2+x/orvo.vpn-b")
for prefix in "${prefixes[@]}"; do
    if ! out=$("$cmake" --install "$build" --prefix "$prefix" 2>&1); then
        echo "two_prefixes_test: cmake --install --prefix $prefix failed:" >&2
        echo "$out" >&2
        exit 1
    fi
    PKEXEC_UID=$uid "$prefix/libexec/orvovpn/orvovpn-sysext-helper" >/dev/null
done
member=$(getent group orvovpn | cut -d: -f3)

for prefix in "${prefixes[@]}"; do
    extension=$prefix/$bundle_path/wayvane
    # The user's own core, which a raised extension must not take.
    report=$(ORVO_VELKORE_LIBRARY="/usr/local/$libdir/orvovpn/libvelkore.so" \
        "$probe" "$extension" "$uid" "$gid" "$member" 2>"$base/probe.err") || true
    check "start with $prefix" "started: ok" "$(echo "$report" | grep '^started:' || true)"
    check "cores mapped with $prefix" "core: $prefix/$libdir/orvovpn/libvelkore.so" \
        "$(echo "$report" | grep '^core:' || true)"
    # Root runs it without raised capabilities: its own install's core still comes
    # before the build tree's.
    report=$(env -u ORVO_VELKORE_LIBRARY ORVO_APP_GROUP_ROOT="$base/root-groups" \
        "$probe" "$extension" 0 0 0 2>>"$base/probe.err") || true
    check "start as root with $prefix" "started: ok" "$(echo "$report" | grep '^started:' || true)"
    check "cores mapped as root with $prefix" "core: $prefix/$libdir/orvovpn/libvelkore.so" \
        "$(echo "$report" | grep '^core:' || true)"
    if [ "$failures" -ne 0 ]; then
        cat "$base/probe.err" >&2
        cat "$home"/.local/share/orvovpn/app-groups/*/debug.log "$base"/root-groups/*/debug.log >&2 2>/dev/null || true
    fi
done

finish "each install connects with its own core"
