#include "JobSession.hpp"

namespace korvane {

void JobSession::replaceIdea(Phrase newPhrase)
{
    phrase = std::move(newPhrase);
    ++phraseRevision;
    lockedIds.clear();
}

bool JobSession::toggleLock(uint32_t id)
{
    if (id >= phrase.notes.size())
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
