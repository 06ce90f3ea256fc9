#!/usr/bin/env bash
# Builds Tarnwick and runs it against the simulated EchoLink host, which it starts when none runs.
# Drive the host from another terminal with build/tarnwick-host (see README).
#   BUILD_DIR  the build folder (default build)
#
# Ctrl+C in the terminal (and a closed terminal) signals the whole foreground process group. The host
# started here is kept out of that group, in a session of its own: it must outlive Tarnwick's way out,
# which unkeys and drops its lines at the host, and is stopped here once Tarnwick has ended. This
# script waits for Tarnwick through those signals rather than dying with them first.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
# A build folder made before keeps the generator it was made with.
generator=(-G Ninja)
[ ! -f "$build/CMakeCache.txt" ] || generator=()
cmake -S . -B "$build" "${generator[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target tarnwick tarnwick-host

host_pid=""
stop_host() {
  [ -n "$host_pid" ] || return 0
  kill -TERM "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true
  host_pid=""
}
trap stop_host EXIT

if ! "$build/tarnwick-host" state >/dev/null 2>&1; then
  # A background job of a non-interactive shell is never a process group leader, so setsid makes the
  # new session in this very process: $! is the host. Its "listening" and "stopped" lines are not the
  # operator's business; its errors are.
  setsid "$build/tarnwick-host" serve --callsign "${TARNWICK_CALLSIGN:-N0CALL-L}" >/dev/null &
  host_pid=$!
  for _ in $(seq 50); do "$build/tarnwick-host" state >/dev/null 2>&1 && break; sleep 0.1; done
fi

# Tarnwick gets these signals itself, from the terminal; a trap that does nothing keeps this script
# waiting for it (a trapped signal is handled once the foreground program has ended).
trap ':' INT TERM HUP
status=0
"$build/tarnwick" "$@" || status=$?
trap - INT TERM HUP
stop_host
exit "$status"
