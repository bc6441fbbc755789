#!/usr/bin/env bash
# Builds the MIDI reader's fuzzer (clang, libFuzzer, AddressSanitizer and UBSan) and runs it for a bounded time,
# seeded with files that the export writer makes. Exits non-zero on a crash, a leak, a timeout or running out of
# memory; the input that did it is left in the work folder and printed.
#   scripts/fuzz-midi.sh [SECONDS]        default 60; build folder: $FUZZ_BUILD_DIR, default build-fuzz
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
work=$build/midi-fuzz

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKORVANE_PLUGIN=OFF -DKORVANE_FUZZ=ON -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >/dev/null
ninja -C "$build" -j2 midi_fuzzer midi_fuzz_seeds

rm -rf "$work/seeds"
mkdir -p "$work/seeds" "$work/corpus"
"$build/fuzz/midi_fuzz_seeds" "$work/seeds"

status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/fuzz/midi_fuzzer" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=131072 \
  -dict="$root/fuzz/midi/midi.dict" -artifact_prefix="$work/" -print_final_stats=1 \
  "$work/corpus" "$work/seeds" || status=$?

if ((status != 0)); then
  echo "MIDI fuzzer failed (exit $status); inputs found:" >&2
  ls -1 "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null >&2 || true
  exit "$status"
fi
echo "MIDI fuzzer: no fault in $seconds s"
