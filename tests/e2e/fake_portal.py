"""A stand-in for the XDG desktop portal's Settings interface on the session bus, for tests:
answers Read and ReadOne for org.freedesktop.appearance color-scheme and emits SettingChanged
when a line "dark", "light" or "none" arrives on standard input. Prints "ready" once it owns
its name.

Run with Debian's /usr/bin/python3 (GLib's introspection lives there).
"""

import sys
import threading

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
VALUES = {"none": 0, "dark": 1, "light": 2}

scheme = VALUES.get(sys.argv[1] if len(sys.argv) > 1 else "dark", 1)
loop = GLib.MainLoop()
connection = None


def call(conn, sender, path, interface, method, params, invocation):
    namespace, key = params.unpack()
    if namespace != "org.freedesktop.appearance" or key != "color-scheme":
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such key")
        return
    value = GLib.Variant("u", scheme)
    if method == "Read":  # version 1 wraps the value once more
        value = GLib.Variant("v", value)
    invocation.return_value(GLib.Variant("(v)", (value,)))


def get_property(conn, sender, path, interface, name):
    return GLib.Variant("u", 2)


def acquired(conn, name):
    print("ready", flush=True)


def change(line):
    global scheme
    scheme = VALUES[line]
    connection.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                           GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                                  GLib.Variant("u", scheme))))
    return False


def read_commands():
    for line in sys.stdin:
        line = line.strip()
        if line in VALUES:
            GLib.idle_add(change, line)
    GLib.idle_add(loop.quit)


connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
connection.register_object(PATH, info, call, get_property, None)
Gio.bus_own_name_on_connection(connection, NAME, Gio.BusNameOwnerFlags.NONE, acquired, None)
threading.Thread(target=read_commands, daemon=True).start()
loop.run()
