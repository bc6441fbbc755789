#!/usr/bin/env bash
# Two dialogs of one process through a desktop portal on a private session bus, under a virtual display: each gets
# the answer to its own request.
#
#   portal_dialogs_apart.sh <portal_dialogs_apart>
set -euo pipefail
program=$1
work=$(mktemp -d)
# shellcheck source=../../display_and_jack.sh
. "$(dirname "$0")/../../display_and_jack.sh"
cleanup() {
  stop_processes "${portal_pid:-}" "${bus_pid:-}" "${xvfb_pid:-}"
  rm -rf "$work"
}
trap cleanup EXIT
start_display "$work" 640x480 || exit 1
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork >"$work/bus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 50); do [ -S "$work/bus" ] && break; sleep 0.1; done
printf 'file:///first.mid\nfile:///second.mid\n' >"$work/answers"
/usr/bin/python3 "$(dirname "$0")/file_portal.py" "$work/portal.log" "$work/answers" >"$work/portal-out.log" 2>&1 &
portal_pid=$!
for _ in $(seq 100); do grep -q "portal ready" "$work/portal-out.log" 2>/dev/null && break; sleep 0.1; done
grep -q "portal ready" "$work/portal-out.log" || { cat "$work/portal-out.log" >&2; exit 1; }
"$program"
