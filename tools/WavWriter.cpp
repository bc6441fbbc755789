#include "WavWriter.hpp"

#include "engine/UserError.hpp"
#include "platform/FileReplacing.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korvane::cli {

namespace {

[[noreturn]] void fail()
{
    throw UserError(kWavCannotSave);
}

constexpr uint32_t kHeaderBytes = 58; // RIFF, fmt of 18 bytes, fact, and the data chunk's own header
constexpr uint16_t kFormatIeeeFloat = 3;

void putLittleEndian(uint8_t* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The canonical header of a mono file of 32-bit float samples: the float format needs the extended fmt chunk and
// a fact chunk with the frame count.
std::array<uint8_t, kHeaderBytes> wavHeader(int sampleRate, uint32_t frames)
{
    std::array<uint8_t, kHeaderBytes> header{};
    const uint32_t dataBytes = frames * 4;
    uint8_t* p = header.data();
    std::memcpy(p, "RIFF", 4);
    putLittleEndian(p + 4, kHeaderBytes - 8 + dataBytes, 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    putLittleEndian(p + 16, 18, 4);
    putLittleEndian(p + 20, kFormatIeeeFloat, 2);
    putLittleEndian(p + 22, 1, 2); // channels
    putLittleEndian(p + 24, static_cast<uint32_t>(sampleRate), 4);
    putLittleEndian(p + 28, static_cast<uint32_t>(sampleRate) * 4, 4); // bytes per second
    putLittleEndian(p + 32, 4, 2);                                     // bytes per frame
    putLittleEndian(p + 34, 32, 2);                                    // bits per sample
    putLittleEndian(p + 36, 0, 2);                                     // no extension
    std::memcpy(p + 38, "fact", 4);
    putLittleEndian(p + 42, 4, 4);
    putLittleEndian(p + 46, frames, 4);
    std::memcpy(p + 50, "data", 4);
    putLittleEndian(p + 54, dataBytes, 4);
    return header;
}

} // namespace

void writeWavReplacing(const std::string& targetPath, int sampleRate, const SampleSource& source)
{
    if (targetPath.empty())
        fail();
    const auto clock = std::chrono::steady_clock::now().time_since_epoch();
    const std::string temporaryPath = temporaryPathFor(
        targetPath, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(clock).count()));
    files::ReplacingFile file;
    if (!file.create(temporaryPath, targetPath))
        fail();

    // The sizes are known at the end; the header is written first as a placeholder and then again.
    if (!file.write(wavHeader(sampleRate, 0).data(), kHeaderBytes))
        fail();
    constexpr size_t kBlockFrames = 4096;
    constexpr uint64_t kMaxFrames = (UINT32_MAX - kHeaderBytes) / 4;
    std::vector<float> block(kBlockFrames);
    std::vector<uint8_t> bytes(kBlockFrames * 4);
    uint64_t frames = 0;
    for (;;) {
        const size_t count = source(block.data(), block.size());
        if (count == 0)
            break;
        frames += count;
        if (frames > kMaxFrames)
            fail();
        for (size_t i = 0; i < count; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &block[i], 4);
            putLittleEndian(bytes.data() + 4 * i, bits, 4);
        }
        if (!file.write(bytes.data(), count * 4))
            fail();
    }
    if (!file.writeAt(0, wavHeader(sampleRate, static_cast<uint32_t>(frames)).data(), kHeaderBytes) || !file.finish() ||
        !file.commit())
        fail();
}

} // namespace korvane::cli
