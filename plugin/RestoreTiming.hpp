#pragma once

// When a restore's parts take effect. A host restores a project one state and one parameter at a time, in an
// order of its own and sometimes well after the first audio blocks; these rules keep the restored idea and
// bring its proposals back from the settings the project saved. Plain data under the job worker's lock; every
// rule takes the time it is asked at, so tests run them on a clock of their own.

#include <chrono>
#include <cstdint>
#include <functional>

namespace korvane {

using RestoreClock = std::function<std::chrono::steady_clock::time_point()>;

// How long after restored notes the proposals follow parameters that the host restores later.
constexpr std::chrono::seconds kRestoreWindow{5};
// How long the host's states must have stopped arriving before a restored "source" is read.
constexpr std::chrono::milliseconds kRestoreQuiet{100};

// Who set a state: a restoring host hands over data, the live editor gives commands.
enum class StateOrigin { hostRestore, editor };

class RestoreTiming {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Any state: a restored one delays a restored import, an editor's ends following a restore, since what the
    // user changes stays pending until GENERAR.
    void stateArrived(StateOrigin origin, TimePoint now);
    // After the state: only the "source" that directly follows restored notes belongs to the same restore.
    void stateDone(bool keepsRestoredNotes);
    // Restored notes are the idea: the "source" restored with them only names the file they came from, and
    // reading it again would replace the idea, its key, scale and tempo with what the file holds today.
    void notesRestoredAt(TimePoint now);
    // Whether a "source" of this origin raises an import.
    bool sourceImports(StateOrigin origin) const { return origin == StateOrigin::editor || !notesRestored; }
    // A raised import; a restored one waits until the host's states have stopped arriving.
    void importRaised(StateOrigin origin) { importFromRestore = origin != StateOrigin::editor; }
    bool importIsRestore() const { return importFromRestore; }
    bool importReady(TimePoint now) const { return !importFromRestore || now - lastRestoredStateAt >= kRestoreQuiet; }
    // A new idea from the user or a file: nothing restored is followed any more.
    void ideaReplaced();

    // Inside the window a recover build overtaken by a parameter builds again rather than publish.
    bool windowOpen(TimePoint now) const { return now <= restoreWindowEnd; }
    // A build was published from the inputs of `revision`; a recover one starts following inside the window.
    void published(uint32_t revision, bool recovering, TimePoint now);
    // Whether the settings moved since the last published build while the restore is followed: the proposals
    // are built again. Ends following once the window has passed.
    bool followRestoredParameters(uint32_t settingsRevision, TimePoint now);

private:
    // Set by restored notes until a state that does not belong with them.
    bool notesRestored = false;
    bool importFromRestore = false;
    TimePoint lastRestoredStateAt{};
    TimePoint restoreWindowEnd{};
    bool restoreFollowing = false;
    uint32_t recoveredRevision = 0;
};

} // namespace korvane
