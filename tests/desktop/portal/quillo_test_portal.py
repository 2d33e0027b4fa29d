#!/usr/bin/python3
"""A desktop's portal backend for the tests, run behind the real xdg-desktop-portal.

Implements org.freedesktop.impl.portal.GlobalShortcuts and RemoteDesktop as a desktop would, with
its behaviour chosen by QUILLO_TEST_PORTAL_MODE:
  bind     ListShortcuts finds nothing, BindShortcuts binds what was asked; RemoteDesktop allows
           the keyboard and grants persistence
  bound    the shortcut is bound already (from an earlier run)
  refuse   BindShortcuts and RemoteDesktop's Start are cancelled by the user (response 1)
  partial  BindShortcuts succeeds but binds none of the shortcuts asked for
  kde-bound, kde-keyless
           as bind, on a desktop with KDE's kglobalaccel (org.kde.kglobalaccel), which gives the
           shortcut's action Alt+Space, or no key at all (another component holds the one asked for)
Every call is appended as one JSON line to QUILLO_TEST_PORTAL_LOG. The test drives the desktop
through org.quillo.TestPortal.Emit("Activated" | "Deactivated") and ChangeTrigger(description), which
rebinds every shortcut to another trigger as the desktop's own settings would. Prints READY once
it owns its name.
"""
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.quillotest"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.impl.portal.GlobalShortcuts"
REMOTE_DESKTOP = "org.freedesktop.impl.portal.RemoteDesktop"
CONTROL = "org.quillo.TestPortal"
KEYBOARD = 1
PROPERTIES = {
    SHORTCUTS: {"version": dbus.UInt32(1)},
    REMOTE_DESKTOP: {"version": dbus.UInt32(2), "AvailableDeviceTypes": dbus.UInt32(KEYBOARD | 2)},
}

MODE = os.environ.get("QUILLO_TEST_PORTAL_MODE", "bind")
LOG = os.environ["QUILLO_TEST_PORTAL_LOG"]
TRIGGER = ["Ctrl+Alt+Space"]


def record(call, **fields):
    with open(LOG, "a", encoding="utf-8") as log:
        log.write(json.dumps(dict(call=call, **fields)) + "\n")


def shortcut_ids(shortcuts):
    return [str(shortcut[0]) for shortcut in shortcuts]


def bound_list(shortcuts):
    return dbus.Array(
        [dbus.Struct((dbus.String(identifier), dbus.Dictionary(
            {"description": dbus.String(str(props.get("description", ""))),
             "trigger_description": dbus.String(TRIGGER[0])}, signature="sv")))
         for identifier, props in shortcuts],
        signature="(sa{sv})")


class RemoteDesktopSide(dbus.service.Object):
    """RemoteDesktop's methods; a class of their own because CreateSession also exists on
    GlobalShortcuts (dbus-python finds a member by its Python name, per class)."""

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session, app_id, options):
        record("RemoteDesktop.CreateSession", session=str(session))
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oosa{sv}", out_signature="ua{sv}")
    def SelectDevices(self, handle, session, app_id, options):
        restore = options.get("restore_data")
        record("RemoteDesktop.SelectDevices", types=int(options.get("types", 0)),
               persist_mode=int(options.get("persist_mode", 0)),
               restore_data=None if restore is None else str(restore[2]))
        self.persist_mode = int(options.get("persist_mode", 0))
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oossa{sv}", out_signature="ua{sv}")
    def Start(self, handle, session, app_id, parent_window, options):
        record("RemoteDesktop.Start", session=str(session))
        if MODE == "refuse":
            return dbus.UInt32(1), dbus.Dictionary({}, signature="sv")
        results = {"devices": dbus.UInt32(KEYBOARD)}
        if getattr(self, "persist_mode", 0):
            results["persist_mode"] = dbus.UInt32(self.persist_mode)
            results["restore_data"] = dbus.Struct(
                ("quillotest", dbus.UInt32(1), dbus.String("keyboard allowed", variant_level=1)), signature="suv")
        return dbus.UInt32(0), dbus.Dictionary(results, signature="sv")

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeycode(self, session, options, keycode, state):
        record("RemoteDesktop.NotifyKeyboardKeycode", keycode=int(keycode), state=int(state))


class KGlobalAccel(dbus.service.Object):
    """The part of KDE's kglobalaccel that tells an action's active keys."""

    ALT_SPACE = 0x08000000 | 0x20  # Qt::AltModifier | Qt::Key_Space

    @dbus.service.method("org.kde.KGlobalAccel", in_signature="as", out_signature="ai")
    def shortcut(self, action_id):
        record("KGlobalAccel.shortcut", action=[str(part) for part in action_id])
        keys = [self.ALT_SPACE] if MODE == "kde-bound" and str(action_id[0]) == "quillo_push_to_talk" else []
        return dbus.Array(keys, signature="i")


class Desktop(RemoteDesktopSide):
    def __init__(self, bus):
        super().__init__(bus, OBJECT_PATH)
        self.sessions = []
        self.bound = {}

    @dbus.service.method(SHORTCUTS, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session, app_id, options):
        asked = options.get("shortcuts", [])
        record("CreateSession", session=str(session), app_id=str(app_id), shortcuts=shortcut_ids(asked),
               triggers=[str(props.get("preferred_trigger", "")) for _, props in asked])
        self.sessions.append(session)
        if MODE == "bound":
            self.bound[str(session)] = [(identifier, props) for identifier, props in asked]
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(SHORTCUTS, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session):
        shortcuts = self.bound.get(str(session), [])
        record("ListShortcuts", session=str(session), shortcuts=shortcut_ids(shortcuts))
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": bound_list(shortcuts)}, signature="sv")

    @dbus.service.method(SHORTCUTS, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session, shortcuts, parent_window, options):
        record("BindShortcuts", session=str(session), shortcuts=shortcut_ids(shortcuts))
        if MODE == "refuse":
            return dbus.UInt32(1), dbus.Dictionary({}, signature="sv")
        granted = [] if MODE == "partial" else [(identifier, props) for identifier, props in shortcuts]
        self.bound[str(session)] = granted
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": bound_list(granted)}, signature="sv")

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session, shortcuts):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return PROPERTIES[str(interface)][str(name)]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(PROPERTIES.get(str(interface), {}), signature="sv")

    @dbus.service.method(CONTROL, in_signature="s", out_signature="u")
    def Emit(self, which):
        count = 0
        for session in self.sessions:
            for identifier, _ in self.bound.get(str(session), []):
                getattr(self, which)(session, identifier, dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))
                count += 1
        return dbus.UInt32(count)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="u")
    def ChangeTrigger(self, description):
        TRIGGER[0] = str(description)
        for session in self.sessions:
            self.ShortcutsChanged(session, bound_list(self.bound.get(str(session), [])))
        return dbus.UInt32(len(self.sessions))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(BUS_NAME, bus)
    desktop = Desktop(bus)
    if MODE.startswith("kde-"):
        accel_name = dbus.service.BusName("org.kde.kglobalaccel", bus)
        accel = KGlobalAccel(bus, "/kglobalaccel")
    print("READY", flush=True)
    GLib.MainLoop().run()
    del name, desktop


if __name__ == "__main__":
    sys.exit(main())
