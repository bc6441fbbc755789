# Start-up shared by the editor's end-to-end scripts: a JACK server on its dummy driver, a virtual display and the
# standalone application, each stopped again on exit. Sourced; the caller sets `work` (a scratch folder) first
# and may add its own steps to `cleanup_more`.
#
#   start_session_jack <name of this run>; start_session_display <width>x<height>; start_app <application> <folder>
#   wait_window <title regex>   sets wid
#   write_idea <path>           the idea both scripts import
#   import_idea [screenshot]    imports it through the file dialog (after the page helpers below)

# shellcheck source=../../display_and_jack.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../display_and_jack.sh"
stop() { stop_processes "$@"; }
cleanup_more() { :; }
cleanup() {
  cleanup_more
  stop "${sender_pid:-}" "${app_pid:-}"
  stop "${xvfb_pid:-}" "${jack_pid:-}"
  rm -rf "$work"
}
trap cleanup EXIT

# start_session_jack KEY: this run's JACK server; a long period keeps a busy machine from skipping cycles, which
# would lose MIDI events.
start_session_jack() {
  export LIBGL_ALWAYS_SOFTWARE=1
  start_jack "$(jack_server_name korvane-ui "$1")" 1024 "$work" || exit 1
}

# start_session_display WIDTHxHEIGHT
start_session_display() {
  start_display "$work" "$1" || exit 1
}

# start_app <application> <folder>: the folder is the application's working folder and its home, where the file
# dialogs open unless the folder's .config/user-dirs.dirs names a music folder.
start_app() {
  (cd "$2" && HOME="$2" XDG_CONFIG_HOME="$2/.config" exec "$1") >"$work/app.log" 2>&1 &
  app_pid=$!
}

wait_window() {
  local _
  wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$wid" ] && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the application exited at start"
    sleep 0.1
  done
  fail "no window named $1"
}

write_idea() { # 16 one-beat notes at 120 BPM, format 0
  local notes="" pitch hex
  for pitch in 48 50 52 53 55 57 59 60 62 64 65 67 69 71 72 74; do
    hex=$(printf '\\x%02x' "$pitch")
    notes+="\\x00\\x90${hex}\\x64\\x83\\x60\\x80${hex}\\x40"
  done
  printf '%b' "MThd\\x00\\x00\\x00\\x06\\x00\\x00\\x00\\x01\\x01\\xe0MTrk\\x00\\x00\\x00\\x9b\\x00\\xff\\x51\\x03\\x07\\xa1\\x20${notes}\\x00\\xff\\x2f\\x00" >"$1"
}

# Looking at the editor's page. The caller sets `out` (screenshots), `probe` (screen_probe) and `wid`.
fail() {
  echo "FAILED: $*" >&2
  [ -f "$work/now.ppm" ] && convert "$work/now.ppm" "$out/failure.png" && echo "screen at the failure: $out/failure.png" >&2
  echo "--- application log" >&2
  tail -n 40 "$work/app.log" >&2
  echo "--- JACK server log" >&2
  tail -n 20 "$work/jackd.log" >&2
  exit 1
}

read_geometry() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
}
# Design units (1080 x 780) to screen pixels.
sx() { echo $((WX + $1 * WW / 1080)); }
sy() { echo $((WY + $1 * WH / 780)); }
sw() { echo $(($1 * WW / 1080)); }
sh() { echo $(($1 * WH / 780)); }

capture() { import -window root -depth 8 "$work/now.ppm"; }
keep() { convert "$work/now.ppm" "$out/$1.png"; echo "screenshot $out/$1.png"; }
# count <design x y w h> <r g b> <tolerance>: pixels of that colour in the rectangle of the last capture
count() {
  "$probe" count "$work/now.ppm" "$(sx "$1")" "$(sy "$2")" "$(sw "$3")" "$(sh "$4")" "$5" "$6" "$7" "$8"
}
print() { "$probe" print "$work/now.ppm" "$(sx "$1")" "$(sy "$2")" "$(sw "$3")" "$(sh "$4")"; }
area() { echo $(($(sw "$3") * $(sh "$4"))); }
click() {
  xdotool mousemove "$(sx "$1")" "$(sy "$2")"
  sleep 0.05
  xdotool click "${3:-1}"
}
# until_seen <description> <timeout in seconds> <condition...>: capture until the condition holds
until_seen() {
  local what=$1 seconds=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  while true; do
    kill -0 "$app_pid" 2>/dev/null || fail "the application exited while waiting for: $what"
    capture
    if "$@"; then return 0; fi
    [ "$SECONDS" -ge "$deadline" ] && fail "$what"
    sleep 0.2
  done
}


# import_idea [screenshot name]: IMPORTAR .MID, then pick the file starting with "i" in the framework's own dialog,
# which opens in the application's home.
import_idea() {
  local dialog="" _
  click 100 126
  for _ in $(seq 100); do
    dialog=$(xdotool search --name '^Importar MIDI \(\.mid\)$' 2>/dev/null | head -n 1 || true)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "the import dialog did not open"
  sleep 0.5
  if [ -n "${1:-}" ]; then capture; keep "$1"; fi
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  xdotool windowfocus "$dialog" 2>/dev/null || true
  sleep 0.2
  xdotool key i
  sleep 0.2
  xdotool key Return
}
