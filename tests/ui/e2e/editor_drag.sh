#!/usr/bin/env bash
# Dragging the phrase out of the standalone application onto other windows, with real pointer events under a
# virtual display: two GTK drop targets stand in for a DAW's timeline, one accepting files (text/uri-list) and one
# that does not. The idea is imported through the file dialog; what a target receives is compared byte for byte
# with what `korvane generate` writes for the same idea. Screenshots stay in the output folder.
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
cleanup_more() { stop "${accept_pid:-}" "${refuse_pid:-}"; }
start_session_jack "$out-drag"
start_session_display 1600x1000

write_idea "$session/idea.mid"
"$korvane" generate "$session/idea.mid" -o "$work/expected" >"$work/generate.log" ||
  { cat "$work/generate.log" >&2; exit 1; }
# Dragged files go to a cache of this run's own.
export XDG_CACHE_HOME="$work/cache"
cache="$XDG_CACHE_HOME/korvane-assistant/drag"
start_app "$app" "$session"
wait_window '^Korvane Assistant$'
read_geometry
echo "window $wid at $WX,$WY, ${WW}x$WH"

# The targets, right of the editor.
target="$(dirname "$0")/drop_target.py"
: >"$work/accepted.txt"
: >"$work/refused.txt"
/usr/bin/python3 "$target" "Destino acepta" "$work/accepted.txt" >"$work/accept.log" 2>&1 &
accept_pid=$!
/usr/bin/python3 "$target" "Destino rechaza" "$work/refused.txt" --refuse >"$work/refuse.log" 2>&1 &
refuse_pid=$!
for name in "Destino acepta" "Destino rechaza"; do
  for _ in $(seq 100); do xdotool search --name "^$name\$" >/dev/null 2>&1 && break; sleep 0.1; done
done
accept_wid=$(xdotool search --name '^Destino acepta$' | head -n 1)
refuse_wid=$(xdotool search --name '^Destino rechaza$' | head -n 1)
[ -n "$accept_wid" ] && [ -n "$refuse_wid" ] || fail "the drop targets did not open"
xdotool windowmove "$accept_wid" 1290 60
xdotool windowmove "$refuse_wid" 1290 400
sleep 0.3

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
  accept) glide "$x" "$y" 1440 160 ;;
  refuse) glide "$x" "$y" 1440 500 ;;
  outside) glide "$x" "$y" 1440 900 ;;
  "accept>outside") glide "$x" "$y" 1440 160 && sleep 0.3 && glide 1440 160 1440 900 ;;
  esac
  sleep 0.5
  if [ -n "${5:-}" ]; then capture; keep "$5"; fi
  [ "$4" = yes ] && xdotool key Escape && sleep 0.3
  xdotool mouseup 1
  sleep 1
}
cached() { find "$cache" -name '*.mid' 2>/dev/null | wc -l; }
received() { wc -l <"$work/accepted.txt"; }

# what | from | to | escape | URIs the accepting target holds after | expected file, dropped file's name | dragged
# files in the cache
cases=(
  "drag from the result roll|500 540|accept|no|1|2-alternativa.mid korvane-2-alternativa-120bpm.mid|1"
  "drag from the source roll|500 400|accept|no|2|original.mid korvane-idea-120bpm.mid|2"
  "drag cancelled by leaving the window|500 540|outside|no|2||3"
  "drag over the target and away from it|500 540|accept>outside|no|2||4"
  "drag cancelled with Escape over the target|500 540|accept|yes|2||5"
  "drop on a window that does not accept files|500 540|refuse|no|2||6"
)
step=2
for entry in "${cases[@]}"; do
  IFS='|' read -r what from to escape uris expected files <<<"$entry"
  echo "case: $what"
  shot=""
  [ "$step" = 2 ] && shot=02-drag-over-target
  drag $from "$to" "$escape" "$shot"
  kill -0 "$app_pid" 2>/dev/null || fail "$what: the application exited"
  [ "$(received)" = "$uris" ] || fail "$what: the target holds $(received) URIs, not $uris"
  if [ -n "$expected" ]; then
    uri=$(tail -n 1 "$work/accepted.txt")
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
[ "$(cached)" = 6 ] || fail "the click dragged a file"
keep 04-locked

echo "editor drag passed"
