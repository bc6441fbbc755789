#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent: when everything is present it only checks.
#   scripts/setup.sh           what building, installing and running the plugin and `korvane` need
#   scripts/setup.sh --tests   that, and what the tests, benchmarks and fuzzers need
set -euo pipefail

with_tests=0
case "${1:-}" in
  "") ;;
  --tests) with_tests=1 ;;
  *)
    echo "usage: scripts/setup.sh [--tests]" >&2
    exit 2
    ;;
esac

product=(
  # compilers and build tools; patch applies patches/ to the build tree's copy of DPF
  g++ cmake ninja-build pkg-config patch
  # the plugin framework and what its editor links against; D-Bus reaches the desktop's file dialogs
  dpf-source libgl-dev libx11-dev libxext-dev libxrandr-dev libxcursor-dev libdbus-1-dev
)

# One line per need; a new need is one more line.
tests=(
  git clang clang-format
  # the fuzzers: clang's libFuzzer and sanitizer runtimes
  libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the standalone application's JACK tests: a server, and the client library the MIDI sender links against
  jackd2 libjack-jackd2-dev
  # MIDI files written by other programs, and the reference MIDI library of the reader benchmark
  openttd-openmsx libsmf-dev
  # a comma-decimal locale, to prove the texts do not depend on the host's locale
  locales
  # editor tests: a virtual display, pointer events and screenshots
  xvfb xauth xdotool imagemagick mesa-utils libgl1-mesa-dri
  # the editor session's save dialog (a session bus and a desktop portal written with GTK) and the drag test's
  # GTK drop target, which takes files as a GTK host does
  dbus-daemon python3-gi gir1.2-gtk-3.0
  # end-to-end tests in a real host (driven headless by its Lua interpreter), and the LV2 bundle's validators
  ardour lv2-dev lilv-utils sordi
  # the LV2 editor opened by a real LV2 host under the virtual display
  jalv
  # reading the command-line tool's WAV files
  libsndfile1-dev
  # Windows build and its tests under Wine: the MinGW-w64 cross compilers (the -posix thread variant) and Wine
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64 wine64 wine
)

packages=("${product[@]}")
((with_tests)) && packages+=("${tests[@]}")

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  # jackd2 asks about real-time priority; answer for an unattended install.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
  # With recommends, as the packages were installed when the tests were written (fonts, helpers of Xvfb).
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
else
  echo "All packages present."
fi

if ((with_tests)) && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
