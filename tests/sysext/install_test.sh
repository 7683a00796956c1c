#!/usr/bin/env bash
# `cmake --install` of the whole client into a root-owned prefix, then the install
# helper made for that prefix, as pkexec would run it for an approving user.
#
#   install_test.sh <cmake> <build-dir> <libdir> <bundle-path-in-prefix> <bundle-id>
#
# Everything happens in a mount namespace of this test's own: the prefix is a tmpfs
# on a root-owned folder, and /etc is a private copy, so the group the helper
# creates and the membership it grants never reach the machine's users and groups.
# Without a mount namespace (it needs root) the test prints why, then fails under
# CI=true and is skipped (77) elsewhere.
set -u
. "$(dirname "$0")/install_namespace.sh"

if [ "${1:-}" != "--inside" ]; then
    [ $# -eq 5 ] || { echo "usage: install_test.sh cmake build-dir libdir bundle-path bundle-id" >&2; exit 2; }
    need_tools unshare setcap getcap setpriv groupadd gpasswd python3
    if ! why=$(unshare -m --propagation private true 2>&1); then
        cannot "cannot make a mount namespace (needs root): $why"
    fi
    exec unshare -m --propagation private -- bash "$0" --inside "$@"
fi
shift
set -eo pipefail
cmake=$1 build=$2 libdir=$3 bundle_path=$4 bundle_id=$5

# The prefix is a tmpfs on a folder that root owns, and nobody else may write, up to
# /: the helper accepts nothing less.
base=$(private_install_base "$build" "$0" "$cmake") || { echo "install_test: no private install base" >&2; exit 1; }
umask 022

prefix=$base/orvovpn
if ! out=$("$cmake" --install "$build" --prefix "$prefix" 2>&1); then
    echo "install_test: cmake --install failed:" >&2
    echo "$out" >&2
    exit 1
fi

bundle=$prefix/$bundle_path
extension=$bundle/wayvane
helper=$prefix/libexec/orvovpn/orvovpn-sysext-helper

# The whole client: the runner finds its libraries, the desktop finds the runner.
[ -x "$prefix/bin/orvovpn" ] || { echo "FAILED: no runner in bin/" >&2; failures=$((failures + 1)); }
missing=$(ldd "$prefix/bin/orvovpn" | grep -c "not found" || true)
check "libraries the runner cannot find" 0 "$missing"
from_build=$(ldd "$prefix/bin/orvovpn" | grep -c -F "$build" || true)
check "libraries the runner takes from the build tree" 0 "$from_build"
[ -e "$prefix/$libdir/orvovpn/libApp.so" ] || { echo "FAILED: libApp not in $libdir/orvovpn" >&2; failures=$((failures + 1)); }
desktop=$prefix/share/applications/$bundle_id.desktop
check "desktop entry's command" "Exec=$prefix/bin/orvovpn" "$(grep '^Exec=' "$desktop")"
check "desktop entry's icon" "Icon=$bundle_id" "$(grep '^Icon=' "$desktop")"
[ -s "$prefix/share/icons/hicolor/scalable/apps/$bundle_id.svg" ] ||
    { echo "FAILED: no icon" >&2; failures=$((failures + 1)); }

# The helper is made for this prefix, and polkit's action names it.
check "helper's bundle" "bundle='$bundle'" "$(grep "^bundle=" "$helper")"
check "helper's mode" "root:root 755" "$(stat -c '%U:%G %a' "$helper")"
policy=$prefix/share/polkit-1/actions/$bundle_id.policy
check "polkit action" "$helper auth_admin auth_admin auth_admin_keep" "$(python3 - "$policy" <<'EOF'
import sys
import xml.etree.ElementTree as tree
action = tree.parse(sys.argv[1]).getroot().find("action")
path = [a.text for a in action.findall("annotate") if a.get("key") == "org.freedesktop.policykit.exec.path"]
defaults = action.find("defaults")
print(" ".join(path + [defaults.findtext(k) for k in ("allow_any", "allow_inactive", "allow_active")]))
EOF
)"

# Before activation: an ordinary executable without capabilities.
check "extension before activation" "root:root 755" "$(stat -c '%U:%G %a' "$extension")"

# pkexec's caller must be a user of this machine; nothing changes otherwise.
for bad in 12x 4000000000; do
    status=0
    PKEXEC_UID=$bad "$helper" 2>/dev/null || status=$?
    check "helper's status for PKEXEC_UID=$bad" 3 "$status"
done
check "group made for a refused caller" "" "$(getent group orvovpn || true)"
check "extension after a refused caller" "root:root 755" "$(stat -c '%U:%G %a' "$extension")"

# The approval of uid 65534 (twice: a second approval changes nothing).
approver=$(getent passwd 65534 | cut -d: -f1)
for round in first second; do
    status=0
    PKEXEC_UID=65534 "$helper" || status=$?
    check "helper's status, $round run" 0 "$status"
done
group_entry=$(getent group orvovpn)
gid=$(echo "$group_entry" | cut -d: -f3)
check "members of orvovpn" "$approver" "$(echo "$group_entry" | cut -d: -f4)"
check "extension's owner, group and mode" "root:orvovpn 750" "$(stat -c '%U:%G %a' "$extension")"
check "extension's capabilities" "$extension cap_net_admin=ep" "$(getcap "$extension")"
cmp -s "$bundle/Info.json" "$bundle/Activated.json" ||
    { echo "FAILED: the activated version is not recorded" >&2; failures=$((failures + 1)); }

# Who may start it. A shell of that user executes it, so the check is the kernel's.
run_as() {  # run_as <uid> <groups or "none">
    local groups=(--clear-groups)
    [ "$2" = none ] || groups=(--groups "$2")
    setpriv --reuid "$1" --regid "$1" "${groups[@]}" -- sh -c 'exec "$0" 2>&1' "$extension" || echo "status $?"
}
outside=$(run_as 65533 none)
case "$outside" in
    *"Permission denied"*"status 126") ;;
    *) echo "FAILED: a uid outside the group ran the extension: $outside" >&2; failures=$((failures + 1)) ;;
esac
inside=$(run_as 65534 "$gid")
case "$inside" in
    *"no link from the runner"*) ;;
    *) echo "FAILED: a member of the group could not start the extension: $inside" >&2; failures=$((failures + 1)) ;;
esac

finish "the install in $prefix holds"
