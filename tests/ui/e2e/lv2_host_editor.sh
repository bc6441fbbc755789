#!/usr/bin/env bash
# The LV2 editor opened by a real LV2 host: jalv.gtk3 (Debian's jalv) loads the build tree's bundle on a JACK
# server on its dummy driver under a virtual display, and shows the plugin's own editor only when the binary the
# manifest names for it holds one; otherwise it falls back to generic sliders. Checked on screen: the page is
# drawn inside the host's window and answers clicks, and ESCUCHAR starts the phrase again after the plugin stopped
# it itself, though the host still holds "play" on: an LV2 host cannot be told of a control the plugin changes.
# Screenshots stay in the output folder.
#
#   lv2_host_editor.sh <LV2 bundle> <screen_probe> <output folder>
#
# shellcheck disable=SC2046,SC2086
set -euo pipefail
bundle=$1
probe=$2
out=$3

for tool in jackd jack_lsp Xvfb xdotool import convert jalv.gtk3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
# shellcheck source=session_start.sh
source "$(dirname "$0")/session_start.sh"
start_session_jack "$out"
start_session_display 1280x1024

# Only this bundle, and a fresh home: no presets, states or plugins of the machine's user.
mkdir -p "$work/plugins" "$work/home"
write_idea "$work/home/idea.mid"
ln -s "$(cd "$(dirname "$bundle")" && pwd)/$(basename "$bundle")" "$work/plugins/"
HOME="$work/home" LV2_PATH="$work/plugins" jalv.gtk3 urn:korvane:assistant >"$work/app.log" 2>&1 &
app_pid=$!

# The host's window carries the plugin's name; the editor is an X window of the framework's class inside it.
wait_window '^Korvane Assistant$'
host_wid=$wid
editor=""
for _ in $(seq 300); do
  editor=$(xdotool search --class '^Korvane-Korvane Assistant$' 2>/dev/null | head -n 1 || true)
  [ -n "$editor" ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  # The host says so when it cannot load the editor, and shows its generic controls instead.
  grep -q 'suil error' "$work/app.log" && break
  sleep 0.1
done
if [ -z "$editor" ]; then
  sleep 1
  capture
  fail "the host shows no editor of the plugin"
fi
wid=$editor
read_geometry
echo "editor $wid at $WX,$WY, ${WW}x$WH inside the host's window $host_wid"

ACTIVE_FACE="38 70 79"
FACE="31 40 49"
BACKGROUND="11 17 24"
ACCENT="138 218 237"

record_strip="196 116 20 20"
play_strip="41 666 20 20"
source_roll="44 362 992 96"
result_roll="44 497 992 96"
SOURCE_NOTE="94 122 144"
tab_strip() { echo "$((35 + 255 * $1 + 6)) 616 22 20"; }
margins="0 0 1080 30"     # above the title: nothing but the page's background
swing_ring="494 205 12 30" # the swing knob's ring, empty at 0 %
correct_ring="74 205 12 30"  # the first knob's ring, full at 100 %
face_is() { # face_is <strip...> <colour...>: most of the strip has that face
  [ "$(count "$1" "$2" "$3" "$4" "$5" "$6" "$7" 3)" -ge $(($(area "$1" "$2" "$3" "$4") * 8 / 10)) ]
}
has() { [ "$(count $1 $2 "$3")" -ge "$4" ]; } # has <region> <colour> <tolerance> <at least>
lacks() { [ "$(count $1 $2 "$3")" -eq 0 ]; }
# The phrase plays when the result roll's playhead moves between two looks: the button alone shows the editor's
# own click until the plugin's state differs from what it showed before.
moving() {
  local before
  before=$(print $result_roll)
  sleep 0.5
  capture
  [ "$(print $result_roll)" != "$before" ]
}
playing() { face_is $play_strip $ACTIVE_FACE && moving; }
stopped() { face_is $play_strip $FACE && ! moving; }

# 1. The page, not generic controls: its background, the original tab active, the knobs at their defaults.
page() {
  face_is $margins $BACKGROUND && face_is $(tab_strip 0) $ACTIVE_FACE && face_is $(tab_strip 1) $FACE &&
    face_is $record_strip $FACE && has "$correct_ring" "$ACCENT" 30 10 && lacks "$swing_ring" "$ACCENT" 30
}
until_seen "the editor's page drawn" 20 page
keep 01-open

# 2. Recording on and off again: the button lights up and goes back.
click 265 126
until_seen "the record button active" 10 face_is $record_strip $ACTIVE_FACE
keep 02-recording
click 265 126
until_seen "the record button off again" 10 face_is $record_strip $FACE

# 3. An idea through IMPORTAR, played: ESCUCHAR lights up.
import_idea
until_seen "the imported idea in the source roll" 20 has "$source_roll" "$SOURCE_NOTE" 2 20
click 107 677
until_seen "the phrase playing" 10 playing
keep 03-playing

# 4. INICIO stops the phrase in the plugin; the host's "play" stays on. ESCUCHAR must start it again at once.
click 240 677
until_seen "the phrase stopped after INICIO" 10 stopped
click 107 677
until_seen "the phrase playing again after one click" 10 playing
keep 04-playing-again

echo "LV2 editor in jalv passed"
