#!/usr/bin/python3
"""A Secret Service for tests whose prompts never complete on their own.

    fake_secret_service.py DIR

DIR/mode, read at every call, holds the mode and options:
  no-default-collection  there is no default collection; creating it needs a prompt
  locked                 every search finds one locked item; unlocking needs a prompt
  --ignore-dismiss       Dismiss is not answered with the Completed signal (a
                         real service sends it, and so does this one without
                         the option)

Every method call is appended to DIR/calls.log as one line (its name);
"ready" is written once the bus name is owned.
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.secrets"
BASE = "/org/freedesktop/secrets"
SERVICE_IFACE = "org.freedesktop.Secret.Service"
COLLECTION_IFACE = "org.freedesktop.Secret.Collection"
PROMPT_IFACE = "org.freedesktop.Secret.Prompt"
SESSION_IFACE = "org.freedesktop.Secret.Session"
PROPS_IFACE = "org.freedesktop.DBus.Properties"
LOCKED_ITEM = BASE + "/collection/login/1"

control_dir = sys.argv[1]


def settings():
    try:
        with open(control_dir + "/mode", encoding="utf-8") as f:
            return f.read().split()
    except OSError:
        return []


def mode():
    words = settings()
    return words[0] if words else "no-default-collection"


def log(line):
    with open(control_dir + "/calls.log", "a", encoding="utf-8") as out:
        out.write(line + "\n")


class SecretError(dbus.DBusException):
    def __init__(self, name, message):
        super().__init__(message)
        self._dbus_error_name = name


class Prompt(dbus.service.Object):
    def __init__(self, bus, path, empty_result):
        super().__init__(bus, path)
        self.empty_result = empty_result  # the result a dismissed prompt carries

    @dbus.service.method(PROMPT_IFACE, in_signature="s", out_signature="")
    def Prompt(self, window_id):
        log("Prompt")  # and never completes

    @dbus.service.method(PROMPT_IFACE, in_signature="", out_signature="")
    def Dismiss(self):
        log("Dismiss")
        if "--ignore-dismiss" not in settings():
            GLib.idle_add(self.complete_dismissed)

    def complete_dismissed(self):
        self.Completed(True, self.empty_result)
        return False

    @dbus.service.signal(PROMPT_IFACE, signature="bv")
    def Completed(self, dismissed, result):
        pass


class Session(dbus.service.Object):
    @dbus.service.method(SESSION_IFACE, in_signature="", out_signature="")
    def Close(self):
        log("Close")


class Properties:
    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary({}, signature="sv")


class DefaultAlias(dbus.service.Object, Properties):
    """The default collection: locked, or missing altogether."""

    @dbus.service.method(COLLECTION_IFACE, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        log("CreateItem")
        if mode() == "locked":
            raise SecretError("org.freedesktop.Secret.Error.IsLocked", "The collection is locked")
        raise SecretError("org.freedesktop.Secret.Error.NoSuchObject", "No such collection")


class Service(dbus.service.Object, Properties):
    def __init__(self, bus):
        super().__init__(bus, BASE)
        self.bus = bus
        self.prompts = 0
        self.session = Session(bus, BASE + "/session/1")

    def new_prompt(self, empty_result):
        self.prompts += 1
        path = "%s/prompt/p%d" % (BASE, self.prompts)
        Prompt(self.bus, path, empty_result)
        return dbus.ObjectPath(path)

    @dbus.service.method(SERVICE_IFACE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, value):
        log("OpenSession")
        if algorithm != "plain":
            raise SecretError("org.freedesktop.DBus.Error.NotSupported", "only plain")
        return dbus.String("", variant_level=1), dbus.ObjectPath(BASE + "/session/1")

    @dbus.service.method(SERVICE_IFACE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        log("SearchItems")
        locked = [dbus.ObjectPath(LOCKED_ITEM)] if mode() == "locked" else []
        return dbus.Array([], signature="o"), dbus.Array(locked, signature="o")

    @dbus.service.method(SERVICE_IFACE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        log("Unlock")
        unlocked = dbus.Array([], signature="o", variant_level=1)
        return dbus.Array([], signature="o"), self.new_prompt(unlocked)

    @dbus.service.method(SERVICE_IFACE, in_signature="a{sv}s", out_signature="oo")
    def CreateCollection(self, properties, alias):
        log("CreateCollection")
        return dbus.ObjectPath("/"), self.new_prompt(dbus.ObjectPath("/", variant_level=1))

    @dbus.service.method(SERVICE_IFACE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        log("ReadAlias")
        return dbus.ObjectPath(BASE + "/collection/login" if mode() == "locked" else "/")

    @dbus.service.method(SERVICE_IFACE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        log("GetSecrets")
        raise SecretError("org.freedesktop.Secret.Error.IsLocked", "The item is locked")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    Service(bus)
    DefaultAlias(bus, BASE + "/aliases/default")
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    log("ready")
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
