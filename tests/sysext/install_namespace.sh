# Shared by the install tests, which run as root in a mount namespace of their own
# (sourced, not run). Without one they print why, then fail under CI=true and are
# skipped (77) elsewhere.
skip_code=77

cannot() {
    echo "$(basename "$0" .sh): $1" >&2
    if [ "${CI:-}" = "true" ]; then exit 1; fi
    exit "$skip_code"
}

need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || cannot "$tool is not installed"
    done
}

failures=0
check() {  # check <what> <expected> <actual>
    if [ "$2" != "$3" ]; then
        echo "FAILED: $1: expected [$2], got [$3]" >&2
        failures=$((failures + 1))
    fi
}

finish() {  # finish <what held>
    if [ "$failures" -ne 0 ]; then
        echo "$(basename "$0" .sh): $failures check(s) failed" >&2
        exit 1
    fi
    echo "$(basename "$0" .sh): $1"
}

# A folder that root owns, and nobody else may write, up to /.
root_owned_chain() {
    local p=$1
    while :; do
        [ -d "$p" ] && [ ! -L "$p" ] || return 1
        [ "$(stat -c %u "$p")" = 0 ] || return 1
        [ -z "$(find "$p" -maxdepth 0 -perm /022)" ] || return 1
        [ "$p" = / ] && return 0
        p=$(dirname "$p")
    done
}

inside_of() { case "$(realpath "$1")/" in "$2"/*) return 0 ;; esac; return 1; }

# Mounts a tmpfs on a root-owned folder that holds none of the given paths (which it
# would hide) and prints the folder; binds a private copy of /etc over /etc there, so
# groups and users made by the test never reach the machine's.
private_install_base() {
    if [ "$(readlink /proc/self/ns/mnt)" = "$(readlink /proc/1/ns/mnt)" ]; then
        echo "refusing to mount anything outside a mount namespace of its own" >&2
        return 1
    fi
    local candidate base= kept
    for candidate in /mnt /srv /opt /media; do
        root_owned_chain "$candidate" || continue
        for kept in "$@"; do inside_of "$kept" "$candidate" && continue 2; done
        base=$candidate
        break
    done
    [ -n "$base" ] || { echo "no root-owned folder to mount the prefix on" >&2; return 1; }
    mount -t tmpfs -o mode=0755 orvo-install-test "$base" || return 1
    mkdir "$base/etc" && cp -a /etc/. "$base/etc/" && mount --bind "$base/etc" /etc || return 1
    echo "$base"
}
