#!/usr/bin/env bash
# A musician's session with the standalone application, driven with real pointer and key events under a virtual
# display, with a JACK server on its dummy driver: record an idea played over JACK MIDI, generate, switch tabs,
# switch MIDI out and following the DAW on, lock a note, turn a knob, resize the window, import a file and export
# the original through a desktop portal's file dialogs, in folders and under names that are not ASCII. Nothing
# listens to the plugin's outputs here, so every step is checked on screen: button faces, note colours in the
# rolls and the colour and content of the status line. Screenshots of every step stay in the output folder.
#
#   editor_session.sh <application> <jack_idea_sender> <screen_probe> <output folder> <korvane>
#
# Regions and colours are passed around as word lists ("x y w h", "r g b") and split on purpose.
# shellcheck disable=SC2046,SC2086
set -euo pipefail
app=$1
sender=$2
probe=$3
out=$4
korvane=$5

for tool in jackd jack_lsp jack_connect Xvfb xdotool import convert dbus-daemon /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
session="$work/session" # the application's home; the desktop names its music folder "Música"
music="$session/Música"
mkdir -p "$music" "$session/.config"
# As xdg-user-dirs writes it on a Spanish desktop.
# shellcheck disable=SC2016 # $HOME is for the reader of the file
printf 'XDG_DESKTOP_DIR="$HOME/Escritorio"\nXDG_MUSIC_DIR="$HOME/Música"\n' >"$session/.config/user-dirs.dirs"
# shellcheck source=session_start.sh
source "$(dirname "$0")/session_start.sh"
start_session_jack "$out"
start_session_display 1280x1024
cleanup_more() {
  stop "${portal_pid:-}" "${bus_pid:-}"
  cp "$work/portal.log" "$out/portal.log" 2>/dev/null || true
}

idea="$music/旋律.mid"
write_idea "$idea"

# Both dialogs come from a desktop portal on the session bus, running before the editor opens, as on a desktop.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork >"$work/bus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 50); do [ -S "$work/bus" ] && break; sleep 0.1; done
# Debian's own interpreter, where python3-gi is installed (a python3 earlier on PATH may lack it).
/usr/bin/python3 "$(dirname "$0")/file_portal.py" "$work/portal.log" "$work/answers" >"$work/portal-out.log" 2>&1 &
portal_pid=$!
for _ in $(seq 100); do grep -q "portal ready" "$work/portal-out.log" 2>/dev/null && break; sleep 0.1; done
grep -q "portal ready" "$work/portal-out.log" || fail "the desktop portal did not start: $(cat "$work/portal-out.log")"
start_app "$app" "$session"

wait_window '^Korvane Assistant$'

read_geometry
echo "window $wid at $WX,$WY, ${WW}x$WH"

ACTIVE_FACE="38 70 79"
FACE="31 40 49"
ACCENT="138 218 237"
LOCK="181 231 142"
SOURCE_NOTE="94 122 144"
MUTED="154 166 176"
BACKGROUND="11 17 24"

# Regions in design units: a strip of a button's face left of its centred label, the insides of the rolls.
record_strip="196 116 20 20"
tab_strip() { echo "$((35 + 255 * $1 + 6)) 616 22 20"; }
source_roll="44 362 992 96"
result_roll="44 497 992 96"
status_line="35 707 1010 25"

face_is() { # face_is <strip...> <colour...>: most of the strip has that face
  local n
  n=$(count "$1" "$2" "$3" "$4" "$5" "$6" "$7" 3)
  [ "$n" -ge $(($(area "$1" "$2" "$3" "$4") * 8 / 10)) ]
}
has() { [ "$(count $1 $2 "$3")" -ge "$4" ]; } # has <region> <colour> <tolerance> <at least>
lacks() { [ "$(count $1 $2 "$3")" -eq 0 ]; }
# status_is lock|muted: the status line's text is green (settings pending) or grey
status_is() {
  local green grey
    green=$("$probe" text "$work/now.ppm" $(sx 35) $(sy 707) $(sw 1010) $(sh 25) $LOCK $BACKGROUND)
    grey=$("$probe" text "$work/now.ppm" $(sx 35) $(sy 707) $(sw 1010) $(sh 25) $MUTED $BACKGROUND)
  if [ "$1" = lock ]; then
    [ "$green" -ge 30 ] && [ "$grey" -le $((green / 5)) ]
  else
    [ "$grey" -ge 30 ] && [ "$green" -le $((grey / 5)) ]
  fi
}

# 1. The editor opens on the original tab with empty rolls.
until_seen "the original tab active" 20 face_is $(tab_strip 0) $ACTIVE_FACE
lacks "$source_roll" "$SOURCE_NOTE" 2 || fail "notes in the source roll before anything was played"
keep 01-open

# 2. Recording on: the record button lights up.
click 265 126
until_seen "the record button active" 10 face_is $record_strip $ACTIVE_FACE
keep 02-recording

# 3. Play an idea over JACK MIDI.
"$sender" korvane-keys 300 60 62 64 65 67 65 64 62 >"$work/sender.log" 2>&1 &
sender_pid=$!
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q '^korvane-keys:out$' && break; sleep 0.1; done
jack_connect korvane-keys:out "Korvane Assistant:events-in"
wait "$sender_pid" || fail "the MIDI sender: $(cat "$work/sender.log")"
sender_pid=""

# 4. Recording off: the idea lands in the source roll, its copy in the result roll, settings pending (green).
click 265 126
recorded() {
  face_is $record_strip $FACE && has "$source_roll" "$SOURCE_NOTE" 2 20 && has "$result_roll" "$ACCENT" 2 20 &&
    status_is lock
}
until_seen "the recorded idea in both rolls" 20 recorded
keep 03-recorded
recorded_status=$(print $status_line)

# 5. Generate: the status line changes to the ready message, no longer pending.
click 940 126
generated() {
  [ "$(print $status_line)" != "$recorded_status" ] && status_is muted && has "$result_roll" "$ACCENT" 2 20
}
until_seen "the proposals ready" 20 generated
keep 04-generated
original_result=$(print $result_roll)

# 6. Second tab: its face lights up, the first goes back, and the proposal replaces the original in the
# result roll, in the accent colour (played off the beat grid, the idea always moves when it is tightened).
click 420 626
second_tab() {
  face_is $(tab_strip 1) $ACTIVE_FACE && face_is $(tab_strip 0) $FACE && has "$result_roll" "$ACCENT" 2 20 &&
    [ "$(print $result_roll)" != "$original_result" ] && status_is muted
}
until_seen "the first proposal shown" 10 second_tab
keep 05-proposal

# 6a. A knob reset to the value it has already (CONSERVAR IDEA at its default) changes no setting: after a few
# polls the status line still shows the ready message, not the pending hint.
click 960 200 2
sleep 1
capture
keep 05a-reset
status_is muted || fail "a knob reset at its default shows the proposals pending"

# 6b. The header switches: "SALIDA MIDI" and "SEGUIR DAW" light up when clicked, like every switch of the page,
# and nothing else on the page changes. The window as it is now, at its opening size, is the README's picture.
midi_out_strip="741 37 16 20"
follow_strip="901 37 16 20"
{ face_is $midi_out_strip $FACE && face_is $follow_strip $FACE; } || fail "a header switch is on before it was clicked"
before_switches=$(print 35 110 1010 622)
click 810 47
until_seen "SALIDA MIDI on" 10 face_is $midi_out_strip $ACTIVE_FACE
click 970 47
switches_on() {
  face_is $midi_out_strip $ACTIVE_FACE && face_is $follow_strip $ACTIVE_FACE &&
    [ "$(print 35 110 1010 622)" = "$before_switches" ]
}
until_seen "SEGUIR DAW on, the rest of the page unchanged" 10 switches_on
keep 05-switches
convert "$work/now.ppm" -crop "${WW}x$WH+$WX+$WY" +repage "$out/editor.png"
echo "the editor's picture $out/editor.png (${WW}x$WH)"

# 7. Lock a note by clicking it: it turns green and the pending hint appears in green.
read -r note_x note_y < <("$probe" find "$work/now.ppm" "$(sx 44)" "$(sy 362)" "$(sw 992)" "$(sh 96)" $SOURCE_NOTE 6) ||
  fail "no note to click in the source roll"
xdotool mousemove "$note_x" "$note_y" click 1
locked() { has "$source_roll" "$LOCK" 2 4 && status_is lock; }
until_seen "the clicked note locked" 10 locked
keep 06-locked

# 8. Turn the swing knob by dragging it up 90 design units: from 0 to half its range, the arc reaching the top.
swing_left="494 205 12 30"      # the ring's left side, where every value arc starts
swing_upper_right="556 170 30 30" # reached only past three quarters of the range
lacks "$swing_left" "$ACCENT" 30 || fail "the swing knob shows a value before the drag"
xdotool mousemove "$(sx 540)" "$(sy 220)" mousedown 1
for y in 205 190 175 160 145 130; do
  sleep 0.05
  xdotool mousemove "$(sx 540)" "$(sy "$y")"
done
sleep 0.05
xdotool mouseup 1
turned() { has "$swing_left" "$ACCENT" 30 10 && lacks "$swing_upper_right" "$ACCENT" 30; }
until_seen "the swing knob at half way" 10 turned
keep 07-knob

# 9. Resize to the design size: the page follows, drawn 1:1.
xdotool windowsize "$wid" 1080 780
for _ in $(seq 50); do
  read_geometry
  [ "$WW" = 1080 ] && [ "$WH" = 780 ] && break
  sleep 0.1
done
if [ "$WW" != 1080 ] || [ "$WH" != 780 ]; then fail "the window stayed ${WW}x$WH"; fi
resized() {
  face_is $(tab_strip 1) $ACTIVE_FACE && face_is 1060 760 15 15 $BACKGROUND && has "$source_roll" "$LOCK" 2 4 &&
    has "$result_roll" "$ACCENT" 2 20
}
until_seen "the page drawn at the new size" 10 resized
keep 08-resized

# 9b. The smallest window: the whole page still fits, the switches in their places.
xdotool windowsize "$wid" 720 520
for _ in $(seq 50); do
  read_geometry
  [ "$WW" = 720 ] && [ "$WH" = 520 ] && break
  sleep 0.1
done
if [ "$WW" != 720 ] || [ "$WH" != 520 ]; then fail "the window stayed ${WW}x$WH"; fi
smallest() {
  face_is $midi_out_strip $ACTIVE_FACE && face_is $follow_strip $ACTIVE_FACE && face_is $(tab_strip 1) $ACTIVE_FACE &&
    has "$source_roll" "$LOCK" 2 4
}
until_seen "the page drawn at the smallest size" 10 smallest
keep 08-smallest
convert "$work/now.ppm" -crop "${WW}x$WH+$WX+$WY" +repage "$out/editor-smallest.png"
xdotool windowsize "$wid" 1080 780
for _ in $(seq 50); do
  read_geometry
  [ "$WW" = 1080 ] && break
  sleep 0.1
done

# The portal's dialogs. request <n>: line n of the portal's log ("method|title|folder|name"), once it is there.
request() {
  local _
  for _ in $(seq 100); do
    [ "$(wc -l <"$work/portal.log" 2>/dev/null || echo 0)" -ge "$1" ] && break
    sleep 0.1
  done
  sed -n "${1}p" "$work/portal.log"
}
# portal_dialog <title regex> <requests so far> [name]: waits for the chooser of that request and gives it the
# keyboard; with "name", by a click into the save chooser's name field at its top.
portal_dialog() {
  local window="" _
  for _ in $(seq 100); do
    [ "$(wc -l <"$work/portal.log" 2>/dev/null || echo 0)" -ge "$2" ] &&
      window=$(xdotool search --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "dialog $2 ($1) did not open"
  sleep 0.5
  # No window manager gives the dialog the keyboard.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  if [ "${3:-}" = name ]; then xdotool mousemove $((X + WIDTH / 2)) $((Y + 25)) click 1; fi
  sleep 0.3
}
alive() { kill -0 "$app_pid" 2>/dev/null || fail "the application exited: $1"; }

# 10. Import through the portal's dialog, which opens in the music folder: type the file's name, in Chinese
# characters, and confirm. The locks are cleared and the new idea replaces the recorded one.
before_import=$(print $source_roll)
tempo_label="230 304 130 24"
before_tempo=$(print $tempo_label)
click 100 126
portal_dialog '^Importar MIDI \(\.mid\)$' 1
[ "$(request 1)" = "OpenFile|Importar MIDI (.mid)|$music/|" ] ||
  fail "the import dialog was asked for with $(request 1), not in the music folder"
capture
keep 09-import-dialog
xdotool key ctrl+l
sleep 0.2
xdotool type --delay 60 "$(basename "$idea")"
sleep 0.3
capture
keep 09-import-name-typed
xdotool key Return
imported() {
  [ "$(print $source_roll)" != "$before_import" ] && lacks "$source_roll" "$LOCK" 2 &&
    has "$source_roll" "$SOURCE_NOTE" 2 20 && [ "$(print $tempo_label)" != "$before_tempo" ]
}
# Without a window manager the closed dialog's pixels stay on the screen until the editor has drawn itself again.
for _ in $(seq 100); do [ -z "$(xdotool search --name '^Importar MIDI \(\.mid\)$' 2>/dev/null)" ] && break; sleep 0.1; done
sleep 1
until_seen "the imported file in the source roll" 20 imported
keep 10-imported
imported_roll=$(print $source_roll)

# 11. Export the original through the portal's save dialog, which now opens in the folder of the imported file:
# the name typed without ".mid" comes back in the dialog completed, and confirming it writes the file, byte for
# byte what the command-line tool writes.
click 150 626
until_seen "the original tab active again" 10 face_is $(tab_strip 0) $ACTIVE_FACE
click 700 670
portal_dialog '^Exportar MIDI \(\.mid\)$' 2 name
[ "$(request 2)" = "SaveFile|Exportar MIDI (.mid)|$music/|" ] ||
  fail "the save dialog was asked for with $(request 2), not in the folder of the imported file"
capture
keep 11-save-dialog
xdotool type --delay 60 exportación
sleep 0.2
capture
keep 12-save-name-typed
xdotool key Return
portal_dialog '^Exportar MIDI \(\.mid\)$' 3 name
[ "$(request 3)" = "SaveFile|Exportar MIDI (.mid)|$music/|exportación.mid" ] ||
  fail "the save dialog came back with $(request 3) instead of the completed name"
[ "$(ls -A "$music" | wc -l)" = 1 ] || fail "a file was written before the name was confirmed: $(ls "$music")"
capture
keep 13-save-dialog-completed
before_export=$(print $status_line)
xdotool key Return
for _ in $(seq 100); do [ -s "$music/exportación.mid" ] && break; sleep 0.1; done
[ -s "$music/exportación.mid" ] || fail "the export was not written; the folder holds: $(ls -A "$music")"
"$korvane" generate "$idea" -o "$work/cli" >"$work/cli.log" 2>&1 || fail "korvane: $(cat "$work/cli.log")"
cmp "$music/exportación.mid" "$work/cli/original.mid" || fail "the export differs from what korvane writes"
[ "$(ls -A "$music" | wc -l)" = 2 ] || fail "other files were written: $(ls -A "$music")"
export_reported() { [ "$(print $status_line)" != "$before_export" ]; }
until_seen "the export reported on the status line" 10 export_reported

# 12. Answers that no chooser on this machine gives. Another machine's file is refused with the dialog's
# sentence and nothing is imported; a name that is not UTF-8 and lacks ".mid" brings the dialog back without
# the name proposed, since the bus would abort the process on it.
before_refusal=$(print $status_line)
printf '%s\n' "sftp://estudio/home/u/idea.mid" >"$work/answers"
click 100 126
[ "$(request 4)" = "OpenFile|Importar MIDI (.mid)|$music/|" ] || fail "no fourth request: $(request 4)"
refused() { [ "$(print $status_line)" != "$before_refusal" ] && [ "$(print $source_roll)" = "$imported_roll" ]; }
until_seen "the remote file refused on the status line" 10 refused
keep 14-remote-refused
printf '%s\n%s\n' "file://$(printf '%s' "$music" | sed 's/Música/M%C3%BAsica/')/%FF" - >"$work/answers"
click 700 670
request 6 >/dev/null
[ "$(request 6)" = "SaveFile|Exportar MIDI (.mid)|$music/|" ] || fail "the sixth request was $(request 6)"
sleep 0.5
alive "after a name that is not UTF-8"
[ "$(ls -A "$music" | wc -l)" = 2 ] || fail "a file was written: $(ls -A "$music")"

echo "editor session passed"
