#!/usr/bin/env bash
# Sets up the machine, builds, installs the VST3 bundle into ~/.vst3 and runs the main job.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

bundle=build/bin/KorvaneAssistant.vst3
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/KorvaneAssistant.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed the VST3 bundle: $HOME/.vst3/KorvaneAssistant.vst3"
find "$HOME/.vst3/KorvaneAssistant.vst3" -type f -printf '  %P (%s bytes)\n'
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/KorvaneAssistant.lv2"
cp -r build/bin/KorvaneAssistant.lv2 "$HOME/.lv2/"
echo "Installed the LV2 bundle: $HOME/.lv2/KorvaneAssistant.lv2"
echo "Standalone JACK application: $root/build/bin/KorvaneAssistant"

# The main job: the example idea that the repo ships, and its three proposals.
build/tools/korvane generate examples/idea.mid -o build/example-proposals
echo "The example idea and its three proposals: $root/build/example-proposals/"
