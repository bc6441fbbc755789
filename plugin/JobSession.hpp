#pragma once

// What the jobs work on and what they leave for the user: the idea, its locks, its source file, the status
// with its sentence, and the revisions that tell a job whether its inputs moved while it ran. The status and
// the settings' revision are read without the lock by the audio thread and the host's parameter reads;
// everything else is guarded by stateMutex.

#include "engine/ExportSelection.hpp"
#include "engine/Phrase.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace korvane {

// Job status shown through the `status` parameter.
enum StatusCode : int32_t {
    kStatusIdle = 0,
    kStatusPhraseLoaded = 1,
    kStatusWorking = 2,
    kStatusProposalsReady = 3,
    kStatusExportPending = 4,
    kStatusExported = 5,
    kStatusFailed = 6,
};

struct JobSession {
    // Any thread: a generation setting changed, so the published proposals are pending.
    void settingsChanged() noexcept
    {
        // The mark after the revision: a build that clears the mark and then finds its revision unchanged
        // knows that any change it missed will mark the proposals pending after it.
        settingsRevision.fetch_add(1);
        settingsDirty.store(1);
    }

    // The rest with stateMutex held.
    void report(int32_t code, std::string message)
    {
        statusMessage = std::move(message);
        statusCode.store(code);
    }
    // A new idea: what was locked belonged to the old one, and a job that started before it is stale.
    void replaceIdea(Phrase newPhrase);
    // The user's lock commands; false when no note of the idea has the id and nothing changed.
    bool toggleLock(uint32_t id);
    void lockAll();

    std::atomic<int32_t> statusCode{kStatusIdle};
    std::atomic<uint8_t> settingsDirty{1};
    std::atomic<uint32_t> settingsRevision{0};

    mutable std::mutex stateMutex;
    // Guarded by stateMutex.
    Phrase phrase;
    std::string sourcePath;
    std::string statusMessage;
    std::set<uint32_t> lockedIds;
    // Bumped whenever the idea is replaced; an import or a recording that started before is stale.
    uint32_t phraseRevision = 0;
    std::string exportPath;
    ExportSelection exportSelection = kExportEverything;
};

} // namespace korvane
