#!/usr/bin/env bash
# Cross-compiles Korvane Assistant for 64-bit Windows with Debian's MinGW-w64 (-posix) compilers:
#   scripts/build-windows.sh [BUILD_DIR]        (default: build-windows)
# Leaves the VST3 bundle in BUILD_DIR/bin and korvane.exe in BUILD_DIR/tools (no LV2: the framework's LV2 build
# runs its Turtle generator, a Windows program here, on the build machine). Set KORVANE_TESTS=ON to also build
# the tests that run under Wine (scripts/test.sh windows does).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-windows}
jobs=${JOBS:-2}
targets=(KorvaneAssistant-vst3 korvane)
if [[ ${KORVANE_TESTS:-OFF} == ON ]]; then
  targets+=(engine_tests platform_tests midi_tests protocol_text_tests actions_tests synth_tests worker_tests ui_tests vst3_tests editor_window)
fi

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/MinGW-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DKORVANE_TESTS="${KORVANE_TESTS:-OFF}" -DKORVANE_BENCH=OFF -DKORVANE_FUZZ=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

echo "VST3: $build/bin/KorvaneAssistant.vst3 (copy to C:\\Program Files\\Common Files\\VST3)"
echo "CLI:  $build/tools/korvane.exe"
