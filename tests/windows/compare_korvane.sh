#!/usr/bin/env bash
# The Windows korvane.exe under Wine against the Linux korvane on the same ideas and settings: the same exit
# status, the same printed text (Windows ends lines with CRLF) and byte-identical files.
#   compare_korvane.sh LINUX_KORVANE WINDOWS_KORVANE_EXE WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/wine_env.sh"
linux=$(realpath "$1")
windows=$(realpath "$2")
work=$3
wine_setup "$(dirname "$(dirname "$windows")")"

rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"
work=$(realpath "$work")
# Each side runs in a folder of its own holding the same inputs, with relative paths, so that the printed paths
# match too.
for side in linux windows; do
  cp "$root/examples/idea.mid" "$root/examples/idea.txt" "$work/$side/"
  # A recorded idea: off-grid starts, uneven lengths and velocities, a tempo with a fraction, two channels.
  printf '%s\n' "93.7 3 4 9" \
    "0.031 0.412 60 101 0 0 0" "0.518 0.226 62 64 0 1 0" "0.987 0.91 64 88 0 2 0" \
    "1.996 0.137 67 120 1 3 0" "2.244 0.48 65 77 0 4 0" "2.71 0.303 64 59 0 5 0" \
    "3.02 1.41 60 93 0 6 0" "4.49 0.2 55 45 0 7 0" "4.75 0.66 57 112 0 8 0" >"$work/$side/recorded.txt"
  mkdir -p "$work/$side/M"$'\xc3\xba'"sica/"$'\xe9\x9f\xb3\xe6\xa5\xbd'
  cp "$root/examples/idea.mid" "$work/$side/M"$'\xc3\xba'"sica/"$'\xe9\x9f\xb3\xe6\xa5\xbd/idea.mid'
  mkdir -p "$work/$side/keep"
  cp "$root/examples/idea.mid" "$work/$side/keep/original.mid"
done

musica="M"$'\xc3\xba'"sica"
ongaku=$'\xe9\x9f\xb3\xe6\xa5\xbd'
cases=(
  "generate idea.mid -o a --print"
  "generate idea.txt -o b --print"
  "generate recorded.txt -o c --print"
  "generate recorded.txt -o d --chords 1 --style 2 --seed 7 --print"
  "generate idea.mid -o e --locks 0,3,5 --correct 40 --swing 30 --print"
  "generate idea.mid -o f --chords 1 --export 1"
  "generate idea.mid -o g --chords 1 --export 2"
  "generate recorded.txt -o h --export 2"
  "generate idea.mid -o i --key 9 --scale 1 --quantize 20 --length 130 --preserve 60 --tempo 131.5"
  "suggest idea.mid"
  "suggest recorded.txt"
  "generate $musica/$ongaku/idea.mid -o $musica/$ongaku/out"
  "generate keep/original.mid -o keep"
  "render recorded.txt -o r.wav --sound 2 --level -3"
  "render $musica/$ongaku/idea.mid -o $musica/$ongaku/idea.wav"
)

failed=0
case_failed=0
check() {
  local label=$1
  shift
  if ! "$@"; then
    echo "DIFFERS: $label"
    failed=1
    case_failed=1
  fi
}

# The guide synthesiser calls the C library's sin, cos, exp and pow, whose last bit differs between glibc and
# Windows' runtime: a WAV must match in its header and length, and in every sample to well below audibility.
same_wav() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
a, b = (open(path, "rb").read() for path in sys.argv[1:3])
if a[:58] != b[:58] or len(a) != len(b):
    sys.exit("header or length differs")
count = (len(a) - 58) // 4
x = struct.unpack("<%df" % count, a[58:])
y = struct.unpack("<%df" % count, b[58:])
worst = max((abs(p - q) for p, q in zip(x, y)), default=0.0)
if worst > 1e-6:
    sys.exit("samples differ by up to %g" % worst)
PY
}
# Runs one command on both sides, standard input from the file named by $input (relative to each side's folder,
# empty: none), and compares.
compare() {
  local label=$1
  shift
  case_failed=0
  local stdin=/dev/null
  (cd "$work/linux" && "$linux" "$@" <"${input:-$stdin}" >out.txt 2>err.txt) && linux_status=0 || linux_status=$?
  (cd "$work/windows" && timeout 120 "$WINE" "$windows" "$@" <"${input:-$stdin}" >out.raw 2>err.raw) &&
    windows_status=0 || windows_status=$?
  tr -d '\r' <"$work/windows/out.raw" >"$work/windows/out.txt"
  tr -d '\r' <"$work/windows/err.raw" >"$work/windows/err.txt"
  rm "$work/windows/out.raw" "$work/windows/err.raw"
  check "$label: status $linux_status / $windows_status" test "$linux_status" = "$windows_status"
  check "$label: printed text" diff -u "$work/linux/out.txt" "$work/windows/out.txt"
  check "$label: messages" diff -u "$work/linux/err.txt" "$work/windows/err.txt"
  check "$label: files" diff -r -x '*.wav' "$work/linux" "$work/windows"
  while IFS= read -r -d '' wav; do
    check "$label: ${wav#"$work/linux/"}" same_wav "$wav" "$work/windows/${wav#"$work/linux/"}"
  done < <(find "$work/linux" -name '*.wav' -print0)
  ((case_failed)) || echo "ok   $label (status $linux_status)"
}

for line in "${cases[@]}"; do
  read -r -a words <<<"$line"
  input="" compare "$line" "${words[@]}"
done
# The idea as a text argument (one line a note), and from standard input.
input="" compare "generate TEXT -o t --print" generate $'96 4 4 3\n0 1 60 100 0 0 0\n1 0.5 64 90 0 1 0\n1.5 2 67 80 0 2 0\n' \
  -o t --print
input="$work/linux/recorded.txt" compare "generate - -o u < recorded.txt" generate - -o u

# Windows only: the imported file reached by another spelling (letter case, backslashes) is still refused.
before=$(sha256sum <"$work/windows/keep/original.mid")
for line in "generate keep/original.mid -o KEEP" "generate KEEP\\ORIGINAL.MID -o keep" \
  "render keep/original.mid -o Keep/Original.MID"; do
  read -r -a words <<<"$line"
  (cd "$work/windows" && timeout 120 "$WINE" "$windows" "${words[@]}" >out.raw 2>err.raw) && status=0 || status=$?
  message=$(tr -d '\r' <"$work/windows/err.raw")
  rm "$work/windows/out.raw" "$work/windows/err.raw"
  case_failed=0
  check "$line: refused ($status, $message)" test "$status:$message" = "1:Elige otro nombre para conservar el MIDI original."
  ((case_failed)) || echo "ok   $line (refused)"
done
check "the imported file kept its bytes" test "$before" = "$(sha256sum <"$work/windows/keep/original.mid")"
check "nothing else was written" test "$(ls "$work/windows/keep")" = "original.mid"

exit $failed
