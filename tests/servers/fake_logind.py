#!/usr/bin/python3
"""A stand-in for systemd-logind on a private bus, for tests of the schedule service (no
logind runs on a test machine): it answers Inhibit (a pipe whose far end it watches),
ListSessions and PowerOff, and emits PrepareForShutdown and SessionRemoved when told so on
standard input ("shutdown", "cancel", "logoff <session>"). What happens is written, one
line each, to standard output: "ready", "inhibit <what> <mode>", "released", "poweroff".

    fake_logind.py BUS_ADDRESS
"""
import os
import sys

import dbus
import dbus.service
import dbus.mainloop.glib
from gi.repository import GLib

MANAGER = "org.freedesktop.login1.Manager"
SESSIONS = [("c1", 1000, "ann", "seat0", "/org/freedesktop/login1/session/c1"),
            ("c2", 0, "root", "", "/org/freedesktop/login1/session/c2")]


def say(text):
    print(text, flush=True)


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        r, w = os.pipe()
        fd = dbus.types.UnixFd(w)  # takes its own copy
        os.close(w)

        def gone(source, condition):
            if not os.read(source, 64):
                say("released")
                os.close(source)
                return False
            return True

        GLib.io_add_watch(r, GLib.IO_IN | GLib.IO_HUP, gone)
        say("inhibit %s %s" % (what, mode))
        return fd

    @dbus.service.method(MANAGER, in_signature="", out_signature="a(susso)")
    def ListSessions(self):
        return [(i, dbus.UInt32(u), n, s, dbus.ObjectPath(p)) for i, u, n, s, p in SESSIONS]

    @dbus.service.method(MANAGER, in_signature="b", out_signature="")
    def PowerOff(self, interactive):
        say("poweroff")

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForShutdown(self, start):
        pass

    @dbus.service.signal(MANAGER, signature="so")
    def SessionRemoved(self, session, path):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    name = dbus.service.BusName("org.freedesktop.login1", bus)
    manager = Manager(bus)
    loop = GLib.MainLoop()

    pending = [b""]

    def command(source, condition):
        # Raw reads: a buffered reader would keep a second line where the watch never looks.
        data = os.read(0, 4096)
        if not data:
            loop.quit()
            return False
        pending[0] += data
        *lines, pending[0] = pending[0].split(b"\n")
        for line in lines:
            words = line.decode().split()
            if words == ["shutdown"]:
                manager.PrepareForShutdown(True)
            elif words == ["cancel"]:
                manager.PrepareForShutdown(False)
            elif len(words) == 2 and words[0] == "logoff":
                manager.SessionRemoved(words[1], dbus.ObjectPath("/org/freedesktop/login1/session/" + words[1]))
        return True

    GLib.io_add_watch(0, GLib.IO_IN | GLib.IO_HUP, command)
    say("ready")
    loop.run()
    del name


if __name__ == "__main__":
    main()
