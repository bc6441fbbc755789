#!/usr/bin/env bash
# The framework's own import dialog, the one used where no desktop portal runs, under a virtual display: it opens
# over the editor, in the user's music folder, lists only .mid files (besides folders), and Return on a folder
# enters it. Two presses of Return import the idea two folders down; a listed text file, or a dialog opened in
# another folder, would import something else or nothing.
#
#   editor_import_dialog.sh <application> <screen_probe> <output folder>
#
# shellcheck disable=SC2046,SC2086
set -euo pipefail
app=$1
# shellcheck disable=SC2034 # read by the page helpers
probe=$2
out=$3

for tool in jackd jack_lsp Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
session="$work/session" # the application's home
mkdir -p "$session/Música/Bocetos" "$session/.config"
# shellcheck disable=SC2016 # $HOME is for the reader of the file
printf 'XDG_MUSIC_DIR="$HOME/Música"\n' >"$session/.config/user-dirs.dirs"
# shellcheck source=session_start.sh
source "$(dirname "$0")/session_start.sh"
start_session_jack "$out"
start_session_display 1280x1024

write_idea "$session/Música/Bocetos/idea.mid"
# Listed, they would come first: sorted by name after the folders.
printf 'notas\n' >"$session/Música/Bocetos/apuntes.txt"
printf 'notas\n' >"$session/Música/Bocetos/Idea.wav"

# No session bus, so no portal: the dialog is the framework's own.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
start_app "$app" "$session"
wait_window '^Korvane Assistant$'
read_geometry

source_roll="44 362 992 96"
SOURCE_NOTE="94 122 144"
imported() { [ "$(count $source_roll $SOURCE_NOTE 2)" -ge 20 ]; }

click 100 126
dialog=""
for _ in $(seq 100); do
  dialog=$(xdotool search --name '^Importar MIDI \(\.mid\)$' 2>/dev/null | head -n 1 || true)
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || fail "the import dialog did not open"
sleep 0.5
capture
keep 01-import-dialog

# Over the middle of the editor.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
dx=$((X + WIDTH / 2 - (WX + WW / 2)))
dy=$((Y + HEIGHT / 2 - (WY + WH / 2)))
if [ "${dx#-}" -gt 2 ] || [ "${dy#-}" -gt 2 ]; then
  fail "the dialog (${WIDTH}x$HEIGHT at $X,$Y) is not centred over the editor (${WW}x$WH at $WX,$WY)"
fi

# The music folder's only entry is the folder Bocetos: Return enters it, where the idea is the only file listed.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
xdotool windowfocus "$dialog" 2>/dev/null || true
sleep 0.2
xdotool key Return
sleep 0.5
capture
keep 02-folder-entered
xdotool search --name '^Importar MIDI \(\.mid\)$' >/dev/null 2>&1 || fail "Return on a folder closed the dialog"
xdotool key Return
until_seen "the idea imported" 20 imported
keep 03-imported
xdotool search --name '^Importar MIDI \(\.mid\)$' >/dev/null 2>&1 && fail "the dialog stayed open"

# A deep music folder: one of about 1000 bytes holding a file whose name is too long for the dialog's paths, where
# it lists and imports the idea beside it; one of 1023 bytes or more, which the dialog refuses, where it opens at
# home instead of not at all.
stop "${app_pid:-}"
deep="$session/Hondo"
for _ in $(seq 8); do deep+="/$(printf 'p%.0s' $(seq 120))"; done
deeper="$deep/$(printf 'q%.0s' $(seq 60))"
mkdir -p "$deeper"
write_idea "$deep/idea.mid"
write_idea "$deep/$(printf 'n%.0s' $(seq 200)).mid"
write_idea "$session/idea.mid"
for music in "$deep" "$deeper"; do
  printf 'XDG_MUSIC_DIR="%s"\n' "$music" >"$session/.config/user-dirs.dirs"
  start_app "$app" "$session"
  wait_window '^Korvane Assistant$'
  read_geometry
  click 100 126
  dialog=""
  for _ in $(seq 50); do
    kill -0 "$app_pid" 2>/dev/null || fail "the application exited when the dialog opened in a folder of ${#music} bytes"
    dialog=$(xdotool search --name '^Importar MIDI \(\.mid\)$' 2>/dev/null | head -n 1 || true)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no import dialog with a music folder of ${#music} bytes"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  xdotool windowfocus "$dialog" 2>/dev/null || true
  sleep 0.2
  # The idea is the folder's first entry (the long name sorts after it); at home, "i" selects it.
  [ "$music" = "$deeper" ] && xdotool key i && sleep 0.2
  xdotool key Return
  until_seen "the idea imported from a music folder of ${#music} bytes" 20 imported
  stop "${app_pid:-}"
done

echo "import dialog passed"
