#!/usr/bin/env bash
# Korvane Assistant playing its proposal inside an Ardour song, and a session of the release before MIDI out:
#   run_follow.sh vst3|lv2 BUNDLE KORVANE WORK_DIR [RELEASE_BUNDLE]
# 1. create: a 120 BPM 4/4 session, the plugin on a MIDI track with "Salida MIDI", "Seguir DAW" and "Repetir" on
#    and the first proposal shown; a second MIDI track fed by the plugin track's MIDI output; saved.
# 2. the idea goes into the saved "notes" state; reopened, the second track records while the transport rolls
#    from the start for two loop lengths, then from the middle of a bar; follow_check.py compares every recorded
#    note with 1-cercana.mid as `korvane generate` writes it for the same idea and settings.
# 3. a session saved with the release before MIDI out reopens with this build with its parameters and its sound
#    unchanged, and the plugin's MIDI output stays unconnected until its pins are reset. The session is saved by
#    RELEASE_BUNDLE (the same format built from that release) when given; otherwise this build saves it and
#    follow_check.py turns it into what that release saves (the two were compared line by line).
set -euo pipefail

format=$1
bundle=$2
korvane=$3
work=$4
release=${5:-}
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work/home" "$work/plugins"
work=$(cd "$work" && pwd)
export HOME="$work/home"
failed=0

# use_bundle PATH: the one bundle Ardour finds from now on.
use_bundle() {
  rm -rf "$work/plugins" "$HOME/.cache" "$HOME/.config"
  mkdir -p "$work/plugins"
  ln -s "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" "$work/plugins/"
  case "$format" in
    vst3)
      export VST3_PATH="$work/plugins"
      # ardour7-lua only reads the scanner's cache.
      LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 5 60 /usr/lib/ardour7/ardour-vst3-scanner -q -f \
        "$work/plugins/$(basename "$1")" > "$work/scan.log" 2>&1 ||
        { cat "$work/scan.log"; echo "FAIL the VST3 scanner did not index $1"; exit 1; }
      ;;
    lv2) export LV2_PATH="$work/plugins" ;;
    *) echo "unknown plugin format $format" >&2; exit 2 ;;
  esac
}

steps=0
step() { # step NAME SESSION ARGS...: one ardour7-lua process, bounded by `timeout`
  local name=$1 session=$2
  shift 2
  steps=$((steps + 1))
  local log="$work/$steps-$name.log" status=0
  echo "--- $name"
  timeout -k 10 120 ardour7-lua "$here/follow_session.lua" "$name" "$session" "$format" "$@" > "$log" 2>&1 ||
    status=$?
  grep -E '^FAIL' "$log" || true
  if ((status != 0)); then
    grep -v -E '^(Lua\b|FAIL)' "$log" | tail -n 20
    echo "FAIL ardour7-lua $name exited with $status"
    failed=1
    grep -q "^$name: " "$log" || exit 1
  fi
}

use_bundle "$bundle"
python3 "$here/session_state.py" idea "$work/idea.mid"
python3 "$here/follow_check.py" notes-text "$work/idea.txt"
session="$work/song"
step create "$session"
python3 "$here/session_state.py" set "$session" "notes=$(cat "$work/idea.txt")"
# Two loop lengths of the two-bar proposal from the song's start; then from the middle of the fourth bar, where
# the phrase is at its beat 6 (song beat 14, modulo 8).
step record "$session" "$work/recorded.txt" 0 16 14 8
python3 "$here/follow_check.py" compare "$korvane" "$work/idea.mid" "$work/recorded.txt" "$work" || failed=1

old="$work/old-song"
if [ -n "$release" ]; then
  use_bundle "$release"
  step old-create "$old" "$work/old.txt"
  use_bundle "$bundle"
else
  step old-create "$old" "$work/old.txt"
  python3 "$here/follow_check.py" release-session "$old"
fi
step old-reopen "$old" "$work/old.txt" "$work/reopened.txt"
grep -h -E '^(outputs|notes)' "$work/old.txt" "$work/reopened.txt"
python3 "$here/follow_check.py" same-audio "$work/old.txt" "$work/reopened.txt" || failed=1

((failed == 0)) || exit 1
echo "ardour $format follow ok"
