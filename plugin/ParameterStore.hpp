#pragma once

// The parameter values shared by the host's threads, the editor, the job worker and the audio thread, and the
// reports of the changes the plugin made itself, which the audio thread hands to the host. Every operation is
// one or two atomic instructions on fixed storage: usable from any thread, the audio thread included, without
// allocation, locks or waits.

#include "protocol/ParameterTable.hpp"

#include <atomic>
#include <cstdint>

namespace korvane {

class ParameterStore {
public:
    explicit ParameterStore(const ParameterValues& initial) noexcept
    {
        for (uint32_t i = 0; i < kParamCount; ++i) {
            values[i].store(initial[i]);
            hostValues[i].store(initial[i]);
        }
    }

    float value(uint32_t index) const noexcept { return values[index].load(); }

    // A change the host knows of already (its own, or an output it polls); returns the previous value.
    float set(uint32_t index, float value) noexcept { return values[index].exchange(value); }

    // A change the host must be told of: when the value differs from the one it replaces, the parameter is
    // marked for the next drain. Returns whether it differed.
    bool setAndReport(uint32_t index, float value) noexcept
    {
        if (values[index].exchange(value) == value)
            return false;
        // After the value: a drain that sees the mark reads this value or a newer one. A mark set while a
        // drain runs stays for the next one, so no change goes unreported.
        reports.fetch_or(uint64_t{1} << index);
        return true;
    }

    // Calls report(index, value) for each parameter marked since the last drain, in index order, with its
    // current value, and clears those marks.
    template <typename Report> void drainReports(Report&& report)
    {
        const uint64_t marked = reports.exchange(0);
        for (uint32_t i = 0; i < kParamCount; ++i) {
            if (marked & (uint64_t{1} << i))
                report(i, values[i].load());
        }
    }

    // The marks waiting for a drain, one bit per index.
    uint64_t pendingReports() const noexcept { return reports.load(); }

    // The value the host last wrote, as it wrote it. An LV2 host passes on only values that differ from its own
    // last one, which stays behind when the plugin changes the parameter itself.
    void noteHostValue(uint32_t index, float value) noexcept { hostValues[index].store(value); }
    float hostValue(uint32_t index) const noexcept { return hostValues[index].load(); }

private:
    static_assert(kParamCount <= 64, "one bit per parameter in the report word");
    static_assert(std::atomic<float>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
                  "the audio thread must never wait for a lock");

    std::atomic<float> values[kParamCount];
    std::atomic<float> hostValues[kParamCount];
    std::atomic<uint64_t> reports{0};
};

} // namespace korvane
