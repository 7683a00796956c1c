#!/usr/bin/env bash
# Where no network namespace can be made, the wrapper must say why, then skip (77)
# outside CI and fail under CI=true, where a skipped device test would prove nothing.
set -u
wrapper=$1

unprivileged() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all "$@"
  else
    "$@"
  fi
}

failed=0
check() {  # name, expected status, CI value
  local out rc
  out=$(env -u CI ${3:+CI=$3} bash -c "$(declare -f unprivileged); unprivileged bash '$wrapper' true" 2>&1)
  rc=$?
  if [ "$rc" -ne "$2" ]; then
    echo "FAIL $1: status $rc, expected $2 ($out)"; failed=1
  elif ! grep -q "cannot make a network namespace" <<<"$out"; then
    echo "FAIL $1: no reason printed ($out)"; failed=1
  else
    echo "ok   $1: $out"
  fi
}
check "outside CI skips" 77 ""
check "under CI fails" 1 true
exit $failed
