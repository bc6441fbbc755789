#!/usr/bin/env bash
# Sets up the machine, builds the plugin and `korvane` without tests or debug information, installs the VST3 and
# LV2 bundles and runs the main job. The build has a folder of its own, build-release.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
build="build-release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/KorvaneAssistant.vst3"
cp -r "$build/bin/KorvaneAssistant.vst3" "$HOME/.vst3/"
echo "Installed the VST3 bundle: $HOME/.vst3/KorvaneAssistant.vst3"
find "$HOME/.vst3/KorvaneAssistant.vst3" -type f -printf '  %P (%s bytes)\n'
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/KorvaneAssistant.lv2"
cp -r "$build/bin/KorvaneAssistant.lv2" "$HOME/.lv2/"
echo "Installed the LV2 bundle: $HOME/.lv2/KorvaneAssistant.lv2"
echo "Standalone JACK application (needs a running JACK server): $root/$build/bin/KorvaneAssistant"

# The main job: the example idea that the repo ships, and its three proposals.
"$build/tools/korvane" generate examples/idea.mid -o "$build/example-proposals"
echo "The example idea and its three proposals: $root/$build/example-proposals/"
echo "The command-line companion: $root/$build/tools/korvane"
