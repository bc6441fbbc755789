#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace korvane::cli {

// Fills `out` with up to `frames` samples and returns how many; 0 ends the stream.
using SampleSource = std::function<size_t(float* out, size_t frames)>;

// Writes a mono WAV of 32-bit float samples, the plugin's own values unrounded, under targetPath. Like the MIDI
// export it goes through a fresh temporary file beside the target and a rename, so the target holds either its
// old content or the whole new file. Throws UserError kWavCannotSave when the file cannot be written.
void writeWavReplacing(const std::string& targetPath, int sampleRate, const SampleSource& source);

} // namespace korvane::cli
