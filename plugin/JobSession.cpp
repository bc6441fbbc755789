#include "JobSession.hpp"

#include <algorithm>

namespace korvane {

void JobSession::replaceIdea(Phrase newPhrase)
{
    phrase = std::move(newPhrase);
    ++phraseRevision;
    lockedIds.clear();
}

bool JobSession::toggleLock(uint32_t id)
{
    // A restored idea keeps the ids it was saved with, which need not count from 0 without gaps.
    const bool named =
        std::any_of(phrase.notes.begin(), phrase.notes.end(), [id](const PhraseNote& note) { return note.id == id; });
    if (!named)
        return false;
    if (!lockedIds.erase(id))
        lockedIds.insert(id);
    settingsChanged();
    return true;
}

void JobSession::lockAll()
{
    for (const PhraseNote& note : phrase.notes)
        lockedIds.insert(note.id);
    settingsChanged();
}

} // namespace korvane
