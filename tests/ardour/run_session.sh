#!/usr/bin/env bash
# A musician's session in Ardour with Korvane Assistant, from a new session to a reopened project:
#   run_session.sh vst3|lv2 BUNDLE RENDER_CHECK WORK_DIR DIRTY_PROBE
# 1. create: a MIDI track played by the plugin; its parameters reachable; a clip rendered through it, and
#    rendered again with "Silenciar" on (checked by RENDER_CHECK); saved.
# 2. the idea (a .mid file) is handed to the plugin through its "source" state in the saved session; reopened,
#    the plugin imports it; the musician sets key, scale, every setting and a program; saved.
# 3. locks are added to the saved state; reopened, the plugin rebuilds its proposals; saved.
# 4. reopened in yet another process and saved again: everything from step 3 comes back unchanged.
# 5. a crafted saved "export" (an existing file, a new path) is ignored when the session is reopened.
# 6. LV2: the clip recorded through "Grabar MIDI" replaces the idea, and the plugin itself marks the session
#    modified (DIRTY_PROBE, preloaded, logs who marks it). A VST3 plugin can only do so from its editor.
# Every Ardour run is bounded by `timeout`; its own output goes to WORK_DIR/<n>-<step>.log.
set -euo pipefail

format=$1
bundle=$2
render_check=$3
work=$4
dirty_probe=$5
here=$(cd "$(dirname "$0")" && pwd)
state=(python3 "$here/session_state.py")

rm -rf "$work"
mkdir -p "$work/home" "$work/plugins"
work=$(cd "$work" && pwd)
# A fresh home: no preferences, plugin caches or plugins of the machine's user.
export HOME="$work/home"
# session.lua checks the plugin against the parameter table that every host-facing test uses.
export KORVANE_PARAMETER_TABLE="$here/../parameters.tsv"
ln -s "$(cd "$(dirname "$bundle")" && pwd)/$(basename "$bundle")" "$work/plugins/"
case "$format" in
  vst3)
    export VST3_PATH="$work/plugins"
    # ardour7-lua only reads the scanner's cache; a stale cache entry crashes it.
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 5 60 /usr/lib/ardour7/ardour-vst3-scanner -q -f \
      "$work/plugins/$(basename "$bundle")" > "$work/scan.log" 2>&1 ||
      { cat "$work/scan.log"; echo "FAIL the VST3 scanner did not index $bundle"; exit 1; }
    ;;
  lv2)
    export LV2_PATH="$work/plugins"
    ;;
  *)
    echo "unknown plugin format $format" >&2
    exit 2
    ;;
esac

session="$work/session"
failed=0
steps=0
# An Ardour step whose checks fail still saves, so that the checks of what it saved also run.
step() {
  local name=$1
  shift
  steps=$((steps + 1))
  local log="$work/$steps-$name.log"
  echo "--- $name"
  local status=0
  timeout -k 10 90 ardour7-lua "$here/session.lua" "$name" "$session" "$format" "$@" > "$log" 2>&1 || status=$?
  grep -E '^(FAIL|suggested)' "$log" || true
  if ((status != 0)); then
    grep -v -E '^(Lua\b|FAIL)' "$log" | tail -n 20
    echo "FAIL ardour7-lua $name exited with $status"
    failed=1
    # Nothing was saved when Ardour itself failed.
    grep -q "^$name: " "$log" || exit 1
  fi
}
checked() {
  "$@" || failed=1
  ((failed == 0)) || exit 1
}

"${state[@]}" idea "$work/idea.mid"

step create "$work/render.txt"
checked "$render_check" "$work/render.txt"
checked "${state[@]}" check-no-source "$session"

"${state[@]}" set "$session" "source=$work/idea.mid" "notes="
step edit "$work/settings.txt"
checked "${state[@]}" check-imported "$session" "$work/idea.mid" "$work/settings.txt"

locks="1 3 "
"${state[@]}" set "$session" "locks=$locks"
step resave
checked "${state[@]}" check-restored "$session" "$work/idea.mid" "$work/settings.txt" "$locks"

cp -a "$session" "$work/restored-once"
step resave
"${state[@]}" check-restored "$session" "$work/idea.mid" "$work/settings.txt" "$locks" || failed=1
checked "${state[@]}" same "$work/restored-once" "$session"

# 5. a crafted session whose "export" aims at a file of the user's, then at a path that does not exist yet:
#    reopening it writes nothing.
printf 'the user'"'"'s own file\n' > "$work/victim.txt"
cp "$work/victim.txt" "$work/victim.orig"
for target in "0|$work/victim.txt" "1|$work/absent.mid"; do
  "${state[@]}" set "$session" "export=$target" "generate=1" "action=start"
  step resave
  cmp -s "$work/victim.txt" "$work/victim.orig" || { echo "FAIL opening the session changed $work/victim.txt"; failed=1; }
  [ ! -e "$work/absent.mid" ] || { echo "FAIL opening the session wrote $work/absent.mid"; failed=1; }
  checked true
done

if [ "$format" = lv2 ]; then
  export KORVANE_DIRTY_LOG="$work/dirty.log"
  LD_PRELOAD="$dirty_probe" step record
  unset KORVANE_DIRTY_LOG
  grep -q '^_ZN6ARDOUR6Plugin13state_changedEv$' "$work/dirty.log" ||
    { echo "FAIL the recorded idea did not mark the session modified"; failed=1; }
  checked true
fi
echo "ardour $format session ok"
