#!/usr/bin/python3
"""A stand-in for the desktop's org.kde.StatusNotifierWatcher on the session bus.

  sni_watcher.py serve LOG [--no-host]   the watcher; writes "ready", then
                                         "item SERVICE" for every item registered
  sni_watcher.py host on|off             a host registers with it, or goes away
  sni_watcher.py icon SERVICE            the item's status and its first
                                         icon's size: "Active 16x16"
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
CONTROL = "org.quotedesk.test.Watcher"
ITEM = "org.kde.StatusNotifierItem"


# Clients such as Qt read the properties only when the object lists them.
INTROSPECTION = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface" type="s" direction="in"/><arg name="props" type="a{sv}" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml" type="s" direction="out"/></method>
  </interface>
  <interface name="org.quotedesk.test.Watcher">
    <method name="SetHost"><arg name="on" type="b" direction="in"/></method>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus, log, host):
        super().__init__(bus, PATH)
        self.log = log
        self.host = host
        self.items = []

    def note(self, line):
        with open(self.log, "a") as f:
            f.write(line + "\n")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        if service.startswith("/"):  # an object path on the caller's connection
            service = sender
        self.items.append(service)
        self.note("item " + service)
        self.StatusNotifierItemRegistered(service)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        self.SetHost(True)

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    @dbus.service.signal(WATCHER)
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.signal(WATCHER)
    def StatusNotifierHostUnregistered(self):
        pass

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.GetAll(interface)
        if name not in props:
            raise dbus.exceptions.DBusException(
                "no property " + name, name="org.freedesktop.DBus.Error.UnknownProperty")
        return props[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != WATCHER:
            return {}
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(self.host),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(CONTROL, in_signature="b")
    def SetHost(self, on):
        self.host = bool(on)
        self.note("host " + ("on" if on else "off"))
        if on:
            self.StatusNotifierHostRegistered()
        else:
            self.StatusNotifierHostUnregistered()


def serve(log, host):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, log, host)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    watcher.note("ready")
    GLib.MainLoop().run()
    del name


def main(args):
    if len(args) >= 2 and args[0] == "serve":
        serve(args[1], "--no-host" not in args[2:])
    elif len(args) == 2 and args[0] == "host" and args[1] in ("on", "off"):
        watcher = dbus.SessionBus().get_object(WATCHER, PATH)
        watcher.SetHost(args[1] == "on", dbus_interface=CONTROL)
    elif len(args) == 2 and args[0] == "icon":
        item = dbus.SessionBus().get_object(args[1], "/StatusNotifierItem")
        props = dbus.Interface(item, dbus.PROPERTIES_IFACE)
        status = props.Get(ITEM, "Status")
        pixmaps = props.Get(ITEM, "IconPixmap")
        size = "%dx%d" % (pixmaps[0][0], pixmaps[0][1]) if pixmaps else "none"
        print(status, size)
    else:
        sys.stderr.write(__doc__)
        return 64
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
