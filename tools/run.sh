#!/usr/bin/env bash
# Installs what is missing, builds what a run needs (the client, its tunnel extension,
# the core stand-in and the demo service; not the tests), and starts the client on the
# local demo service. With --no-demo it starts the client alone, on the deployment's own
# settings. Without a display the client runs on Qt's offscreen platform.
#
# The demo run keeps everything under build/demo/ (ORVO_DEMO_DIR moves it): the demo's own
# folder (service/, owner-only: its accounts, the demo account's password, certificates
# and ready file), the client's settings for it (run/orvovpn.conf), the client's profile
# (profile/: its XDG folders and app groups) and, when the session has no Secret Service,
# a keyring of its own (its password in keyring-password, owner-only) served by
# gnome-keyring on a private session bus, so that the session survives a restart of the
# client. The user's own session, keyring entries and VPN data are not touched. As root
# it runs in a network namespace of its own, so a connect makes its tunnel device and
# routes there and they go with it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}

usage() {
  cat <<'EOF'
Usage: bash tools/run.sh [--no-demo]

Installs what is missing, builds the client and starts it on a local demo service.
  --no-demo   start the client alone, on its deployment's settings
  -h, --help  show this text
EOF
}

inside=0
demo=1
while [ $# -gt 0 ]; do
  case "$1" in
    --inside-netns) inside=1 ;;
    --no-demo) demo=0 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run: unknown argument \"$1\"" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

# ORVO_RUN_PREBUILT=1 starts what is built already (the script's own tests do).
if [ $inside -eq 0 ] && [ -z "${ORVO_RUN_PREBUILT:-}" ]; then
  "$top/tools/install-deps.sh" run
  "$top/tools/build.sh" -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_BENCH=OFF
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
# Qt and the keyring want a private runtime folder; containers and su sessions have none.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$build/runtime-$(id -u)"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  chmod 0700 "$XDG_RUNTIME_DIR"
fi
client="$build/runner/orvovpn"
[ $demo -eq 1 ] || exec "$client"

# As root, again inside a network namespace of its own: lo up and a TUN device node.
# The client still reads the host's links in /sys/class/net, so it counts as online;
# name look-ups stay the host's.
if [ "$(id -u)" -eq 0 ] && [ $inside -eq 0 ]; then
  if why=$(unshare -n true 2>&1); then
    exec unshare -n -- bash "$0" --inside-netns
  fi
  echo "run: no network namespace can be made ($why); running without one" >&2
fi
if [ $inside -eq 1 ]; then
  ip link set lo up
  if [ ! -c /dev/net/tun ]; then
    mkdir -p /dev/net && mknod -m 0600 /dev/net/tun c 10 200
  fi
fi
if [ "$(id -u)" -ne 0 ]; then
  cat <<'EOF'
run: connecting needs authorization: run this as root (the demo then runs in a network
     namespace of its own), or use an installed client whose extension an administrator
     approved (README, "Install, and who may connect"). Here a connect stays at
     "Connecting..." while the extension retries (about 25 s), then fails with "Failed
     to start service"; the reason is in the service log, build/demo/profile/app-groups/.
EOF
fi

demo_dir=${ORVO_DEMO_DIR:-$build/demo}
service_dir="$demo_dir/service"
run_dir="$demo_dir/run"
profile="$demo_dir/profile"
mkdir -p "$run_dir" "$profile/config" "$profile/data" "$profile/cache" "$profile/state" "$profile/app-groups"
mkdir -p -m 0700 "$service_dir"
chmod 0700 "$service_dir"
rm -f "$service_dir/ready"

pids=()
finish() {
  trap - EXIT INT TERM HUP
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -z "${bus:-}" ] || rm -f "$bus"
}
trap finish EXIT
trap 'finish; exit 130' INT
trap 'finish; exit 143' TERM
trap 'finish; exit 129' HUP

# Each child gets TERM when this script goes, even by KILL.
setpriv --pdeathsig TERM -- "$build/tools/demo/orvo_demo_service" \
  --data "$top/tools/demo/data" --state "$service_dir" &
pids+=($!)
demo_pid=$!
for _ in $(seq 100); do
  [ -s "$service_dir/ready" ] && break
  kill -0 "$demo_pid" 2>/dev/null || { echo "run: the demo service ended at start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$service_dir/ready" ] || { echo "run: the demo service was not ready within 10 s" >&2; exit 1; }
port=$(sed -n 's/^port=//p' "$service_dir/ready")
ca=$(sed -n 's/^ca=//p' "$service_dir/ready")

cat > "$run_dir/orvovpn.conf" <<EOF
; Written by tools/run.sh for the demo service on 127.0.0.1:$port.
[api]
leading_label=api
top_level_domain=example.invalid
fallback_seeds=ZGVtbw==
initial_endpoint=https://api.demo.example.invalid/v1

[network]
extra_ca_file=$ca
proxy=127.0.0.1:$port

[storage]
keychain_service=OrvoVPN Demo

[discovery]
network_check_host=check.demo.example.invalid
cdn_trace_host=trace.demo.example.invalid
short_link=https://short.demo.example.invalid/orvovpn-seeds
shortener_name=Demo short link
repo_org=orvovpn
repo_name=seed-pool
repo_branch=main
repo_file=seeds.txt
raw_content_host=raw.demo.example.invalid
cdn_mirror_host=cdn.demo.example.invalid
proxy_mirrors=Demo mirror|https://mirror.demo.example.invalid

[support]
email=support@demo.example.invalid

[vpn]
ping_domain=ping.demo.example.invalid

[site]
url=https://www.demo.example.invalid
EOF

# The client keeps its session in the Secret Service of the session bus. Without one, the
# demo brings its own: a private bus with gnome-keyring, whose keyring (in the profile)
# opens with a random password made once and kept beside it.
secret_service_answers() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] &&
    timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
      org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}
if ! secret_service_answers; then
  # One bus per run: two runs sharing a runtime folder must not take each other's socket.
  bus="$XDG_RUNTIME_DIR/orvo-demo-bus-$$"
  rm -f "$bus"
  # The profile's data folder also for a keyring the bus would start on its own.
  XDG_DATA_HOME="$profile/data" setpriv --pdeathsig TERM -- \
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus" > "$demo_dir/bus.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$bus" ] && break; sleep 0.05; done
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus"
  keyring_password="$demo_dir/keyring-password"
  if [ ! -s "$keyring_password" ]; then
    (umask 077 && head -c 24 /dev/urandom | base64 > "$keyring_password")
  fi
  chmod 0600 "$keyring_password"
  XDG_DATA_HOME="$profile/data" setpriv --pdeathsig TERM -- \
    gnome-keyring-daemon --foreground --unlock --components=secrets \
    < "$keyring_password" > "$demo_dir/keyring.log" 2>&1 &
  pids+=($!)
  # Asked without starting anything, so the bus does not start a keyring of its own.
  keyring_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
  }
  for _ in $(seq 50); do keyring_owned && break; sleep 0.1; done
  keyring_owned || echo "run: the demo's keyring did not start (see $demo_dir/keyring.log); the session ends with the client" >&2
fi

ORVO_CONFIG="$run_dir/orvovpn.conf" \
XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" \
XDG_CACHE_HOME="$profile/cache" XDG_STATE_HOME="$profile/state" \
ORVO_APP_GROUP_ROOT="$profile/app-groups" \
  setpriv --pdeathsig TERM -- "$client" &
pids+=($!)
client_pid=$!

# The account once the client's own first lines are out, so it does not scroll away.
sleep 2 &
wait $! || true
if kill -0 "$client_pid" 2>/dev/null; then
  account="Demo account: demo@demo.example.invalid"
  secret="Password:     $(cat "$service_dir/password")"
  code="Registration and confirmation code: 123456"
  width=0
  for line in "$account" "$secret" "$code"; do [ ${#line} -le $width ] || width=${#line}; done
  rule=$(printf '%*s' $((width + 2)) '' | tr ' ' '-')
  printf '\n+%s+\n' "$rule"
  for line in "$account" "$secret" "$code"; do printf '| %-*s |\n' "$width" "$line"; done
  printf '+%s+\n\n' "$rule"
fi
status=0
wait "$client_pid" || status=$?
exit "$status"
