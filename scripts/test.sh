#!/usr/bin/env bash
# Builds and runs the whole test suite: a normal build, then the same tests under AddressSanitizer with
# UBSan and under ThreadSanitizer, then the fuzzers for a bounded time, then the Windows build under Wine.
#   scripts/test.sh            everything (what CI runs)
#   scripts/test.sh normal     only the normal build's tests (also: asan, tsan, fuzz, windows; several may be given)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh --tests

jobs=$(nproc)
stages=("$@")
((${#stages[@]})) || stages=(normal asan tsan fuzz windows)

run_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

for stage in "${stages[@]}"; do
  echo "=== $stage ==="
  case "$stage" in
    normal)
      cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
      cmake --build build -j "$jobs"
      run_ctest build
      ;;
    asan)
      cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=address -DKORVANE_BENCH=OFF
      cmake --build build-asan -j "$jobs"
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_ctest build-asan -LE no-sanitizer
      ;;
    tsan)
      cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE=thread -DKORVANE_BENCH=OFF
      cmake --build build-tsan -j "$jobs"
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest build-tsan -LE no-sanitizer
      ;;
    fuzz)
      # About a minute each, so that the stage stays bounded.
      bash scripts/fuzz.sh midi 60
      bash scripts/fuzz.sh protocol 45
      bash scripts/fuzz.sh states 60
      ;;
    windows)
      # The Windows build, its framework-free tests and the VST3 module test under Wine, korvane.exe against a
      # Linux korvane built without the plugin, and the editor's screenshot.
      JOBS=$jobs KORVANE_TESTS=ON bash scripts/build-windows.sh build-windows
      # Every run starts from a fresh Wine prefix.
      WINEPREFIX="$root/build-windows/wineprefix" wineserver -k 2>/dev/null || true
      rm -rf build-windows/wineprefix
      cmake -S . -B build-windows/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_PLUGIN=OFF \
        -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF
      cmake --build build-windows/linux -j "$jobs" --target korvane
      bash tests/windows/run_unit_tests.sh build-windows build-windows/tests/*/*_tests.exe
      bash tests/windows/compare_korvane.sh build-windows/linux/tools/korvane build-windows/tools/korvane.exe \
        build-windows/korvane-compare
      bash tests/windows/editor_screenshot.sh build-windows
      ;;
    *)
      echo "unknown stage: $stage (normal, asan, tsan, fuzz, windows)" >&2
      exit 2
      ;;
  esac
done
echo "All test stages passed: ${stages[*]}"
