/*
 * Runs the source side of a drag as a state machine over one XdndSession. Each event function
 * checks the phase, updates the session and, where the target must be told something, returns the
 * messages in sending order. Moves produce enter, position and leave; a status reply releases
 * whatever was held back, either the latest move or the button release. The phase goes from
 * dragging to dropped and then finished, or from dragging to cancelled, and events that do not fit
 * the current phase change nothing.
 */
#include "ui/XdndSession.hpp"

#include <algorithm>

namespace korvane {

namespace {

XdndMessage message(XdndMessage::Type type, uint64_t window)
{
    XdndMessage m;
    m.type = type;
    m.window = window;
    return m;
}

void sendPosition(XdndSession& session, int32_t x, int32_t y, uint64_t time, std::vector<XdndMessage>& out)
{
    XdndMessage m = message(XdndMessage::Type::position, session.target);
    m.x = x;
    m.y = y;
    m.time = time;
    out.push_back(m);
    session.awaitingStatus = true;
    session.positionPending = false;
}

// The button is up and the target has answered: drop where it accepts, leave where it does not.
void settleRelease(XdndSession& session, std::vector<XdndMessage>& out)
{
    session.releasePending = false;
    if (session.accepted) {
        XdndMessage m = message(XdndMessage::Type::drop, session.target);
        m.time = session.releaseTime;
        out.push_back(m);
        session.phase = XdndSession::Phase::dropped;
    } else {
        out.push_back(message(XdndMessage::Type::leave, session.target));
        session.phase = XdndSession::Phase::cancelled;
    }
}

} // namespace

std::vector<XdndMessage> xdndPointerMoved(XdndSession& session, uint64_t target, int32_t version, int32_t x, int32_t y,
                                          uint64_t time)
{
    std::vector<XdndMessage> out;
    if (session.phase != XdndSession::Phase::dragging || session.releasePending)
        return out;
    // A target that speaks too old a version counts as no target: the previous one still gets its
    // leave, but no enter follows.
    if (version < kXdndOldestVersion)
        target = 0;
    if (target != session.target) {
        if (session.target != 0)
            out.push_back(message(XdndMessage::Type::leave, session.target));
        session.target = target;
        // Both sides must speak the lower version: a target announcing 7 is entered with 5, one
        // announcing 4 with 4.
        session.version = std::min(version, kXdndVersion);
        // The answer awaited was the old target's. Clearing these lets the first position go to
        // the new target at once, and keeps the old target's acceptance from counting for it.
        session.awaitingStatus = false;
        session.positionPending = false;
        session.accepted = false;
        if (target != 0) {
            XdndMessage enter = message(XdndMessage::Type::enter, target);
            enter.version = session.version;
            out.push_back(enter);
        }
    }
    if (session.target == 0)
        return out;
    if (session.awaitingStatus) {
        // Only the newest move is kept. With moves to 10, 20 and 30 before the status arrives, 10
        // has been sent, 20 is overwritten and 30 goes out on the reply.
        session.positionPending = true;
        session.pendingX = x;
        session.pendingY = y;
        session.pendingTime = time;
    } else {
        sendPosition(session, x, y, time, out);
    }
    return out;
}

std::vector<XdndMessage> xdndStatusReceived(XdndSession& session, uint64_t from, bool accepts)
{
    std::vector<XdndMessage> out;
    // A late status from a window the pointer has left must not change the answer of the current
    // target.
    if (session.phase != XdndSession::Phase::dragging || from == 0 || from != session.target)
        return out;
    session.awaitingStatus = false;
    session.accepted = accepts;
    // The release comes first: once the button is up, a held move is not sent, and this reply
    // alone decides between drop and leave.
    if (session.releasePending)
        settleRelease(session, out);
    else if (session.positionPending)
        sendPosition(session, session.pendingX, session.pendingY, session.pendingTime, out);
    return out;
}

std::vector<XdndMessage> xdndButtonReleased(XdndSession& session, uint64_t time)
{
    std::vector<XdndMessage> out;
    if (session.phase != XdndSession::Phase::dragging || session.releasePending)
        return out;
    if (session.target == 0) {
        session.phase = XdndSession::Phase::cancelled;
        return out;
    }
    session.releaseTime = time;
    session.releasePending = true;
    // With no status outstanding, accepted already holds the target's answer to the last position
    // sent.
    if (!session.awaitingStatus)
        settleRelease(session, out);
    return out;
}

std::vector<XdndMessage> xdndCancelled(XdndSession& session)
{
    std::vector<XdndMessage> out;
    if (session.phase != XdndSession::Phase::dragging)
        return out;
    if (session.target != 0)
        out.push_back(message(XdndMessage::Type::leave, session.target));
    session.phase = XdndSession::Phase::cancelled;
    return out;
}

void xdndFinishedReceived(XdndSession& session, uint64_t from, bool accepted)
{
    if (session.phase != XdndSession::Phase::dropped || from != session.target)
        return;
    // Below version 5 the finished message itself counts as delivery.
    session.delivered = session.version < 5 || accepted;
    session.phase = XdndSession::Phase::finished;
}

std::vector<XdndMessage> xdndTimedOut(XdndSession& session)
{
    if (session.phase == XdndSession::Phase::dropped) {
        // The drag ends with delivered still false, and no leave is sent because the drop already
        // went out.
        session.phase = XdndSession::Phase::finished;
        return {};
    }
    return xdndCancelled(session);
}

bool xdndOver(const XdndSession& session)
{
    return session.phase == XdndSession::Phase::finished || session.phase == XdndSession::Phase::cancelled;
}

bool xdndHoldsPointer(const XdndSession& session)
{
    return session.phase == XdndSession::Phase::dragging && !session.releasePending;
}

bool xdndAnswersSelectionRequest(const XdndSession& session, bool sentByClient, uint64_t time)
{
    // The dropped phase still passes, as the target may ask for the data after the drop.
    if (sentByClient || xdndOver(session))
        return false;
    // Cutting the difference to 32 bits makes it survive the wrap: from 0xFFFFFFF0 to 0x10 gives
    // 0x20, which is accepted, while a time one millisecond before the selection gives 0xFFFFFFFF,
    // which is refused as earlier.
    const auto since = static_cast<uint32_t>(time - session.selectionTime);
    return time == 0 || since < 0x80000000u;
}

std::optional<std::string> xdndSelectionData(std::string_view type, std::string_view uri)
{
    if (type == "text/uri-list")
        return std::string(uri) + "\r\n";
    if (type == "text/plain")
        return std::string(uri);
    return std::nullopt;
}

} // namespace korvane
