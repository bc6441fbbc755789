#!/usr/bin/env python3
"""A desktop portal that answers the framework's save requests with a real GTK save dialog.

The editor's save dialog on Linux is the desktop portal's, and a bare test machine runs none. This one owns
org.freedesktop.portal.Desktop on the session bus and serves FileChooser.SaveFile: it shows a GTK file chooser
in save mode (title, start folder and proposed name from the request; it asks before replacing a file) and
sends the chosen file back in the Request's Response signal, as a real portal does.

  save_portal.py LOG     one line per request in LOG: the title and the proposed name
"""

import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.FileChooser">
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
requests = 0


def save_file(connection, sender, title, options, invocation):
    global requests
    requests += 1
    handle = "/org/freedesktop/portal/desktop/request/korvane/%d" % requests
    invocation.return_value(GLib.Variant("(o)", (handle,)))

    folder = bytes(options["current_folder"]).rstrip(b"\0").decode() if "current_folder" in options else ""
    name = options.get("current_name", "")
    with open(log_path, "a", encoding="utf-8") as log:
        log.write("%s|%s\n" % (title, name))

    dialog = Gtk.FileChooserDialog(title=title, action=Gtk.FileChooserAction.SAVE)
    dialog.add_buttons("Cancelar", Gtk.ResponseType.CANCEL, "Guardar", Gtk.ResponseType.ACCEPT)
    dialog.set_default_response(Gtk.ResponseType.ACCEPT)
    dialog.set_do_overwrite_confirmation(True)
    if folder:
        dialog.set_current_folder(folder)
    if name:
        dialog.set_current_name(name)

    def answered(chooser, response):
        accepted = response == Gtk.ResponseType.ACCEPT and chooser.get_filename() is not None
        results = {"uris": GLib.Variant("as", [chooser.get_uri()])} if accepted else {}
        chooser.destroy()
        # Sent to the caller alone: the framework reads every message that reaches its connection.
        connection.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (0 if accepted else 1, results)))

    dialog.connect("response", answered)
    dialog.show_all()


def method_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "SaveFile":
        parent, title, options = parameters.unpack()
        save_file(connection, sender, title, options, invocation)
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
