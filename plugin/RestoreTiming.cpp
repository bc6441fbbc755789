#include "RestoreTiming.hpp"

namespace korvane {

void RestoreTiming::stateArrived(StateOrigin origin, TimePoint now)
{
    if (origin == StateOrigin::editor) {
        restoreFollowing = false;
        restoreWindowEnd = {};
    } else {
        lastRestoredStateAt = now;
    }
}

void RestoreTiming::stateDone(bool keepsRestoredNotes)
{
    if (!keepsRestoredNotes)
        notesRestored = false;
}

void RestoreTiming::notesRestoredAt(TimePoint now)
{
    notesRestored = true;
    restoreWindowEnd = now + kRestoreWindow;
}

void RestoreTiming::ideaReplaced()
{
    restoreFollowing = false;
    restoreWindowEnd = {};
}

void RestoreTiming::published(uint32_t revision, bool recovering, TimePoint now)
{
    if (recovering)
        restoreFollowing = windowOpen(now);
    recoveredRevision = revision;
}

bool RestoreTiming::followRestoredParameters(uint32_t settingsRevision, TimePoint now)
{
    // Some hosts hand the plugin its restored parameters only with the first audio blocks after the states,
    // well after the recover build. For a while after restored notes, a change of the settings that the
    // restored proposals were built from rebuilds them, so the project does not come back as "pending".
    if (!restoreFollowing)
        return false;
    if (now > restoreWindowEnd) {
        restoreFollowing = false;
        return false;
    }
    return settingsRevision != recoveredRevision;
}

} // namespace korvane
