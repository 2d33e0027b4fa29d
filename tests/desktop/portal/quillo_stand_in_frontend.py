#!/usr/bin/python3
"""A stand-in for xdg-desktop-portal itself (the frontend), for interfaces newer than the portal
Debian 12 ships (1.16): the host Registry (1.19.4), GlobalShortcuts version 2 (ConfigureShortcuts),
RemoteDesktop version 2 (persist_mode and restore_token, 1.17) and Clipboard (1.17). It owns
org.freedesktop.portal.Desktop on a private bus and answers as the frontend does: methods return a
Request object path named after the caller and its handle_token, and the answer follows as that
Request's Response signal; sessions are objects with Close.

QUILLO_TEST_PORTAL_MODE, a comma-separated list of:
  noregistry   the portal is older than the Registry: Register is an unknown method
  noclipboard  Start does not enable the clipboard
Every call is appended as one JSON line to QUILLO_TEST_PORTAL_LOG (also property reads, so the
order of the very first calls can be checked). Prints READY once it owns its name.
"""
import fcntl
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
REGISTRY = "org.freedesktop.host.portal.Registry"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
CLIPBOARD = "org.freedesktop.portal.Clipboard"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
KEYBOARD = 1
PROPERTIES = {
    SHORTCUTS: {"version": dbus.UInt32(2)},
    REMOTE_DESKTOP: {"version": dbus.UInt32(2), "AvailableDeviceTypes": dbus.UInt32(KEYBOARD | 2)},
    CLIPBOARD: {"version": dbus.UInt32(1)},
}
TRIGGER = "Ctrl+Alt+Space"

MODE = set(filter(None, os.environ.get("QUILLO_TEST_PORTAL_MODE", "").split(",")))
LOG = os.environ["QUILLO_TEST_PORTAL_LOG"]


def record(call, **fields):
    with open(LOG, "a", encoding="utf-8") as log:
        log.write(json.dumps(dict(call=call, **fields)) + "\n")


def caller_path_element(sender):
    return sender[1:].replace(".", "_")


def empty():
    return dbus.Dictionary({}, signature="sv")


class Request(dbus.service.Object):
    """One call's Request object; answers once, shortly after the method has returned."""

    def __init__(self, bus, path, response, results):
        super().__init__(bus, path)
        GLib.timeout_add(20, self.answer, response, results)

    def answer(self, response, results):
        self.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
        self.remove_from_connection()
        return False

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, kind):
        super().__init__(bus, path)
        self.path = path
        self.kind = kind
        self.clipboard_requested = False
        self.started = False

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        record("Session.Close", kind=self.kind)
        self.remove_from_connection()


class RemoteDesktopSide(dbus.service.Object):
    """RemoteDesktop's methods; a class of their own because CreateSession also exists on
    GlobalShortcuts (dbus-python finds a member by its Python name, per class)."""

    @dbus.service.method(REMOTE_DESKTOP, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        record("RemoteDesktop.CreateSession")
        return self.open_session(sender, options, "RemoteDesktop")

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session, options, sender=None):
        token = options.get("restore_token")
        record("RemoteDesktop.SelectDevices", types=int(options.get("types", 0)),
               persist_mode=int(options.get("persist_mode", 0)),
               restore_token=None if token is None else str(token))
        state = self.sessions[str(session)]
        state.persist_mode = int(options.get("persist_mode", 0))
        # A token is good for one restore; an unknown or spent one means asking the user again.
        state.restored = token is not None and str(token) in self.valid_tokens
        self.valid_tokens.discard(str(token))
        return self.answer(sender, options, 0, {})

    @dbus.service.method(REMOTE_DESKTOP, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent_window, options, sender=None):
        state = self.sessions[str(session)]
        record("RemoteDesktop.Start", asked_user=not state.restored,
               clipboard_requested=state.clipboard_requested)
        state.started = True
        results = {"devices": dbus.UInt32(KEYBOARD)}
        if state.clipboard_requested:
            results["clipboard_enabled"] = dbus.Boolean("noclipboard" not in MODE)
        if state.persist_mode:
            self.token_counter += 1
            token = "token-%d" % self.token_counter
            self.valid_tokens.add(token)
            results["restore_token"] = dbus.String(token)
            results["persist_mode"] = dbus.UInt32(state.persist_mode)
        return self.answer(sender, options, 0, results)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeycode(self, session, options, keycode, state):
        record("RemoteDesktop.NotifyKeyboardKeycode", keycode=int(keycode), state=int(state))


class Frontend(RemoteDesktopSide):
    def __init__(self, bus):
        super().__init__(bus, OBJECT_PATH)
        self.bus = bus
        self.sessions = {}
        self.bound = {}
        self.valid_tokens = set()
        self.token_counter = 0
        self.pipes = {}
        self.serial = 0

    # The request/response convention of the frontend.
    def answer(self, sender, options, response, results):
        token = str(options.get("handle_token", "t%d" % id(options)))
        path = "%s/request/%s/%s" % (OBJECT_PATH, caller_path_element(sender), token)
        Request(self.bus, path, response, results)
        return dbus.ObjectPath(path)

    def open_session(self, sender, options, kind):
        token = str(options.get("session_handle_token", "s%d" % len(self.sessions)))
        path = "%s/session/%s/%s" % (OBJECT_PATH, caller_path_element(sender), token)
        self.sessions[path] = Session(self.bus, path, kind)
        return self.answer(sender, options, 0, {"session_handle": dbus.String(path)})

    @dbus.service.method(REGISTRY, in_signature="sa{sv}", out_signature="")
    def Register(self, app_id, options):
        record("Register", app_id=str(app_id), known="noregistry" not in MODE)
        if "noregistry" in MODE:
            raise dbus.exceptions.DBusException(
                "No such interface “%s”" % REGISTRY, name="org.freedesktop.DBus.Error.UnknownMethod")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        record("Get", interface=str(interface), name=str(name))
        return PROPERTIES[str(interface)][str(name)]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(PROPERTIES.get(str(interface), {}), signature="sv")

    # GlobalShortcuts
    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        record("GlobalShortcuts.CreateSession")
        return self.open_session(sender, options, "GlobalShortcuts")

    @dbus.service.method(SHORTCUTS, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def ListShortcuts(self, session, options, sender=None):
        record("GlobalShortcuts.ListShortcuts")
        return self.answer(sender, options, 0, {"shortcuts": self.shortcut_list(self.bound.get(str(session), []))})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        record("GlobalShortcuts.BindShortcuts")
        self.bound[str(session)] = [(str(identifier), TRIGGER) for identifier, _ in shortcuts]
        return self.answer(sender, options, 0, {"shortcuts": self.shortcut_list(self.bound[str(session)])})

    @dbus.service.method(SHORTCUTS, in_signature="osa{sv}", out_signature="")
    def ConfigureShortcuts(self, session, parent_window, options):
        record("GlobalShortcuts.ConfigureShortcuts", session=str(session), parent_window=str(parent_window))
        # The user picks another trigger in the desktop's dialog.
        self.bound[str(session)] = [(identifier, "Super+D") for identifier, _ in self.bound.get(str(session), [])]
        GLib.timeout_add(20, lambda: self.ShortcutsChanged(
            session, self.shortcut_list(self.bound[str(session)])) and False)

    @staticmethod
    def shortcut_list(bound):
        return dbus.Array(
            [dbus.Struct((dbus.String(identifier), dbus.Dictionary(
                {"trigger_description": dbus.String(trigger)}, signature="sv"))) for identifier, trigger in bound],
            signature="(sa{sv})")

    @dbus.service.signal(SHORTCUTS, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session, shortcuts):
        pass

    # Clipboard
    @dbus.service.method(CLIPBOARD, in_signature="oa{sv}", out_signature="")
    def RequestClipboard(self, session, options):
        state = self.sessions[str(session)]
        record("Clipboard.RequestClipboard", started=state.started)
        if state.started:
            raise dbus.exceptions.DBusException("Session already started",
                                                name="org.freedesktop.portal.Error.Failed")
        state.clipboard_requested = True

    @dbus.service.method(CLIPBOARD, in_signature="oa{sv}", out_signature="")
    def SetSelection(self, session, options):
        mime_types = [str(mime) for mime in options.get("mime_types", [])]
        record("Clipboard.SetSelection", mime_types=mime_types)
        self.SelectionOwnerChanged(session, dbus.Dictionary(
            {"mime_types": dbus.Array(mime_types, signature="s"), "session_is_owner": dbus.Boolean(True)},
            signature="sv"))
        # A window pastes: first asking for a type we were not offered, then for text.
        for mime in ("image/png", "text/plain;charset=utf-8"):
            self.serial += 1
            GLib.timeout_add(20 * self.serial, self.emit_transfer, session, mime, self.serial)

    def emit_transfer(self, session, mime, serial):
        self.SelectionTransfer(session, mime, dbus.UInt32(serial))
        return False

    @dbus.service.method(CLIPBOARD, in_signature="ou", out_signature="h")
    def SelectionWrite(self, session, serial):
        record("Clipboard.SelectionWrite", serial=int(serial))
        read_end, write_end = os.pipe()
        fcntl.fcntl(read_end, fcntl.F_SETFL, os.O_NONBLOCK)
        self.pipes[int(serial)] = read_end
        handle = dbus.types.UnixFd(write_end)
        os.close(write_end)
        return handle

    @dbus.service.method(CLIPBOARD, in_signature="oub", out_signature="")
    def SelectionWriteDone(self, session, serial, success):
        data = b""
        read_end = self.pipes.pop(int(serial), None)
        if read_end is not None:
            try:
                while True:
                    chunk = os.read(read_end, 65536)
                    if not chunk:
                        break
                    data += chunk
            except BlockingIOError:
                pass
            os.close(read_end)
        record("Clipboard.SelectionWriteDone", serial=int(serial), success=bool(success),
               text=data.decode("utf-8") if read_end is not None else None)

    @dbus.service.signal(CLIPBOARD, signature="osu")
    def SelectionTransfer(self, session, mime_type, serial):
        pass

    @dbus.service.signal(CLIPBOARD, signature="oa{sv}")
    def SelectionOwnerChanged(self, session, options):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(BUS_NAME, bus)
    frontend = Frontend(bus)
    print("READY", flush=True)
    GLib.MainLoop().run()
    del name, frontend


if __name__ == "__main__":
    sys.exit(main())
