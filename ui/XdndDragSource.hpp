#pragma once

// The X11 side of dragging a file out of the editor: finds the XDND-aware window under the pointer, sends the
// messages XdndSession asks for, answers the target's status, finished and selection requests. It uses its own
// connection to the display and a hidden window of its own as the drag source, so the framework's window and
// event loop stay untouched; the button press that started the drag keeps the pointer grabbed by the editor's
// window, which goes on delivering motion and release wherever the pointer goes. The keyboard is grabbed for Escape
// only while that button is down, and the selection is given up as soon as the drag ends.
//
// Built only where the editor runs on X11; elsewhere every call does nothing and available() is false.

#include <cstdint>
#include <memory>
#include <string>

namespace korvane {

class XdndDragSource {
public:
    XdndDragSource();
    ~XdndDragSource();
    XdndDragSource(const XdndDragSource&) = delete;
    XdndDragSource& operator=(const XdndDragSource&) = delete;

    // Whether a drag can start at all: an X display could be opened.
    bool available();
    // Starts dragging the file at uri from the editor's window, with the pointer at window pixels x, y and the
    // given button down.
    void begin(uintptr_t editorWindow, const std::string& uri, double x, double y, uint32_t button);
    void pointerMoved(double x, double y);
    // A button went up; only the one that started the drag drops.
    void released(uint32_t button);
    void cancel();
    // Reads the replies of targets; called from every idle call and during the drag.
    void pump();
    bool active() const;
    // The button that started the drag is still down (see xdndHoldsPointer).
    bool holdsPointer() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

} // namespace korvane
