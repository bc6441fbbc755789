#!/usr/bin/env bash
# Opens the Windows bundle's editor under Wine on a virtual display and keeps a screenshot of it:
#   editor_screenshot.sh BUILD_DIR        (writes BUILD_DIR/editor-windows.png)
# Wine draws an OpenGL child window into an X window of its own, off screen, so that window is the one captured.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine_env.sh"
build=$(realpath "$1")
wine_setup "$build"
# A Wine server left by the headless runs keeps a desktop without a display, where no window can open: end it, so
# that the editor's run starts one on the virtual display.
wineserver -k 2>/dev/null || true
timeout 60 wineserver -w 2>/dev/null || true
bundle="Z:$build/bin/KorvaneAssistant.vst3/Contents/x86_64-win/KorvaneAssistant.vst3"
shot="$build/editor-windows.png"
rm -f "$shot"

xvfb-run -a -s "-screen 0 1280x800x24" bash -s "$WINE" "$build/tests/windows/editor_window.exe" "$bundle" "$shot" \
  <<'INNER'
set -euo pipefail
wine=$1 program=$2 bundle=$3 shot=$4
export LIBGL_ALWAYS_SOFTWARE=1
timeout 120 "$wine" "$program" "$bundle" 25 >"$shot.log" 2>&1 &
runner=$!
for _ in $(seq 1 40); do
  sleep 1
  # The editor's size, 900x650, at the origin of its parent: Wine's off-screen window for the editor's drawing.
  for window in $(xwininfo -root -tree | awk '/ 900x650\+0\+0 /{print $1}'); do
    import -window "$window" "$shot.tmp.png" 2>/dev/null || continue
    spread=$(convert "$shot.tmp.png" -format '%[fx:standard_deviation]' info:)
    if awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }'; then
      mv "$shot.tmp.png" "$shot"
      break 2
    fi
  done
done
kill "$runner" 2>/dev/null || true
wait "$runner" || true
rm -f "$shot.tmp.png"
INNER

if [[ ! -s "$shot" ]]; then
  echo "FAIL editor screenshot under Wine; the editor window's output:" >&2
  cat "$shot.log" >&2 || true
  exit 1
fi
echo "ok   editor under Wine: $shot"
