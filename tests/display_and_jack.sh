# shellcheck shell=bash
# Sourced by the tests that need a virtual display or a JACK server on its dummy driver. Each starter records
# the process id (jack_pid, xvfb_pid) for the caller's cleanup, which calls stop_processes.

# jack_server_name PREFIX KEY: JACK keeps a registry of at most eight servers and frees an entry left by a
# server that did not shut down only when a server of the same name starts. One name per KEY (a build tree's
# path) keeps a killed run from leaving a slot taken for good, while two build trees can still run at once.
jack_server_name() {
  printf '%s-%s' "$1" "$(printf '%s' "$2" | cksum | cut -d ' ' -f 1)"
}

# start_jack SERVER PERIOD LOG_DIR: starts the server and waits until clients can reach it.
start_jack() {
  local server=$1 period=$2 logs=$3 _
  export JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1
  jackd --no-realtime -n "$server" -d dummy -r 48000 -p "$period" >"$logs/jackd.log" 2>&1 &
  jack_pid=$! # shellcheck disable=SC2034 # for the caller's cleanup
  for _ in $(seq 100); do
    jack_lsp >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the JACK server did not start" >&2
  cat "$logs/jackd.log" >&2
  return 1
}

# start_display LOG_DIR [WIDTHxHEIGHT]: starts Xvfb on a free display number (another run may hold one), waits
# until it accepts clients and exports DISPLAY.
start_display() {
  local logs=$1 size=${2:-1280x1024} number _ attempt
  for attempt in $(seq 20); do
    number=$((100 + RANDOM % 800))
    [ -e "/tmp/.X$number-lock" ] && continue
    Xvfb ":$number" -screen 0 "${size}x24" -nolisten tcp >"$logs/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      if [ -S "/tmp/.X11-unix/X$number" ]; then
        export DISPLAY=":$number"
        return 0
      fi
      sleep 0.1
    done
    stop_processes "$xvfb_pid"
    xvfb_pid=""
  done
  echo "no virtual display could be started after $attempt attempts" >&2
  cat "$logs/xvfb.log" >&2
  return 1
}

# stop_processes PID...: terminate and wait; pass clients before the servers they use.
stop_processes() {
  local pid
  for pid in "$@"; do [ -z "$pid" ] || kill "$pid" 2>/dev/null || true; done
  for pid in "$@"; do [ -z "$pid" ] || wait "$pid" 2>/dev/null || true; done
}
