#!/usr/bin/env python3
"""A desktop portal that answers the framework's file dialog requests with real GTK file choosers.

The editor's file dialogs on Linux are the desktop portal's whenever one runs, and a bare test machine runs none.
This one owns org.freedesktop.portal.Desktop on the session bus and serves FileChooser.OpenFile and SaveFile: it
shows a GTK file chooser (title and start folder from the request, and for saving the proposed name; it asks
before replacing a file) and sends the chosen file's URI back in the Request's Response signal, as a real
portal does.

  file_portal.py LOG ANSWERS

One line per request in LOG: the method, the title, the start folder and the proposed name, joined by "|".
When the file ANSWERS holds lines, each request takes the first of them instead of showing a chooser: a URI to
answer as it is, or "-" for a cancel. That is how a test sends what no GTK chooser would, such as another
machine's URI.
"""

import os
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SaveFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>
"""

log_path = sys.argv[1]
answers_path = sys.argv[2]
requests = 0


def scripted_answer():
    """The first line of the answers file, removed from it, or None when there is none."""
    try:
        with open(answers_path, "rb") as answers:
            lines = answers.read().split(b"\n")
    except FileNotFoundError:
        return None
    if not lines or not lines[0]:
        return None
    with open(answers_path, "wb") as answers:
        answers.write(b"\n".join(lines[1:]))
    return lines[0].decode()


def file_request(connection, sender, method, title, options, invocation):
    global requests
    requests += 1
    handle = "/org/freedesktop/portal/desktop/request/korvane/%d" % requests
    invocation.return_value(GLib.Variant("(o)", (handle,)))

    folder = bytes(options["current_folder"]).rstrip(b"\0") if "current_folder" in options else b""
    name = options.get("current_name", "")
    with open(log_path, "ab") as log:
        log.write(b"%s|%s|%s|%s\n" % (method.encode(), title.encode(), folder, name.encode()))

    def respond(uri):
        results = {"uris": GLib.Variant("as", [uri])} if uri is not None else {}
        # Sent to the caller alone: the framework reads every message that reaches its connection.
        connection.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (0 if uri is not None else 1, results)))

    answer = scripted_answer()
    if answer is not None:
        respond(None if answer == "-" else answer)
        return

    saving = method == "SaveFile"
    dialog = Gtk.FileChooserDialog(title=title,
                                   action=Gtk.FileChooserAction.SAVE if saving else Gtk.FileChooserAction.OPEN)
    dialog.add_buttons("Cancelar", Gtk.ResponseType.CANCEL, "Guardar" if saving else "Abrir",
                       Gtk.ResponseType.ACCEPT)
    dialog.set_default_response(Gtk.ResponseType.ACCEPT)
    dialog.set_do_overwrite_confirmation(saving)
    if folder:
        dialog.set_current_folder_file(Gio.File.new_for_path(os.fsdecode(folder)))
    if name:
        dialog.set_current_name(name)

    def answered(chooser, response):
        accepted = response == Gtk.ResponseType.ACCEPT and chooser.get_filename() is not None
        uri = chooser.get_uri() if accepted else None
        chooser.destroy()
        respond(uri)

    dialog.connect("response", answered)
    dialog.show_all()


def method_call(connection, sender, path, interface, method, parameters, invocation):
    if method in ("OpenFile", "SaveFile"):
        parent, title, options = parameters.unpack()
        file_request(connection, sender, method, title, options, invocation)
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def bus_acquired(connection, _name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], method_call, None, None)


# Stopped by the session script: a clean exit.
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, bus_acquired,
                 lambda *_: print("portal ready", flush=True), lambda *_: Gtk.main_quit())
Gtk.main()
