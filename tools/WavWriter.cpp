#include "WavWriter.hpp"

#include "engine/UserError.hpp"
#include "midi/MidiWriter.hpp"

#include <sndfile.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvane::cli {

namespace {

[[noreturn]] void fail()
{
    throw UserError(kWavCannotSave);
}

// Closes and removes the temporary file unless the rename took it over.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path))
    {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0)
            fail();
    }
    ~TemporaryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_)
            ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    void closeAndSync()
    {
        const bool synced = ::fsync(fd_) == 0;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!synced || !closed)
            fail();
    }
    void renameTo(const std::string& target)
    {
        if (::rename(path_.c_str(), target.c_str()) != 0)
            fail();
        kept_ = true;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

} // namespace

void writeWavReplacing(const std::string& targetPath, int sampleRate, const SampleSource& source)
{
    if (targetPath.empty() || targetPath.find('\0') != std::string::npos)
        fail();
    const auto clock = std::chrono::steady_clock::now().time_since_epoch();
    TemporaryFile temporary(temporaryPathFor(
        targetPath, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(clock).count())));

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open_fd(temporary.fd(), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr)
        fail();
    std::vector<float> block(4096);
    bool written = true;
    for (;;) {
        const size_t frames = source(block.data(), block.size());
        if (frames == 0)
            break;
        if (sf_writef_float(file, block.data(), static_cast<sf_count_t>(frames)) != static_cast<sf_count_t>(frames)) {
            written = false;
            break;
        }
    }
    // Closing writes the final sizes into the header.
    if (sf_close(file) != 0 || !written)
        fail();
    temporary.closeAndSync();
    temporary.renameTo(targetPath);
}

} // namespace korvane::cli
