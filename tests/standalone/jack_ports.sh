#!/usr/bin/env bash
# The standalone application must reach a real JACK server: start one on its dummy driver, start the
# application under a virtual display, and look for its ports.
set -euo pipefail
app=$1
# shellcheck source=../display_and_jack.sh
. "$(dirname "$0")/../display_and_jack.sh"
work=$(mktemp -d)
cleanup() {
  stop_processes "${app_pid:-}"
  stop_processes "${xvfb_pid:-}" "${jack_pid:-}"
  rm -rf "$work"
}
trap cleanup EXIT

start_jack "$(jack_server_name korvane-ports "$app")" 256 "$work"
start_display "$work"

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
for _ in $(seq 100); do
  ports=$(jack_lsp 2>/dev/null || true)
  if grep -q '^Korvane Assistant:events-in$' <<<"$ports" && grep -q '^Korvane Assistant:audio_out_2$' <<<"$ports" &&
    grep -q '^Korvane Assistant:midi-out$' <<<"$ports"; then
    echo "standalone reached JACK:"
    grep '^Korvane Assistant:' <<<"$ports"
    exit 0
  fi
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
echo "the standalone application did not register its JACK ports" >&2
cat "$work/jackd.log" "$work/app.log" >&2
exit 1
