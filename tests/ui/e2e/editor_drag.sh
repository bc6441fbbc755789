#!/usr/bin/env bash
# Dragging the phrase out of the standalone application onto other windows, with real pointer events under a
# virtual display: GTK drop targets stand in for a DAW's timeline: one accepting files (text/uri-list), one that
# does not, one behind an XDND proxy window, and one that takes the drop but never says it finished. The idea, whose
# notes fall on half ticks of the export's resolution, is imported through the file dialog; what a target receives
# is compared byte for byte with what `korvane generate` writes for the same idea. A small X client looks at the
# keyboard and at the drag's selection as a neighbour could. Screenshots stay in the output folder.
#
#   editor_drag.sh <application> <korvane> <screen_probe> <output folder>
#
# shellcheck disable=SC2046,SC2086
set -euo pipefail
app=$1
korvane=$2
probe=$3
out=$4

for tool in jackd jack_lsp Xvfb xdotool import convert /usr/bin/python3 cmp; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null ||
  { echo "missing python3-gi and gir1.2-gtk-3.0 (scripts/setup.sh installs them)" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
session="$work/session"
mkdir -p "$session"
# shellcheck source=session_start.sh
source "$(dirname "$0")/session_start.sh"
cleanup_more() { stop "${accept_pid:-}" "${refuse_pid:-}" "${proxy_pid:-}" "${silent_pid:-}"; }
start_session_jack "$out-drag"
start_session_display 1600x1000

# 16 notes at 120 BPM and 384 ticks per quarter, each starting 5 ticks after its beat: 5/384 of a beat is 12.5
# ticks of 960, a time that a 12-digit text of it no longer rounds the same way.
/usr/bin/python3 - "$session/idea.mid" <<'EOF'
import struct, sys
track = bytearray(b"\x00\xff\x51\x03\x07\xa1\x20")
for pitch in (48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74):
    track += bytes([5, 0x90, pitch, 100, 0x82, 0x7b, 0x80, pitch, 64])  # on 5 ticks in, off 379 ticks later
track += b"\x00\xff\x2f\x00"
with open(sys.argv[1], "wb") as out:
    out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 384) + b"MTrk" + struct.pack(">I", len(track)) + track)
EOF
"$korvane" generate "$session/idea.mid" -o "$work/expected" >"$work/generate.log" ||
  { cat "$work/generate.log" >&2; exit 1; }
# Dragged files go to a cache of this run's own.
export XDG_CACHE_HOME="$work/cache"
cache="$XDG_CACHE_HOME/korvane-assistant/drag"
start_app "$app" "$session"
wait_window '^Korvane Assistant$'
read_geometry
echo "window $wid at $WX,$WY, ${WW}x$WH"

# The targets, right of the editor, one above the other: name, received file, option, top.
target="$(dirname "$0")/drop_target.py"
x_client() { /usr/bin/python3 "$(dirname "$0")/x_client.py" "$@"; }
targets=(
  "Destino acepta|accepted||20"
  "Destino rechaza|refused|--refuse|250"
  "Destino proxy|proxied|--proxy|480"
  "Destino mudo|silent|--never-finish|710"
)
for entry in "${targets[@]}"; do
  IFS='|' read -r name file option top <<<"$entry"
  : >"$work/$file.txt"
  # shellcheck disable=SC2248
  /usr/bin/python3 "$target" "$name" "$work/$file.txt" $option >"$work/$file.log" 2>&1 &
  eval "${file}_pid=$!"
  target_wid=""
  for _ in $(seq 100); do
    target_wid=$(xdotool search --name "^$name\$" 2>/dev/null | head -n 1 || true)
    [ -n "$target_wid" ] && break
    sleep 0.1
  done
  [ -n "$target_wid" ] || fail "the drop target $name did not open"
  xdotool windowmove "$target_wid" 1290 "$top"
done
accept_pid=$accepted_pid refuse_pid=$refused_pid proxy_pid=$proxied_pid
sleep 0.5

ACCENT="138 218 237"
LOCK="181 231 142"
SOURCE_NOTE="94 122 144"
source_roll="44 362 992 96"
result_roll="44 497 992 96"
status_line="35 707 1010 25"
has() { [ "$(count $1 $2 "$3")" -ge "$4" ]; }

# Import the idea through the file dialog.
import_idea
imported() { has "$source_roll" "$SOURCE_NOTE" 2 20 && has "$result_roll" "$ACCENT" 2 20; }
until_seen "the imported idea in both rolls" 20 imported
# Generate, as `korvane generate` does.
capture
imported_status=$(print $status_line)
click 940 126
until_seen "the proposals ready" 20 eval '[ "$(print $status_line)" != "$imported_status" ]'
# The second proposal: for this idea the first one is the original again.
click 645 626
sleep 1.5
capture
status_before=$(print $status_line)
keep 01-ready

# glide <from x y> <to x y>: the pressed pointer in eight steps
glide() {
  local i
  for i in 1 2 3 4 5 6 7 8; do
    sleep 0.1
    xdotool mousemove $(($1 + ($3 - $1) * i / 8)) $(($2 + ($4 - $2) * i / 8))
  done
}
# drag <from design x y> <to: accept|refuse|outside|accept>outside> <escape: yes|no> [screenshot name]
drag() {
  local x y
  x=$(sx "$1") y=$(sy "$2")
  xdotool mousemove "$x" "$y" mousedown 1
  case $3 in
  accept) glide "$x" "$y" 1440 120 ;;
  refuse) glide "$x" "$y" 1440 350 ;;
  proxy) glide "$x" "$y" 1440 580 ;;
  silent) glide "$x" "$y" 1440 810 ;;
  outside) glide "$x" "$y" 1440 975 ;;
  "accept>outside") glide "$x" "$y" 1440 120 && sleep 0.3 && glide 1440 120 1440 975 ;;
  esac
  sleep 0.5
  if [ -n "${5:-}" ]; then capture; keep "$5"; fi
  [ "$4" = yes ] && xdotool key Escape && sleep 0.3
  xdotool mouseup 1
  sleep "${DRAG_SETTLE:-1}"
}
cached() { find "$cache" -name '*.mid' 2>/dev/null | wc -l; }
# received <file>: the URIs a target holds
received() { wc -l <"$work/$1.txt"; }

# what | from | to | escape | URIs the target holds after (the accepting one, unless the drop is on another) |
# expected file, dropped file's name | dragged files in the cache
cases=(
  "drag from the result roll|500 540|accept|no|1|2-alternativa.mid korvane-2-alternativa-120bpm.mid|1"
  "drag from the source roll|500 400|accept|no|2|original.mid korvane-idea-120bpm.mid|2"
  "drop on a target behind an XDND proxy|500 400|proxy|no|1|original.mid korvane-idea-120bpm.mid|3"
  "drag cancelled by leaving the window|500 540|outside|no|2||4"
  "drag over the target and away from it|500 540|accept>outside|no|2||5"
  "drag cancelled with Escape over the target|500 540|accept|yes|2||6"
  "drop on a window that does not accept files|500 540|refuse|no|2||7"
)
step=2
for entry in "${cases[@]}"; do
  IFS='|' read -r what from to escape uris expected files <<<"$entry"
  echo "case: $what"
  shot=""
  [ "$step" = 2 ] && shot=02-drag-over-target
  drag $from "$to" "$escape" "$shot"
  kill -0 "$app_pid" 2>/dev/null || fail "$what: the application exited"
  holder=accepted
  [ "$to" = proxy ] && holder=proxied
  [ "$(received $holder)" = "$uris" ] || fail "$what: the target holds $(received $holder) URIs, not $uris"
  if [ -n "$expected" ]; then
    uri=$(tail -n 1 "$work/$holder.txt")
    case $uri in file://*) ;; *) fail "$what: not a file URI: $uri" ;; esac
    path=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1][7:]))' "$uri")
    read -r expected name <<<"$expected"
    cmp "$path" "$work/expected/$expected" || fail "$what: $path differs from korvane generate's $expected"
    [ "$(basename "$path")" = "$name" ] || fail "$what: the dropped file is called $(basename "$path")"
    case $path in "$cache"/*) ;; *) fail "$what: $path is outside the cache" ;; esac
  fi
  [ "$(cached)" = "$files" ] || fail "$what: $(cached) dragged files in the cache, not $files"
  [ -s "$work/refused.txt" ] && fail "$what: the refusing window received a file"
  capture
  [ "$(print $status_line)" = "$status_before" ] || fail "$what: the status line changed"
  [ "$step" = 2 ] && keep 03-dropped
  step=$((step + 1))
done

# Nothing but the cache was written: the session folder holds only the imported idea.
[ "$(ls "$session")" = "idea.mid" ] || fail "files beside the idea: $(ls "$session")"

# A click on a note still locks it, and drags nothing.
read -r note_x note_y < <("$probe" find "$work/now.ppm" "$(sx 44)" "$(sy 362)" "$(sw 992)" "$(sh 96)" $SOURCE_NOTE 6) ||
  fail "no note to click in the source roll"
xdotool mousemove "$note_x" "$note_y" click 1
until_seen "the clicked note locked" 10 has "$source_roll" "$LOCK" 2 4
[ "$(cached)" = 7 ] || fail "the click dragged a file"
keep 04-locked

# A target that takes the drop and never says it finished, as a busy application may: the drag waits for it in the
# background until its time-out, but the pointer and the keyboard are the editor's again at the release, the
# drag's selection answers only real requests for the drag's own time, and it is given up when the drag ends.
silent_drop() { # from the idea's roll: the locks below leave the proposals pending, which a drag refuses
  local before
  before=$(received silent)
  DRAG_SETTLE=0 drag 500 400 silent no
  for _ in $(seq 20); do
    [ "$(received silent)" = $((before + 1)) ] && return 0
    sleep 0.1
  done
  fail "the target that never finishes did not get the drop"
}
wait_for_timeout() { sleep 3.5; }
silent_drop
[ "$(x_client keyboard)" = free ] || fail "the keyboard stays grabbed after the drop"
x_client selection >"$work/selection.txt"
echo "selection while the drag waits: $(tr '\n' ' ' <"$work/selection.txt")"
[ "$(sed -n 1p "$work/selection.txt")" = owned ] || fail "no selection while the drag waits for its target"
[ "$(sed -n 2p "$work/selection.txt")" = "forged silent" ] || fail "a forged selection request was answered"
[ "$(sed -n 3p "$work/selection.txt")" = "before refused" ] ||
  fail "a request for a time before the drag was not refused"
[ "$(sed -n 4p "$work/selection.txt")" = "now $(tail -n 1 "$work/silent.txt")" ] ||
  fail "a real request during the drag did not get the dropped URI"
wait_for_timeout
[ "$(x_client selection)" = none ] || fail "the drag kept its selection after it ended"

# A click on a note while the drag waits locks it; moving afterwards drags nothing.
silent_drop
capture
locks_before=$(count $source_roll $LOCK 2)
read -r note_x note_y < <("$probe" find "$work/now.ppm" "$(sx 44)" "$(sy 362)" "$(sw 992)" "$(sh 96)" $SOURCE_NOTE 6) ||
  fail "no note to click in the source roll"
xdotool mousemove "$note_x" "$note_y" click 1
until_seen "the note clicked while the drag waits locked" 3 eval '[ "$(count $source_roll $LOCK 2)" -gt "$locks_before" ]'
wait_for_timeout
files_before=$(cached)
glide "$note_x" "$note_y" "$(sx 900)" "$(sy 300)"
sleep 1
[ "$(cached)" = "$files_before" ] || fail "moving after a click dragged a file without a button"
keep 05-locked-while-waiting

# A knob turned while the drag waits stops at its release.
silent_drop
xdotool mousemove "$(sx 540)" "$(sy 220)" mousedown 1
glide "$(sx 540)" "$(sy 220)" "$(sx 540)" "$(sy 160)"
xdotool mouseup 1
sleep 0.5
capture
knob="495 175 90 90"
knob_released=$(print $knob)
wait_for_timeout
glide "$(sx 540)" "$(sy 160)" "$(sx 540)" "$(sy 60)"
glide "$(sx 540)" "$(sy 60)" "$(sx 700)" "$(sy 240)"
sleep 0.5
capture
keep 06-knob-after-release
[ "$(print $knob)" = "$knob_released" ] || fail "the knob followed the pointer after its release"

echo "editor drag passed"
