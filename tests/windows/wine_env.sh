# Sourced by the Windows stage's scripts: a fresh, private Wine prefix inside the build tree, headless and quiet,
# with Wine's debugger off so that a crash ends the program with a failing status instead of being hidden.
wine_setup() {
  local build
  build=$(realpath "$1")
  export WINEPREFIX="$build/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
  export WINEARCH=win64
  # Wine turns arguments and file names into UTF-16 through the locale's character set.
  export LC_ALL=C.UTF-8
  unset DISPLAY
  WINE=$(command -v wine64 || command -v wine)
  if [[ ! -f "$WINEPREFIX/.korvane-ready" ]]; then
    rm -rf "$WINEPREFIX"
    if ! timeout 300 "$WINE" wineboot --init >"$build/wineboot.log" 2>&1; then
      echo "wineboot failed:" >&2
      cat "$build/wineboot.log" >&2
      return 1
    fi
    timeout 60 wineserver --wait || true
    touch "$WINEPREFIX/.korvane-ready"
  fi
}
