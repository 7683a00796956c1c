#!/usr/bin/env bash
# Runs a test program in a network namespace of its own, with lo up and a TUN device
# node, so tests can make interfaces, routes and rules without touching the host.
# When no namespace can be made it prints why, then fails under CI=true (a test that
# silently skips in CI proves nothing) and elsewhere exits with the skip code 77.
set -u
skip_code=77

if [ "${1:-}" = "--inside" ]; then
  shift
  if ! out=$(ip link set lo up 2>&1); then
    echo "run_in_netns: cannot bring lo up: $out" >&2
    exit 1
  fi
  exec "$@"
fi

cannot() {
  echo "run_in_netns: $1" >&2
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  exit "$skip_code"
}

[ $# -gt 0 ] || { echo "usage: run_in_netns.sh program [args...]" >&2; exit 2; }
command -v unshare >/dev/null 2>&1 || cannot "unshare (util-linux) is not installed"
command -v ip >/dev/null 2>&1 || cannot "ip (iproute2) is not installed"
if ! why=$(unshare -n true 2>&1); then
  cannot "cannot make a network namespace (needs root or CAP_SYS_ADMIN): $why"
fi
if [ ! -c /dev/net/tun ]; then
  if ! why=$( { mkdir -p /dev/net && mknod -m 0600 /dev/net/tun c 10 200; } 2>&1 ); then
    cannot "/dev/net/tun is missing and cannot be made: $why"
  fi
fi
exec unshare -n -- bash "$0" --inside "$@"
