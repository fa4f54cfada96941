#!/usr/bin/python3
"""The pointer of a headless mutter session, driven through mutter's own RemoteDesktop
D-Bus interface (a virtual pointer: no input device is needed).

Reads commands from standard input, one a line, and answers each with "ok" (or
"error TEXT") once it is done:
  move X Y     the pointer to (X, Y) on the virtual monitor
  click X Y    move there, then press and release the left button
  key CODE     press and release a key (an evdev key code) on the virtual keyboard
  quit         end the session and exit
Prints "ready" once the session has started."""
import sys
import time

from gi.repository import Gio, GLib

BUS_NAME_RD = 'org.gnome.Mutter.RemoteDesktop'
BUS_NAME_SC = 'org.gnome.Mutter.ScreenCast'
LEFT_BUTTON = 272  # BTN_LEFT


def proxy(bus, name, path, interface):
    return Gio.DBusProxy.new_sync(bus, Gio.DBusProxyFlags.DO_NOT_AUTO_START_AT_CONSTRUCTION, None,
                                  name, path, interface, None)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    rd = proxy(bus, BUS_NAME_RD, '/org/gnome/Mutter/RemoteDesktop', 'org.gnome.Mutter.RemoteDesktop')
    rd_path = rd.call_sync('CreateSession', None, Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
    session = proxy(bus, BUS_NAME_RD, rd_path, 'org.gnome.Mutter.RemoteDesktop.Session')
    session_id = session.get_cached_property('SessionId').unpack()
    sc = proxy(bus, BUS_NAME_SC, '/org/gnome/Mutter/ScreenCast', 'org.gnome.Mutter.ScreenCast')
    sc_path = sc.call_sync('CreateSession', GLib.Variant('(a{sv})', ({'remote-desktop-session-id':
                                                                       GLib.Variant('s', session_id)},)),
                           Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
    cast = proxy(bus, BUS_NAME_SC, sc_path, 'org.gnome.Mutter.ScreenCast.Session')
    # Absolute pointer motion is relative to a stream: record the monitor, hidden cursor.
    stream = cast.call_sync('RecordMonitor', GLib.Variant('(sa{sv})', ('', {'cursor-mode': GLib.Variant('u', 0)})),
                            Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
    session.call_sync('Start', None, Gio.DBusCallFlags.NONE, -1, None)
    # The stream's node comes a moment after Start; motion before it is refused.
    context = GLib.MainContext.default()
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        while context.iteration(False):
            pass
        try:
            session.call_sync('NotifyPointerMotionAbsolute', GLib.Variant('(sdd)', (stream, 1.0, 1.0)),
                              Gio.DBusCallFlags.NONE, -1, None)
            break
        except GLib.Error:
            time.sleep(0.05)
    print('ready', flush=True)

    def move(x, y):
        session.call_sync('NotifyPointerMotionAbsolute', GLib.Variant('(sdd)', (stream, x, y)),
                          Gio.DBusCallFlags.NONE, -1, None)

    def button(pressed):
        session.call_sync('NotifyPointerButton', GLib.Variant('(ib)', (LEFT_BUTTON, pressed)),
                          Gio.DBusCallFlags.NONE, -1, None)

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == 'move':
                move(float(words[1]), float(words[2]))
            elif words[0] == 'click':
                move(float(words[1]), float(words[2]))
                time.sleep(0.15)
                button(True)
                time.sleep(0.08)
                button(False)
            elif words[0] == 'key':
                for pressed in (True, False):
                    session.call_sync('NotifyKeyboardKeycode', GLib.Variant('(ub)', (int(words[1]), pressed)),
                                      Gio.DBusCallFlags.NONE, -1, None)
                    time.sleep(0.05)
            elif words[0] == 'quit':
                break
            else:
                raise ValueError('unknown command ' + words[0])
            print('ok', flush=True)
        except (GLib.Error, ValueError, IndexError) as e:
            print('error', str(e).replace('\n', ' '), flush=True)
    session.call_sync('Stop', None, Gio.DBusCallFlags.NONE, -1, None)


if __name__ == '__main__':
    main()
