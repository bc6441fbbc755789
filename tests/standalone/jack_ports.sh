#!/usr/bin/env bash
# The standalone application must reach a real JACK server: start one on its dummy driver, start the
# application under a virtual display, and look for its ports.
set -euo pipefail
app=$1
work=$(mktemp -d)
display=:$((100 + RANDOM % 400))
# JACK keeps at most eight servers in its registry and frees the entry of one that did not shut down only
# when a server of the same name starts: one name per build tree keeps killed runs from filling it.
server="korvane-ports-$(printf '%s' "$app" | cksum | cut -d ' ' -f 1)"
cleanup() {
  kill "${app_pid:-}" "${xvfb_pid:-}" "${jack_pid:-}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack_pid=$!
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

DISPLAY=$display "$app" >"$work/app.log" 2>&1 &
app_pid=$!
for _ in $(seq 100); do
  ports=$(jack_lsp 2>/dev/null || true)
  if grep -q '^Korvane Assistant:events-in$' <<<"$ports" && grep -q '^Korvane Assistant:audio_out_2$' <<<"$ports"; then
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
