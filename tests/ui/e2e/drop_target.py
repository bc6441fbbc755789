#!/usr/bin/python3
"""A drop target as a GTK host has one: a window that accepts text/uri-list drops and writes every URI it
receives, one a line, to a file.

    drop_target.py <title> <received file> [--refuse | --never-finish | --proxy]

--refuse        takes only a type no file drag offers, like a window that does not accept files
--never-finish  accepts the drop and reads the file but never tells the source it finished, like a busy or hung
                application: the source waits for it until its time-out
--proxy         delegates its XDND messages to a hidden window of its own, as XDND proxies do (embedded
                toolkits, sandboxes): only the proxy announces XdndAware, both name the proxy in XdndProxy
"""
import ctypes
import ctypes.util
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, Gdk, GLib, Gtk  # noqa: E402,F401


def delegate_to_proxy(window, proxy):
    """Sets the XDND proxy properties through a connection of our own; properties live on the server."""
    xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                     ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    xlib.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    aware = xlib.XInternAtom(display, b"XdndAware", 0)
    named = xlib.XInternAtom(display, b"XdndProxy", 0)
    xa_window, xa_atom, replace = 33, 4, 0
    target_id = window.get_window().get_xid()
    proxy_id = ctypes.c_ulong(proxy.get_window().get_xid())
    version = ctypes.c_ulong(5)
    xlib.XDeleteProperty(display, target_id, aware)
    xlib.XChangeProperty(display, target_id, named, xa_window, 32, replace, ctypes.byref(proxy_id), 1)
    xlib.XChangeProperty(display, proxy_id.value, named, xa_window, 32, replace, ctypes.byref(proxy_id), 1)
    xlib.XChangeProperty(display, proxy_id.value, aware, xa_atom, 32, replace, ctypes.byref(version), 1)
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)
    return False


def main():
    title, received = sys.argv[1], sys.argv[2]
    options = sys.argv[3:]
    refuse = "--refuse" in options
    never_finish = "--never-finish" in options
    window = Gtk.Window(title=title)
    window.set_default_size(300, 200)
    window.move(0, 0)
    label = Gtk.Label(label="no acepta archivos" if refuse else "suelta aqui")
    window.add(label)
    kind = "application/x-korvane-none" if refuse else "text/uri-list"
    targets = [Gtk.TargetEntry.new(kind, 0, 0)]
    if never_finish:
        # The data is asked for by hand, and nothing calls drag_finish.
        window.drag_dest_set(Gtk.DestDefaults.MOTION | Gtk.DestDefaults.HIGHLIGHT, targets, Gdk.DragAction.COPY)

        def on_drop(widget, context, _x, _y, time):
            widget.drag_get_data(context, Gdk.Atom.intern(kind, False), time)
            return True

        window.connect("drag-drop", on_drop)
    else:
        window.drag_dest_set(Gtk.DestDefaults.ALL, targets, Gdk.DragAction.COPY)

    def on_received(_widget, context, _x, _y, data, _info, time):
        uris = data.get_uris() or []
        with open(received, "a", encoding="utf-8") as out:
            for uri in uris:
                out.write(uri + "\n")
        label.set_text("\n".join(uris))
        if not never_finish:
            Gtk.drag_finish(context, bool(uris), False, time)

    window.connect("drag-data-received", on_received)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    if "--proxy" in options:
        proxy = Gtk.Window(title=title + " (proxy)")
        proxy.realize()
        # After GTK has announced the window itself, once the main loop runs.
        GLib.timeout_add(300, delegate_to_proxy, window, proxy)
    Gtk.main()


if __name__ == "__main__":
    main()
