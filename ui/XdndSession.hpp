#pragma once

// The source side of one drag by the XDND protocol, decided without X: fed with the window under the pointer and
// the target's replies, it says which client messages to send. The X11 layer finds windows, sends and receives.
//
// Rules kept here: one position message in flight at a time (a move while awaiting the status is sent once it
// comes); a release while awaiting the status drops or leaves when it comes; a drop only on a target that said it
// accepts; a leave for every enter that is not followed by a drop.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

constexpr int32_t kXdndVersion = 5;
constexpr int32_t kXdndOldestVersion = 3;

struct XdndMessage {
    enum class Type { enter, position, leave, drop };
    Type type = Type::enter;
    uint64_t window = 0; // the target
    int32_t version = 0; // of enter
    int32_t x = 0;       // root coordinates, of position
    int32_t y = 0;
    uint64_t time = 0; // of position and drop
};

struct XdndSession {
    enum class Phase { dragging, dropped, finished, cancelled };
    Phase phase = Phase::dragging;
    uint64_t target = 0;
    int32_t version = 0;
    bool awaitingStatus = false;
    bool accepted = false;
    bool positionPending = false;
    int32_t pendingX = 0;
    int32_t pendingY = 0;
    uint64_t pendingTime = 0;
    bool releasePending = false;
    uint64_t releaseTime = 0;
    bool delivered = false; // the target took the drop
    // The server time at which the drag took the selection; the positions and the drop carry it, so the target
    // asks for the data with it.
    uint64_t selectionTime = 0;
};

// The pointer is at root x, y over target (0 when no window under it speaks XDND), which announced version.
std::vector<XdndMessage> xdndPointerMoved(XdndSession& session, uint64_t target, int32_t version, int32_t x, int32_t y,
                                          uint64_t time);

// XdndStatus from a window: whether it would accept a drop here.
std::vector<XdndMessage> xdndStatusReceived(XdndSession& session, uint64_t from, bool accepts);

// The button went up: drop on an accepting target, otherwise end the drag.
std::vector<XdndMessage> xdndButtonReleased(XdndSession& session, uint64_t time);

// Escape, or the drag had to stop: leave the target if there is one.
std::vector<XdndMessage> xdndCancelled(XdndSession& session);

// XdndFinished from a window; accepted is ignored below version 5, where the field does not exist.
void xdndFinishedReceived(XdndSession& session, uint64_t from, bool accepted);

// The target stopped answering: a drop is given up, a release awaiting a status ends with a leave.
std::vector<XdndMessage> xdndTimedOut(XdndSession& session);

bool xdndOver(const XdndSession& session);

// The button that started the drag is still down: motion, presses and releases belong to the drag, and Escape
// cancels it. Once it is up the drag may wait for its target, but the pointer and the keyboard are the editor's.
bool xdndHoldsPointer(const XdndSession& session);

// Whether a request for the drag's selection is answered: only while the drag lasts, only one that the server
// made from a client's ConvertSelection (a request a client sent itself could aim the answer at any window), and
// only for a time from the moment the drag took the selection on (or CurrentTime, 0, which means now). X times
// are 32-bit milliseconds that wrap.
bool xdndAnswersSelectionRequest(const XdndSession& session, bool sentByClient, uint64_t time);

// The bytes for a selection request of the given type: "text/uri-list" gives the URI and a CR LF, "text/plain"
// the URI alone; nothing for any other type.
std::optional<std::string> xdndSelectionData(std::string_view type, std::string_view uri);

} // namespace korvane
