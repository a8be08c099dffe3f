"""The desktop's settings portal, as much of it as a sandboxed GTK process asks for: the engine's web
process, in its sandbox, reads the desktop's settings through org.freedesktop.portal.Settings (on
Wayland), as in a Flatpak, and GDK warns when no portal answers. Desktops run xdg-desktop-portal;
this one has no settings to give. Run on the bus of DBUS_SESSION_BUS_ADDRESS; prints "ready" once it
owns the name, and ends with the bus."""
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = """<node><interface name="org.freedesktop.portal.Settings">
  <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>"""


def call(connection, sender, path, interface, method, params, invocation):
    if method == "ReadAll":
        invocation.return_value(GLib.Variant("(a{sa{sv}})", ({},)))
    else:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    bus.register_object(PATH, info, call, lambda *args: GLib.Variant("u", 1), None)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *args: print("ready", flush=True), lambda *args: loop.quit())
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
