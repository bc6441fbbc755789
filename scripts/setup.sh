#!/usr/bin/env bash
# Installs every Debian package that building, testing, fuzzing and benchmarking need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # toolchain and build
  build-essential cmake ninja-build pkg-config patch git clang clang-format libclang-rt-14-dev
  # the plugin framework and what its editor and standalone link against
  dpf-source libgl-dev libx11-dev libxext-dev libxrandr-dev libxcursor-dev libdbus-1-dev
  libjack-jackd2-dev jackd2
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # MIDI files written by other programs, and the reference MIDI library of the reader benchmark
  openttd-openmsx libsmf-dev
  # reading the command-line tool's WAV files in the tests
  libsndfile1-dev
  # a comma-decimal locale, to prove the texts do not depend on the host's locale
  locales
  # editor tests: a virtual display, pointer events and screenshots
  xvfb xauth xdotool imagemagick mesa-utils libgl1-mesa-dri
  # end-to-end tests in a real host (driven headless by its Lua interpreter), and the LV2 bundle's validators
  ardour lv2-dev lilv-utils sordi
  # Windows build and its tests under Wine: the MinGW-w64 cross compilers (the -posix thread variant) and Wine
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64 wine64 wine
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  # jackd2 asks about real-time priority; answer for an unattended install.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
  # With recommends, as the packages were installed when the tests were written (fonts, helpers of Xvfb).
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
else
  echo "All packages present."
fi

if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
