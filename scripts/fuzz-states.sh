#!/usr/bin/env bash
# Fuzzes sequences of state commands on a live plugin (clang, libFuzzer, AddressSanitizer and UBSan) for a
# bounded time. Exits non-zero on a crash, a leak, a timeout, running out of memory or a malformed info or
# view text; the input that did it is left in the build folder.
#   scripts/fuzz-states.sh [SECONDS]        default 60
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz-states}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DKORVANE_FUZZ=ON -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >/dev/null
ninja -C "$build" -j2 state_fuzzer

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/fuzz/state_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=16384 \
  -dict="$root/fuzz/plugin/states.dict" -artifact_prefix="$build/" -print_final_stats=1 "$corpus" || status=$?
if ((status != 0)); then
  echo "State fuzzer failed (exit $status); inputs found:" >&2
  ls -1 "$build"/crash-* "$build"/leak-* "$build"/timeout-* "$build"/oom-* 2>/dev/null >&2 || true
  exit "$status"
fi
echo "State fuzzer: no fault in $seconds s"
