#!/usr/bin/env bash
# Builds one libFuzzer target (clang, AddressSanitizer and UBSan) and runs it for a bounded time. Exits non-zero
# when the build fails or the fuzzer finds a crash, a leak, a timeout, running out of memory or a broken check;
# the input that did it is left in the target's build folder and printed.
#   scripts/fuzz.sh TARGET SECONDS
#     midi      the Standard MIDI File reader, seeded with files that the export writer makes
#     protocol  the state texts, seeded with fuzz/protocol/corpus
#     states    sequences of state commands on a live plugin
#   Build folder: $FUZZ_BUILD_DIR/TARGET, default build-fuzz/TARGET.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if (($# != 2)); then
  echo "usage: scripts/fuzz.sh midi|protocol|states SECONDS" >&2
  exit 2
fi
target=$1
seconds=$2
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}/$target

plugin=OFF
seeds=()
case "$target" in
  midi)
    fuzzer=midi_fuzzer
    limits=(-timeout=10 -rss_limit_mb=2048 -max_len=131072 -dict="$root/fuzz/midi/midi.dict")
    ;;
  protocol)
    fuzzer=protocol_text_fuzzer
    limits=(-timeout=10 -rss_limit_mb=2048 -max_len=65536 -dict="$root/fuzz/protocol/protocol.dict")
    seeds=("$root/fuzz/protocol/corpus")
    ;;
  states)
    fuzzer=state_fuzzer
    plugin=ON
    limits=(-timeout=20 -rss_limit_mb=4096 -max_len=16384 -dict="$root/fuzz/plugin/states.dict")
    ;;
  *)
    echo "unknown fuzz target: $target (midi, protocol, states)" >&2
    exit 2
    ;;
esac

# The libraries under test must carry the coverage and sanitizer instrumentation, so the whole build has it and the
# fuzzers link the same libraries as the product.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKORVANE_PLUGIN=$plugin \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DKORVANE_FUZZ=ON -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >/dev/null
# Two jobs: the machine running this is usually shared.
ninja -C "$build" -j2 "$fuzzer"

# New inputs go to a scratch corpus so that checked-in seeds stay as they are.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
if [[ $target == midi ]]; then
  ninja -C "$build" -j2 midi_fuzz_seeds
  mkdir -p "$corpus/seeds"
  "$build/fuzz/midi_fuzz_seeds" "$corpus/seeds"
  seeds=("$corpus/seeds")
fi

status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/fuzz/$fuzzer" -max_total_time="$seconds" "${limits[@]}" -artifact_prefix="$build/" \
  -print_final_stats=1 "$corpus" "${seeds[@]}" || status=$?

if ((status != 0)); then
  echo "$target fuzzer failed (exit $status); inputs found:" >&2
  ls -1 "$build"/crash-* "$build"/leak-* "$build"/timeout-* "$build"/oom-* 2>/dev/null >&2 || true
  exit "$status"
fi
echo "$target fuzzer: no fault in $seconds s"
