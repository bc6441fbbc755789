#!/usr/bin/env bash
# The standalone application's MIDI out reaches the user's instrument over JACK: record an idea played into its
# MIDI input, switch "SALIDA MIDI" on in the editor, press ESCUCHAR, and a JACK client behind the "midi-out" port
# receives the idea's notes. Driven with real pointer events under a virtual display.
#
#   midi_out.sh <application> <jack_idea_sender> <jack_midi_receiver> <output folder>
set -euo pipefail
app=$1
sender=$2
receiver=$3
out=$4

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
# shellcheck source=../ui/e2e/session_start.sh
source "$(dirname "$0")/../ui/e2e/session_start.sh"
cleanup_more() { stop "${receiver_pid:-}"; }
start_session_jack "$out-midi-out"
start_session_display 1280x1024
start_app "$app" "$work"
wait_window '^Korvane Assistant$'
read_geometry

port="Korvane Assistant:midi-out"
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -qx "$port" && break; sleep 0.1; done
jack_lsp | grep -qx "$port" || fail "no $port port"
echo "the standalone has its MIDI output: $port"

# Record an idea over JACK MIDI: GRABAR MIDI on, four notes, off again.
pitches="60 64 67 72"
click 265 126
sleep 1
# shellcheck disable=SC2086 # one pitch per word
"$sender" korvane-keys 250 $pitches >"$work/sender.log" 2>&1 &
sender_pid=$!
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q '^korvane-keys:out$' && break; sleep 0.1; done
jack_connect korvane-keys:out "Korvane Assistant:events-in"
wait "$sender_pid" || fail "the MIDI sender: $(cat "$work/sender.log")"
sender_pid=""
click 265 126
sleep 2

# SALIDA MIDI on, a listener behind the output, then ESCUCHAR: the original tab plays the recorded idea.
click 810 47
# shellcheck disable=SC2086
"$receiver" korvane-listen 30 $pitches >"$out/received.txt" 2>"$work/receiver.log" &
receiver_pid=$!
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q '^korvane-listen:in$' && break; sleep 0.1; done
jack_connect "$port" korvane-listen:in
sleep 0.5
click 107 676
if ! wait "$receiver_pid"; then
  receiver_pid=""
  capture
  fail "the idea's notes did not arrive: $(cat "$work/receiver.log"); received: $(tr '\n' ';' <"$out/received.txt")"
fi
receiver_pid=""
echo "received from $port:"
cat "$out/received.txt"
