#!/usr/bin/env bash
# Builds the protocol text fuzzer with clang (ASan + UBSan) and runs it for a bounded time.
# Usage: scripts/fuzz-protocol.sh [seconds, default 45]
# Exits non-zero when the build fails or the fuzzer finds a crash, a sanitizer report or a broken check;
# the offending input is left in the build directory as crash-* or leak-*.
set -euo pipefail

seconds=${1:-45}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz-protocol"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKORVANE_PLUGIN=OFF -DKORVANE_FUZZ=ON -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >/dev/null
ninja -C "$build" -j2 protocol_text_fuzzer

# New inputs go to a scratch corpus so that the checked-in seeds stay as they are.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT

status=0
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$build/fuzz/protocol_text_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -dict="$root/fuzz/protocol/protocol.dict" -artifact_prefix="$build/" -print_final_stats=1 \
  "$corpus" "$root/fuzz/protocol/corpus" || status=$?

if ((status != 0)); then
  echo "Protocol text fuzzer failed (exit $status); inputs found:" >&2
  ls -1 "$build"/crash-* "$build"/leak-* "$build"/timeout-* "$build"/oom-* 2>/dev/null >&2 || true
  exit "$status"
fi
