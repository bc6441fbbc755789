#!/usr/bin/env bash
# Runs the Windows build's GoogleTest executables under Wine:  run_unit_tests.sh BUILD_DIR EXE...
# A run passes only with exit status 0 and GoogleTest's own closing line, since Wine can end a crashed program
# with status 0.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine_env.sh"
build=$1
shift
wine_setup "$build"
# The tests read their golden files from the source tree, which Wine shows as drive Z:.
export KORVANE_SOURCE_DIR="Z:$(cd "$here/../.." && pwd)"
logs="$build/wine-logs"
mkdir -p "$logs"

failed=0
for exe in "$@"; do
  exe=$(realpath "$exe")
  name=$(basename "$exe" .exe)
  status=0
  # The module test reads the bundle through drive Z:, which is the build machine's root.
  (cd "$(dirname "$exe")" && timeout 900 "$WINE" "$exe" --gtest_brief=1) >"$logs/$name.raw" 2>&1 || status=$?
  tr -d '\r' <"$logs/$name.raw" >"$logs/$name.log"
  ran=$(sed -n 's/^\[==========\] \([0-9]\+\) tests\? from .* ran\..*/\1/p' "$logs/$name.log" | tail -1)
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9]\+\) tests\?\.$/\1/p' "$logs/$name.log" | tail -1)
  # Tests of what does not exist on Windows (dragging out of the editor) are skipped, and say so.
  skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]\+\) tests\?[.,].*/\1/p' "$logs/$name.log" | tail -1)
  if [[ $status -ne 0 || -z "$ran" || "$ran" -eq 0 || -z "$passed" || $((passed + ${skipped:-0})) -ne "$ran" ]] ||
    grep -q '^\[  FAILED  \]' "$logs/$name.log"; then
    echo "FAIL $name (status $status, ran ${ran:-?}, passed ${passed:-?})"
    cat "$logs/$name.log"
    failed=1
  else
    echo "ok   $name: $passed tests${skipped:+, $skipped skipped}"
  fi
done
exit $failed
