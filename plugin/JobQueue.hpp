#pragma once

// The jobs waiting for the worker thread: at most one of each kind, since a later request of a kind asks for
// the same thing with newer inputs. Lock-free, so the audio thread can raise a finished recording without waiting
// and a test can look while it holds the worker's lock.

#include <atomic>
#include <cstdint>
#include <optional>

namespace korvane {

// In the order the worker takes them when several wait.
enum class JobKind : uint8_t {
    // The capture the audio thread finished becomes the idea.
    finishRecording,
    // A source file becomes the idea.
    import,
    // The user's GENERAR.
    generate,
    // Proposals rebuilt after a restore, from the settings the host restores.
    recover,
    // GUARDAR .MID.
    exportFile,
};

class JobQueue {
public:
    void request(JobKind kind) noexcept { waiting.fetch_or(bit(kind)); }
    void cancel(JobKind kind) noexcept { waiting.fetch_and(static_cast<uint8_t>(~bit(kind))); }
    bool requested(JobKind kind) const noexcept { return (waiting.load() & bit(kind)) != 0; }
    bool empty() const noexcept { return waiting.load() == 0; }
    // Whether a job can be taken now; a waiting import counts only when `importReady`.
    bool anyReady(bool importReady) const noexcept
    {
        const uint8_t mask = importReady ? 0xff : static_cast<uint8_t>(~bit(JobKind::import));
        return (waiting.load() & mask) != 0;
    }

    // Removes and returns the job to run next.
    std::optional<JobKind> take(bool importReady) noexcept
    {
        for (JobKind kind :
             {JobKind::finishRecording, JobKind::import, JobKind::generate, JobKind::recover, JobKind::exportFile}) {
            if (kind == JobKind::import && !importReady)
                continue;
            if (waiting.fetch_and(static_cast<uint8_t>(~bit(kind))) & bit(kind)) {
                // A generate builds from the newest inputs, so it also serves a waiting recover.
                if (kind == JobKind::generate)
                    cancel(JobKind::recover);
                return kind;
            }
        }
        return std::nullopt;
    }

private:
    static constexpr uint8_t bit(JobKind kind) { return static_cast<uint8_t>(1u << static_cast<unsigned>(kind)); }

    std::atomic<uint8_t> waiting{0};
};

} // namespace korvane
