#!/usr/bin/env bash
# The TV application against the local test service, for trying it out and for its tests:
#   demo.sh BUILD_DIR [PROGRAM-ARGS...]
# Makes a throwaway test authority and a server certificate for 127.0.0.1 in
# BUILD_DIR/demo/ca, a random demo password in BUILD_DIR/demo/password (0600), starts the
# test TV service over https on a free port with the one account "demo@velmora.test",
# writes a service file naming it into BUILD_DIR/demo/config (XDG_CONFIG_HOME and
# the other XDG folders point into BUILD_DIR/demo, so the user's own settings, log and
# caches are never touched),
# runs BUILD_DIR/Apps/VelmoraTV with --ca-file and the arguments given, and stops the
# service when the program ends. The program's exit status is the script's.
#
# The service keeps its sessions in BUILD_DIR/demo/sessions (0600), as it keeps its
# password: a login of one run is still good at the next start (the program keeps its
# session in the desktop's secret service), which then opens without asking. Removing
# BUILD_DIR/demo starts afresh (a new password, port and sessions).
#
# The service's port is chosen once per demo folder and kept in BUILD_DIR/demo/service.port,
# so that the next start finds its service at the same address (and the session the
# secret service keeps for it); another free port is taken, and kept, only when that one
# is in use.
#
# DEMO_KEEP_SERVICE=1 leaves the service running for a second start of the program: the
# script then prints "SERVICE <pid> <port>" and the caller stops it (kill <pid>).
# DEMO_DIR=<folder> keeps the demo's files there instead of BUILD_DIR/demo.
# DEMO_SERVICE_PORT=<port> starts only the program, against that running service (its
# authority and password stay as the first start made them).
# DEMO_LIVE_SECONDS (60) and DEMO_LIVE_PACE (1.5): the live channels' length, and the
# pace they are sent at after a start-up burst (times their own rate; 0 sends at once).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [PROGRAM-ARGS...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")/.." && pwd)
program="$build/Apps/VelmoraTV"
[ -x "$program" ] || { echo "demo: $program is not built" >&2; exit 2; }

demo="${DEMO_DIR:-$build/demo}"
umask 077
mkdir -p "$demo/config/VelmoraTV" "$demo/state" "$demo/data" "$demo/cache"
# Starts the service on port $1 (0: any free one); sets service and port (empty when it
# did not start, e.g. the port is taken).
launch_service() {
  # The service prints "PORT <n>" once it listens.
  fifo="$demo/service.out"
  rm -f "$fifo"
  mkfifo "$fifo"
  /usr/bin/python3 "$here/tools/testpeers/tv_service.py" --port "$1" \
    --tls-cert "$demo/ca/server.pem" --tls-key "$demo/ca/server.key" \
    --account demo@velmora.test --password-file "$demo/password" --sessions-file "$demo/sessions" \
    --log "$demo/service.log" --max-seconds "${DEMO_SERVICE_SECONDS:-86400}" \
    --live-seconds "${DEMO_LIVE_SECONDS:-60}" --live-pace "${DEMO_LIVE_PACE:-1.5}" > "$fifo" &
  service=$!
  port=
  exec 3< "$fifo"
  # The first start on a machine encodes the live channels (cached after that); the
  # service says what it makes meanwhile ("progress: ...").
  local deadline=$((SECONDS + ${DEMO_SERVICE_START_SECONDS:-600})) word value told=
  while [ $SECONDS -lt $deadline ] && read -r -t $((deadline - SECONDS)) word value <&3; do
    case "$word" in
      PORT) port=$value; break ;;
      progress:)
        case "$value" in making*)
          [ -n "$told" ] || echo "demo: the test TV service makes its media, once (about a minute)" >&2
          told=1 ;;
        esac ;;
      *) break ;;
    esac
  done
  exec 3<&-
  rm -f "$fifo"
  if [ -z "$port" ]; then
    stop_service
    service=
  fi
}

start_service() {
  # A new authority each run: it is valid for two days and its key is gone once it signed.
  "$here/tools/testpeers/make_test_ca.sh" "$demo/ca"
  if [ ! -s "$demo/password" ]; then
    /usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(9))' > "$demo/password"
  fi
  chmod 600 "$demo/password"

  # The port this demo folder used before, when it has one.
  kept=0
  if [ -s "$demo/service.port" ]; then
    kept=$(tr -dc 0-9 < "$demo/service.port" | head -c 5)
    { [ -n "$kept" ] && [ "$kept" -ge 1024 ] && [ "$kept" -le 65535 ]; } || kept=0
  fi
  launch_service "$kept"
  if [ -z "$port" ] && [ "$kept" != 0 ]; then
    echo "demo: port $kept is in use; the service takes another" >&2
    launch_service 0
  fi
  if [ -z "$port" ]; then
    stop_service
    echo "demo: the test TV service did not start (see $demo/service.log)" >&2
    exit 1
  fi
  echo "$port" > "$demo/service.port"

  cat > "$demo/config/VelmoraTV/service.xml" <<XML
<service base="https://127.0.0.1:$port"/>
XML
  chmod 600 "$demo/config/VelmoraTV/service.xml"
}

service=
stop_service() { [ -n "$service" ] || return 0; kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; }
if [ -n "${DEMO_SERVICE_PORT:-}" ]; then
  port=$DEMO_SERVICE_PORT
  [ -s "$demo/ca/ca.pem" ] && [ -s "$demo/config/VelmoraTV/service.xml" ] \
    || { echo "demo: no running demo service to reuse in $demo" >&2; exit 2; }
else
  start_service
fi

echo "Log in as demo@velmora.test with the password: $(cat "$demo/password")"
if [ "${DEMO_KEEP_SERVICE:-0}" = 1 ] && [ -n "$service" ]; then
  echo "SERVICE $service $port"
elif [ -n "$service" ]; then
  trap stop_service EXIT
fi
status=0
XDG_CONFIG_HOME="$demo/config" XDG_STATE_HOME="$demo/state" XDG_DATA_HOME="$demo/data" XDG_CACHE_HOME="$demo/cache" \
  "$program" --ca-file "$demo/ca/ca.pem" "$@" || status=$?
exit "$status"
