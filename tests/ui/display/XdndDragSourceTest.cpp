// The X11 drag source against a drop target of this test's own, on a virtual display: what reaches a target that
// stops answering, and what is left of a drag once its source or its window is gone.

#include "ui/XdndDragSource.hpp"

// Before Xlib, whose Bool macro breaks it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace korvane;

namespace {

// A top-level window that speaks XDND version 5 and never answers: it only records the messages it gets.
class SilentTarget {
public:
    SilentTarget()
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        const Window root = DefaultRootWindow(display);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        window = XCreateWindow(display, root, 200, 200, 100, 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect, &attributes);
        const long version = 5;
        XChangeProperty(display, window, XInternAtom(display, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XMapRaised(display, window);
        XSync(display, False);
    }
    ~SilentTarget()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    SilentTarget(const SilentTarget&) = delete;
    SilentTarget& operator=(const SilentTarget&) = delete;

    bool ready() const { return display != nullptr; }

    // The names of the client messages that arrived within a moment, in order.
    std::vector<std::string> messages()
    {
        std::vector<std::string> names;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < end) {
            XSync(display, False);
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != ClientMessage || event.xclient.window != window)
                    continue;
                char* name = XGetAtomName(display, event.xclient.message_type);
                names.emplace_back(name != nullptr ? name : "?");
                if (name != nullptr)
                    XFree(name);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return names;
    }

    Display* display = nullptr;
    Window window = 0;
};

// The editor's window: a plain window at the root's origin, so its coordinates are the screen's.
struct EditorWindow {
    EditorWindow()
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 150, 150, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect, &attributes);
        XMapRaised(display, window);
        XSync(display, False);
    }
    ~EditorWindow()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    Display* display = nullptr;
    Window window = 0;
};

const std::string kUri = "file:///tmp/korvane-idea-120bpm.mid";

} // namespace

// A target that took the pointer and then stopped answering must still hear the drag end when a new drag starts
// before the time-out: left without a leave, it stays in the old drag for good.
TEST(XdndDragSource, ANewDragEndsTheOneStillWaitingForItsTarget)
{
    SilentTarget target;
    EditorWindow editor;
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(target.ready() && editor.display != nullptr);
    XdndDragSource source;
    ASSERT_TRUE(source.available());

    source.begin(editor.window, kUri, 10, 10, 1);
    source.pointerMoved(250, 250);
    EXPECT_EQ(target.messages(), (std::vector<std::string>{"XdndEnter", "XdndPosition"}));
    // The button goes up over the target, which never answers the position: the drop waits for it.
    source.released(1);
    source.pump();
    EXPECT_TRUE(source.active());
    EXPECT_FALSE(source.holdsPointer());
    EXPECT_EQ(target.messages(), std::vector<std::string>{});

    // A second drag starts from the editor, away from the target.
    source.begin(editor.window, kUri, 10, 10, 1);
    EXPECT_EQ(target.messages(), std::vector<std::string>{"XdndLeave"});
    source.cancel();
}

// The editor closed mid-drag: its window may be gone before the drag source, which must neither fail on it nor
// leave the target in the drag, the selection owned or the keyboard grabbed.
TEST(XdndDragSource, NothingOutlivesTheEditorClosedMidDrag)
{
    SilentTarget target;
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(target.ready());
    Display* neighbour = target.display;
    const Atom selection = XInternAtom(neighbour, "XdndSelection", False);
    for (const bool windowFirst : {true, false}) {
        SCOPED_TRACE(windowFirst ? "window destroyed first" : "source destroyed first");
        auto editor = std::make_unique<EditorWindow>();
        {
            XdndDragSource source;
            ASSERT_TRUE(source.available());
            source.begin(editor->window, kUri, 10, 10, 1);
            source.pointerMoved(250, 250);
            EXPECT_EQ(target.messages(), (std::vector<std::string>{"XdndEnter", "XdndPosition"}));
            EXPECT_NE(XGetSelectionOwner(neighbour, selection), None);
            if (windowFirst)
                editor.reset();
        }
        editor.reset();
        EXPECT_EQ(target.messages(), std::vector<std::string>{"XdndLeave"});
        EXPECT_EQ(XGetSelectionOwner(neighbour, selection), static_cast<Window>(None));
        // The keyboard is free: another client can take it.
        EXPECT_EQ(XGrabKeyboard(neighbour, target.window, False, GrabModeAsync, GrabModeAsync, CurrentTime),
                  GrabSuccess);
        XUngrabKeyboard(neighbour, CurrentTime);
        XSync(neighbour, False);
    }
}
