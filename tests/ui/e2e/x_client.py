#!/usr/bin/python3
"""A small X client that looks at what a drag leaves behind, as a neighbour on the same display could:

    x_client.py keyboard     "grabbed" when another client holds the keyboard, else "free"
    x_client.py selection    who owns XdndSelection ("none" or "owned"), then, when owned, what the owner answers:
                             "forged <answer>" to a request sent with XSendEvent as a hostile client would,
                             "before <answer>" to a real request for a time before the drag began,
                             "now <answer>" to a real request for CurrentTime
                             where <answer> is "silent", "refused" or the text/uri-list it wrote.
"""
import ctypes
import ctypes.util
import sys
import time

xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
Window = Atom = Time = ctypes.c_ulong


class SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", Window), ("requestor", Window), ("selection", Atom),
                ("target", Atom), ("property", Atom), ("time", Time)]


class AnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xany", AnyEvent), ("xselectionrequest", SelectionRequest),
                ("pad", ctypes.c_long * 24)]


xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = Window
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XInternAtom.restype = Atom
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XGetSelectionOwner.restype = Window
xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, Atom]
xlib.XCreateSimpleWindow.restype = Window
xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
xlib.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
xlib.XConvertSelection.argtypes = [ctypes.c_void_p, Atom, Atom, Atom, Window, Time]
xlib.XGrabKeyboard.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_int, Time]
xlib.XUngrabKeyboard.argtypes = [ctypes.c_void_p, Time]
xlib.XPending.argtypes = [ctypes.c_void_p]
xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XDeleteProperty.argtypes = [ctypes.c_void_p, Window, Atom]
xlib.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
xlib.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                    Atom, ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
                                    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_void_p)]
xlib.XFree.argtypes = [ctypes.c_void_p]

SELECTION_NOTIFY, SELECTION_REQUEST = 31, 30
PROPERTY_CHANGE_MASK = 1 << 22


def property_text(display, window, name):
    kind, fmt, count, after, data = Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    xlib.XGetWindowProperty(display, window, name, 0, 4096, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
                            ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
    if not data.value:
        return None
    text = ctypes.string_at(data.value, count.value).decode("utf-8", "replace") if fmt.value == 8 else "?"
    xlib.XFree(data)
    return text


def answer(display, window, name, seconds):
    """What arrives on our window within the time: the property written, a refusal, or nothing."""
    deadline = time.time() + seconds
    notified = False
    while time.time() < deadline:
        while xlib.XPending(display):
            event = Event()
            xlib.XNextEvent(display, ctypes.byref(event))
            notified = notified or event.type == SELECTION_NOTIFY
        text = property_text(display, window, name)
        if text is not None:
            xlib.XDeleteProperty(display, window, name)
            xlib.XSync(display, 0)
            return text.strip()
        if notified:
            return "refused"
        time.sleep(0.05)
    return "silent"


def main():
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    root = xlib.XDefaultRootWindow(display)
    if sys.argv[1] == "keyboard":
        grabbed = xlib.XGrabKeyboard(display, root, 0, 1, 1, 0) != 0
        xlib.XUngrabKeyboard(display, 0)
        xlib.XSync(display, 0)
        print("grabbed" if grabbed else "free")
        return
    selection = xlib.XInternAtom(display, b"XdndSelection", 0)
    uri_list = xlib.XInternAtom(display, b"text/uri-list", 0)
    into = xlib.XInternAtom(display, b"KORVANE_PROBE", 0)
    owner = xlib.XGetSelectionOwner(display, selection)
    print("owned" if owner else "none")
    if not owner:
        return
    window = xlib.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
    xlib.XSelectInput(display, window, PROPERTY_CHANGE_MASK)
    # A request the owner must not believe: any client can send one naming any window as the requestor.
    forged = Event()
    request = forged.xselectionrequest
    request.type = SELECTION_REQUEST
    request.owner, request.requestor, request.selection = owner, window, selection
    request.target, request.property, request.time = uri_list, into, 0
    xlib.XSendEvent(display, owner, 0, 0, ctypes.byref(forged))
    xlib.XFlush(display)
    # Short: the drag being looked at gives up waiting for its target after three seconds.
    print("forged", answer(display, window, into, 0.8))
    for label, when in (("before", 1), ("now", 0)):
        xlib.XConvertSelection(display, selection, uri_list, into, window, when)
        xlib.XFlush(display)
        print(label, answer(display, window, into, 1.0))


if __name__ == "__main__":
    main()
