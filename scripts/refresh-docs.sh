#!/usr/bin/env bash
# Refreshes the README's picture of the editor from the editor test's screenshot (never drawn by hand): builds what
# the test needs in BUILD_DIR (default build), runs it and copies its window-sized screenshot to docs/editor.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
cd "$root"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target KorvaneAssistant-jack jack_idea_sender screen_probe korvane
ctest --test-dir "$build" -R '^editor_session$' --output-on-failure
cp "$build/tests/ui/editor-session/editor.png" docs/editor.png
echo "docs/editor.png refreshed from $build/tests/ui/editor-session/editor.png"
