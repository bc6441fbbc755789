#!/usr/bin/python3
"""A drop target as a GTK host has one: a window that accepts text/uri-list drops and writes every URI it
receives, one a line, to a file. With --refuse it takes only a type no file drag offers, like a window that
does not accept files.

    drop_target.py <title> <received file> [--refuse]
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    title, received = sys.argv[1], sys.argv[2]
    refuse = "--refuse" in sys.argv[3:]
    window = Gtk.Window(title=title)
    window.set_default_size(300, 200)
    window.move(0, 0)
    label = Gtk.Label(label="no acepta archivos" if refuse else "suelta aqui")
    window.add(label)
    kind = "application/x-korvane-none" if refuse else "text/uri-list"
    window.drag_dest_set(Gtk.DestDefaults.ALL, [Gtk.TargetEntry.new(kind, 0, 0)], Gdk.DragAction.COPY)

    def on_received(_widget, context, _x, _y, data, _info, time):
        uris = data.get_uris() or []
        with open(received, "a", encoding="utf-8") as out:
            for uri in uris:
                out.write(uri + "\n")
        label.set_text("\n".join(uris))
        Gtk.drag_finish(context, bool(uris), False, time)

    window.connect("drag-data-received", on_received)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
