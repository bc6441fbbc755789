#include "ui/XdndDragSource.hpp"

#include "ui/XdndSession.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;
// A target that stops answering must not keep the editor in a drag: after this, the drag is given up.
constexpr auto kReplyTimeout = std::chrono::seconds(3);

int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

// Windows of other applications can go away at any moment, and Xlib's default answer to a request on a gone
// window ends the process: the host with it. While one of these lives, such errors on this connection are
// dropped; the handler is process-wide, so it is put back as soon as the replies are in.
class XErrorsIgnored {
public:
    explicit XErrorsIgnored(Display* display) : display(display), previous(XSetErrorHandler(ignoreError)) {}
    ~XErrorsIgnored()
    {
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    XErrorsIgnored(const XErrorsIgnored&) = delete;
    XErrorsIgnored& operator=(const XErrorsIgnored&) = delete;

private:
    Display* display;
    XErrorHandler previous;
};

} // namespace

struct XdndDragSource::Connection {
    Display* display = nullptr;
    Window root = 0;
    Window source = 0; // hidden: targets send their replies to it, and it owns the selection
    Window editor = 0;
    Atom aware = 0, proxy = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0, selection = 0,
         actionCopy = 0, uriList = 0, textPlain = 0, targets = 0, atomType = 0, timestamp = 0;
    XdndSession session;
    std::string uri;
    bool running = false;
    uint32_t button = 0;       // the one that started the drag
    bool keyboardHeld = false; // grabbed for Escape while the button is down
    Clock::time_point lastChange;
    // The button press that started the drag grabbed the pointer for the editor's window, whose cursor is then
    // shown wherever the pointer goes: it tells whether the window under it would take the file.
    Cursor dropCursor = 0;
    Cursor noDropCursor = 0;
    int shownCursor = -1; // -1 the editor's own, 0 no drop, 1 drop

    void showCursor(int which)
    {
        if (which == shownCursor || editor == 0)
            return;
        if (which < 0)
            XUndefineCursor(display, editor);
        else
            XDefineCursor(display, editor, which == 1 ? dropCursor : noDropCursor);
        shownCursor = which;
        XFlush(display);
    }

    ~Connection()
    {
        if (display != nullptr) {
            if (dropCursor != 0)
                XFreeCursor(display, dropCursor);
            if (noDropCursor != 0)
                XFreeCursor(display, noDropCursor);
            if (source != 0)
                XDestroyWindow(display, source);
            XCloseDisplay(display);
        }
    }

    bool open()
    {
        if (display != nullptr)
            return true;
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return false;
        root = DefaultRootWindow(display);
        dropCursor = XCreateFontCursor(display, XC_hand2);
        noDropCursor = XCreateFontCursor(display, XC_X_cursor);
        XSetWindowAttributes attributes{};
        source =
            XCreateWindow(display, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, &attributes);
        // Property changes on the source window tell the server's time (see serverTime).
        XSelectInput(display, source, PropertyChangeMask);
        const char* names[] = {"XdndAware",     "XdndProxy",  "XdndEnter",    "XdndPosition",  "XdndStatus",
                               "XdndLeave",     "XdndDrop",   "XdndFinished", "XdndSelection", "XdndActionCopy",
                               "text/uri-list", "text/plain", "TARGETS",      "ATOM",          "_KORVANE_DRAG_TIME"};
        Atom* fields[] = {&aware,     &proxy,      &enter,   &position,  &status,  &leave,    &drop,     &finished,
                          &selection, &actionCopy, &uriList, &textPlain, &targets, &atomType, &timestamp};
        constexpr int kAtomCount = sizeof fields / sizeof fields[0];
        static_assert(sizeof names / sizeof names[0] == kAtomCount, "one name per atom");
        Atom atoms[kAtomCount];
        XInternAtoms(display, const_cast<char**>(names), kAtomCount, False, atoms);
        for (int i = 0; i < kAtomCount; ++i)
            *fields[i] = atoms[i];
        return true;
    }

    // The server's time now: an empty append to a property of our own window comes back as a PropertyNotify
    // stamped with it. The selection must be taken with a real time, which the target's request is checked against.
    Time serverTime()
    {
        XChangeProperty(display, source, timestamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        XIfEvent(
            display, &event,
            [](Display*, XEvent* candidate, XPointer argument) -> Bool {
                const auto* self = reinterpret_cast<const Connection*>(argument);
                return candidate->type == PropertyNotify && candidate->xproperty.window == self->source &&
                       candidate->xproperty.atom == self->timestamp;
            },
            reinterpret_cast<XPointer>(this));
        return event.xproperty.time;
    }

    // A window's 32-bit property of one value, or 0 when it has none.
    unsigned long propertyOf(Window window, Atom property)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        unsigned long value = 0;
        if (XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr && format == 32 && count == 1)
            value = *reinterpret_cast<unsigned long*>(data);
        if (data != nullptr)
            XFree(data);
        return value;
    }

    // Where a target's messages go: a proxy that names itself as its own proxy, as the protocol asks, or the
    // target itself. A proxy that does not is stale (left behind by a program that ended) and ignored.
    Window destinationOf(Window target)
    {
        const auto named = static_cast<Window>(propertyOf(target, proxy));
        return named != 0 && static_cast<Window>(propertyOf(named, proxy)) == named ? named : target;
    }

    // The XDND version a window speaks, or 0 when it speaks none: announced by its proxy when it has one, which
    // takes the messages in its place.
    int32_t awareVersion(Window window) { return static_cast<int32_t>(propertyOf(destinationOf(window), aware)); }

    // Down from the root to the deepest window under the point, stopping at the first one that speaks XDND: the
    // top-level of another application, whatever the window manager put around it.
    Window targetAt(int rootX, int rootY, int32_t& version)
    {
        Window window = root;
        for (int depth = 0; depth < 64; ++depth) {
            int x = 0, y = 0;
            Window child = 0;
            if (!XTranslateCoordinates(display, root, window, rootX, rootY, &x, &y, &child) || child == 0)
                break;
            window = child;
            version = awareVersion(window);
            if (version > 0)
                return window;
        }
        version = 0;
        return 0;
    }

    void send(const std::vector<XdndMessage>& messages)
    {
        for (const XdndMessage& m : messages) {
            XEvent event{};
            XClientMessageEvent& client = event.xclient;
            client.type = ClientMessage;
            client.display = display;
            client.window = m.window;
            client.format = 32;
            client.data.l[0] = static_cast<long>(source);
            switch (m.type) {
            case XdndMessage::Type::enter:
                client.message_type = enter;
                client.data.l[1] = static_cast<long>(m.version) << 24;
                client.data.l[2] = static_cast<long>(uriList);
                client.data.l[3] = static_cast<long>(textPlain);
                break;
            case XdndMessage::Type::position:
                client.message_type = position;
                client.data.l[2] = (static_cast<long>(m.x) << 16) | (m.y & 0xffff);
                client.data.l[3] = static_cast<long>(m.time);
                client.data.l[4] = static_cast<long>(actionCopy);
                break;
            case XdndMessage::Type::leave:
                client.message_type = leave;
                break;
            case XdndMessage::Type::drop:
                client.message_type = drop;
                client.data.l[2] = static_cast<long>(m.time);
                break;
            }
            XSendEvent(display, destinationOf(m.window), False, NoEventMask, &event);
        }
        if (!messages.empty())
            lastChange = Clock::now();
        XFlush(display);
    }

    void answerSelection(const XSelectionRequestEvent& request)
    {
        XEvent reply{};
        XSelectionEvent& notify = reply.xselection;
        notify.type = SelectionNotify;
        notify.display = display;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.time = request.time;
        notify.property = 0;
        const Atom property = request.property != 0 ? request.property : request.target;
        const bool answered = request.selection == selection && request.owner == source &&
                              xdndAnswersSelectionRequest(session, request.send_event != 0, request.time);
        // Nothing is written to a window that a request names unless the request is answered; a real one is told no,
        // a forged one hears nothing.
        if (answered && request.target == targets) {
            const Atom offered[] = {targets, uriList, textPlain};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 3);
            notify.property = property;
        } else if (answered) {
            char* name = XGetAtomName(display, request.target);
            const std::optional<std::string> data = xdndSelectionData(name != nullptr ? name : "", uri);
            if (name != nullptr)
                XFree(name);
            if (data) {
                XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
                notify.property = property;
            }
        }
        if (request.send_event == 0)
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        XFlush(display);
    }

    // The button is up: the keyboard and the cursor go back to the editor, whatever the target still answers.
    void letPointerGo()
    {
        if (keyboardHeld)
            XUngrabKeyboard(display, CurrentTime);
        keyboardHeld = false;
        showCursor(-1);
    }

    // The drag is over: nothing of it outlives it, the selection included, unless another owner took it since.
    void end()
    {
        running = false;
        letPointerGo();
        if (XGetSelectionOwner(display, selection) == source)
            XSetSelectionOwner(display, selection, None, static_cast<Time>(session.selectionTime));
        XFlush(display);
    }
};

XdndDragSource::XdndDragSource() : connection(std::make_unique<Connection>()) {}

XdndDragSource::~XdndDragSource()
{
    cancel();
}

bool XdndDragSource::available()
{
    return connection->open();
}

void XdndDragSource::begin(uintptr_t editorWindow, const std::string& uri, double x, double y, uint32_t button)
{
    Connection& c = *connection;
    if (!c.open())
        return;
    const XErrorsIgnored guard(c.display);
    // A drag still waiting for its target ends as a cancel does: a target that has not had the drop hears it leave.
    if (c.running) {
        c.send(xdndCancelled(c.session));
        c.end();
    }
    c.editor = static_cast<Window>(editorWindow);
    c.uri = uri;
    c.session = XdndSession{};
    c.session.selectionTime = c.serverTime();
    c.button = button;
    c.running = true;
    c.shownCursor = -1;
    c.lastChange = Clock::now();
    XSetSelectionOwner(c.display, c.selection, c.source, static_cast<Time>(c.session.selectionTime));
    // Escape must reach the drag wherever the pointer is, as keys would otherwise go to the window under it.
    c.keyboardHeld = XGrabKeyboard(c.display, c.root, False, GrabModeAsync, GrabModeAsync,
                                   static_cast<Time>(c.session.selectionTime)) == GrabSuccess;
    pointerMoved(x, y);
}

void XdndDragSource::pointerMoved(double x, double y)
{
    Connection& c = *connection;
    if (!c.running)
        return;
    const XErrorsIgnored guard(c.display);
    // The editor's window sits inside the host's: only the root knows where the pointer is on screen.
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(c.display, c.editor, c.root, static_cast<int>(x), static_cast<int>(y), &rootX, &rootY,
                          &child);
    int32_t version = 0;
    const Window target = c.targetAt(rootX, rootY, version);
    c.send(xdndPointerMoved(c.session, target, version, rootX, rootY, c.session.selectionTime));
    pump();
}

void XdndDragSource::released(uint32_t button)
{
    Connection& c = *connection;
    if (!c.running || button != c.button || !xdndHoldsPointer(c.session))
        return;
    const XErrorsIgnored guard(c.display);
    c.send(xdndButtonReleased(c.session, c.session.selectionTime));
    c.letPointerGo();
    pump();
}

void XdndDragSource::cancel()
{
    Connection& c = *connection;
    if (!c.running)
        return;
    const XErrorsIgnored guard(c.display);
    c.send(xdndCancelled(c.session));
    c.end();
}

void XdndDragSource::pump()
{
    Connection& c = *connection;
    if (c.display == nullptr || (!c.running && XPending(c.display) == 0))
        return;
    const XErrorsIgnored guard(c.display);
    while (XPending(c.display) > 0) {
        XEvent event;
        XNextEvent(c.display, &event);
        if (event.type == SelectionRequest) {
            c.answerSelection(event.xselectionrequest);
        } else if (event.type == KeyPress && c.running && c.keyboardHeld) {
            if (XLookupKeysym(&event.xkey, 0) == XK_Escape)
                c.send(xdndCancelled(c.session));
        } else if (event.type == ClientMessage && c.running && event.xclient.window == c.source) {
            const XClientMessageEvent& client = event.xclient;
            auto from = static_cast<uint64_t>(client.data.l[0]);
            // A proxy may sign its replies itself rather than with the window it stands in for.
            if (from != 0 && from != c.session.target && from == c.destinationOf(c.session.target))
                from = c.session.target;
            if (client.message_type == c.status)
                c.send(xdndStatusReceived(c.session, from, (client.data.l[1] & 1) != 0));
            else if (client.message_type == c.finished)
                xdndFinishedReceived(c.session, from, (client.data.l[1] & 1) != 0);
        }
    }
    if (c.running && (c.session.releasePending || c.session.phase == XdndSession::Phase::dropped) &&
        Clock::now() - c.lastChange > kReplyTimeout)
        c.send(xdndTimedOut(c.session));
    if (c.running && xdndHoldsPointer(c.session))
        c.showCursor(c.session.accepted ? 1 : 0);
    else if (c.running && !xdndOver(c.session))
        c.letPointerGo();
    if (c.running && xdndOver(c.session))
        c.end();
}

bool XdndDragSource::active() const
{
    return connection->running;
}

bool XdndDragSource::holdsPointer() const
{
    return connection->running && xdndHoldsPointer(connection->session);
}

} // namespace korvane
