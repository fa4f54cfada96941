#!/usr/bin/python3
"""Desktop services for tests, on the session bus this runs in (dbus-run-session):
a StatusNotifierWatcher with a host that reads the items registered with it, a
GlobalShortcuts portal, a FileChooser portal that answers as told, and ("silent-screencast",
instead of the shortcuts and the file chooser) a ScreenCast portal that takes every request and
never answers one, as a portal whose back-end died. Prints "bus ADDRESS", then "ready" once its
names are taken;
then answers one line "answer JSON" to each command line on standard input (services the
bus starts on demand share standard output: their lines are not the script's):

  items                      the registered items' bus names
  properties                 every org.kde.StatusNotifierItem property of the first item
  menu                       the first item's dbusmenu layout from the root
  click ID                   sends the menu entry ID a "clicked" event
  call METHOD X Y            calls Activate, SecondaryActivate or ContextMenu on the item
  signals                    the item and menu signals seen since the last time
  restart-watcher            gives the watcher's name up and takes it again
  start-watcher              a watcher for a session started without one (a tray that
                             comes after the programs)
  bound                      the shortcuts bound through the portal, with their sessions
  refuse                     the next BindShortcuts is answered with response 1 (cancelled)
  press ID [N] / release ID [N]  Activated / Deactivated for the shortcut ID of the last
                             session, or of the Nth binding's (from 0)
  choose JSON                the next OpenFile or SaveFile is answered with these paths (a JSON
                             list); one not told so is cancelled (response 1)
  asked                      the FileChooser calls so far: method, title and options
Ends when standard input ends."""
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
loop = GLib.MainLoop()

WATCHER = 'org.kde.StatusNotifierWatcher'
ITEM = 'org.kde.StatusNotifierItem'
MENU = 'com.canonical.dbusmenu'
PORTAL = 'org.freedesktop.portal.Desktop'
SHORTCUTS = 'org.freedesktop.portal.GlobalShortcuts'
FILE_CHOOSER = 'org.freedesktop.portal.FileChooser'
SCREENCAST = 'org.freedesktop.portal.ScreenCast'


def plain(v):
    """A D-Bus value as JSON: byte arrays as lists of numbers."""
    if isinstance(v, (dbus.Array, list)):
        if getattr(v, 'signature', None) == 'y':
            return [int(b) for b in v]
        return [plain(x) for x in v]
    if isinstance(v, dbus.ByteArray) or isinstance(v, bytes):
        return list(v)
    if isinstance(v, (dbus.Struct, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, (dbus.Dictionary, dict)):
        return {str(k): plain(x) for k, x in v.items()}
    if isinstance(v, dbus.Boolean):
        return bool(v)
    if isinstance(v, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, dbus.Int16, dbus.UInt16, dbus.Byte)):
        return int(v)
    if isinstance(v, dbus.Double):
        return float(v)
    return str(v)


class Watcher(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, '/StatusNotifierWatcher')
        self.items = []

    @dbus.service.method(WATCHER, in_signature='s', out_signature='', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        name = service if not service.startswith('/') else sender
        if name not in self.items:
            self.items.append(name)
        self.StatusNotifierItemRegistered(name)

    @dbus.service.method(WATCHER, in_signature='s', out_signature='')
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemRegistered(self, name):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return {'RegisteredStatusNotifierItems': dbus.Array(self.items, signature='s'),
                'IsStatusNotifierHostRegistered': True, 'ProtocolVersion': dbus.Int32(0)}


class Request(dbus.service.Object):
    def __init__(self, path):
        super().__init__(bus, path)

    @dbus.service.signal('org.freedesktop.portal.Request', signature='ua{sv}')
    def Response(self, code, results):
        pass


def request_path(sender, options):
    token = str(options.get('handle_token', 'orvo'))
    return '/org/freedesktop/portal/desktop/request/%s/%s' % (sender[1:].replace('.', '_'), token)


def answer_later(path, code, results):
    """The portal answers through the request object after the call returned."""
    request = Request(path)

    def send():
        request.Response(dbus.UInt32(code), dbus.Dictionary(results, signature='sv'))
        request.remove_from_connection()
        return False
    GLib.timeout_add(20, send)


class Portal(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, '/org/freedesktop/portal/desktop')
        self.sessions = []
        self.bindings = []   # (session, [(id, description, preferred_trigger)])
        self.refuse_next = False
        self.choices = []    # the paths of the coming FileChooser answers, in order
        self.asked = []      # the FileChooser calls: method, title, options

    def choose(self, method, title, options, sender):
        if 'filechooser' not in services:
            # A portal without a file chooser, as a desktop with no back-end for it has.
            raise dbus.exceptions.DBusException('No such interface ' + FILE_CHOOSER,
                                                name='org.freedesktop.DBus.Error.UnknownMethod')
        path = request_path(sender, options)
        self.asked.append({'method': method, 'title': str(title), 'options': plain(options)})
        if not self.choices:
            answer_later(path, 1, {})
        else:
            uris = [GLib.filename_to_uri(p, None) for p in self.choices.pop(0)]
            answer_later(path, 0, {'uris': dbus.Array(uris, signature='s')})
        return dbus.ObjectPath(path)

    @dbus.service.method(FILE_CHOOSER, in_signature='ssa{sv}', out_signature='o', sender_keyword='sender')
    def OpenFile(self, parent, title, options, sender=None):
        return self.choose('OpenFile', title, options, sender)

    @dbus.service.method(FILE_CHOOSER, in_signature='ssa{sv}', out_signature='o', sender_keyword='sender')
    def SaveFile(self, parent, title, options, sender=None):
        return self.choose('SaveFile', title, options, sender)

    @dbus.service.method(SHORTCUTS, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def CreateSession(self, options, sender=None):
        path = request_path(sender, options)
        token = str(options.get('session_handle_token', 'session'))
        session = '/org/freedesktop/portal/desktop/session/%s/%s' % (sender[1:].replace('.', '_'), token)
        self.sessions.append(session)
        answer_later(path, 0, {'session_handle': dbus.String(session)})
        return dbus.ObjectPath(path)

    @dbus.service.method(SHORTCUTS, in_signature='oa(sa{sv})sa{sv}', out_signature='o', sender_keyword='sender')
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        path = request_path(sender, options)
        if self.refuse_next:
            self.refuse_next = False
            answer_later(path, 1, {})
            return dbus.ObjectPath(path)
        bound = [(str(i), str(o.get('description', '')), str(o.get('preferred_trigger', ''))) for i, o in shortcuts]
        self.bindings.append((str(session), bound))
        given = dbus.Array([dbus.Struct((i, dbus.Dictionary({'description': d, 'trigger_description': t}, signature='sv')))
                            for i, d, t in bound], signature='(sa{sv})')
        answer_later(path, 0, {'shortcuts': given})
        return dbus.ObjectPath(path)

    @dbus.service.signal(SHORTCUTS, signature='osta{sv}')
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature='osta{sv}')
    def Deactivated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, prop):
        if interface == SHORTCUTS and prop == 'version':
            return dbus.UInt32(1)
        if interface == FILE_CHOOSER and prop == 'version':
            return dbus.UInt32(3)
        raise dbus.exceptions.DBusException('no such property', name='org.freedesktop.DBus.Error.UnknownProperty')


class SilentScreenCast(dbus.service.Object):
    """Offers monitors, takes each request and leaves it unanswered."""
    def __init__(self):
        super().__init__(bus, '/org/freedesktop/portal/desktop')
        self.requests = []

    @dbus.service.method(SCREENCAST, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def CreateSession(self, options, sender=None):
        path = request_path(sender, options)
        self.requests.append(Request(path))
        return dbus.ObjectPath(path)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, prop):
        values = {'version': dbus.UInt32(4), 'AvailableSourceTypes': dbus.UInt32(1), 'AvailableCursorModes': dbus.UInt32(1)}
        if interface == SCREENCAST and prop in values:
            return values[prop]
        raise dbus.exceptions.DBusException('no such property', name='org.freedesktop.DBus.Error.UnknownProperty')


seen = []


def on_signal(*args, **kw):
    seen.append(str(kw['member']))


def first_item():
    name = watcher.items[0]
    return bus.get_object(name, '/StatusNotifierItem')


def command(line):
    global watcher
    words = line.split()
    if not words:
        return {}
    what = words[0]
    if what == 'items':
        return {'items': watcher.items}
    if what == 'properties':
        return plain(dbus.Interface(first_item(), dbus.PROPERTIES_IFACE).GetAll(ITEM))
    if what == 'menu':
        item = first_item()
        path = dbus.Interface(item, dbus.PROPERTIES_IFACE).Get(ITEM, 'Menu')
        menu = dbus.Interface(bus.get_object(watcher.items[0], path), MENU)
        menu.AboutToShow(dbus.Int32(0))
        revision, layout = menu.GetLayout(dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature='s'))

        def tree(node):
            i, props, children = node
            return {'id': int(i), 'properties': plain(props), 'children': [tree(c) for c in children]}
        return {'revision': int(revision), 'layout': tree(layout)}
    if what == 'click':
        item = first_item()
        path = dbus.Interface(item, dbus.PROPERTIES_IFACE).Get(ITEM, 'Menu')
        menu = dbus.Interface(bus.get_object(watcher.items[0], path), MENU)
        menu.Event(dbus.Int32(int(words[1])), 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(0))
        return {'clicked': int(words[1])}
    if what == 'call':
        getattr(dbus.Interface(first_item(), ITEM), words[1])(dbus.Int32(int(words[2])), dbus.Int32(int(words[3])))
        return {'called': words[1]}
    if what == 'signals':
        out = list(seen)
        seen.clear()
        return {'signals': out}
    if what == 'start-watcher':
        if watcher is None:
            watcher = start_watcher()
        return {'started': True}
    if what == 'restart-watcher':
        watcher.items.clear()
        bus.release_name(WATCHER)
        take(WATCHER)
        return {'restarted': True}
    if what == 'bound':
        return {'bindings': [{'session': s, 'shortcuts': [list(x) for x in b]} for s, b in portal.bindings],
                'sessions': portal.sessions}
    if what == 'refuse':
        portal.refuse_next = True
        return {'refusing': True}
    if what in ('press', 'release'):
        session = portal.bindings[int(words[2]) if len(words) > 2 else -1][0]
        signal = portal.Activated if what == 'press' else portal.Deactivated
        signal(dbus.ObjectPath(session), words[1], dbus.UInt64(1000), dbus.Dictionary({}, signature='sv'))
        return {what: words[1]}
    if what == 'choose':
        portal.choices.append([str(p) for p in json.loads(line.split(None, 1)[1])])
        return {'choices': len(portal.choices)}
    if what == 'asked':
        return {'asked': portal.asked}
    return {'error': 'unknown command ' + what}


def on_input(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    try:
        answer = command(line)
    except Exception as e:  # the test reads the failure
        answer = {'error': '%s: %s' % (type(e).__name__, e)}
    print('answer', json.dumps(answer), flush=True)
    return True


print('bus', os.environ['DBUS_SESSION_BUS_ADDRESS'], flush=True)
services = sys.argv[1:] or ['watcher', 'shortcuts']


def take(name):
    if bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        raise SystemExit('the name %s is taken' % name)


def start_watcher():
    w = Watcher()
    take(WATCHER)
    for member in ('NewTitle', 'NewIcon', 'NewToolTip', 'NewStatus'):
        bus.add_signal_receiver(on_signal, member, ITEM, member_keyword='member')
    for member in ('LayoutUpdated', 'ItemsPropertiesUpdated'):
        bus.add_signal_receiver(on_signal, member, MENU, member_keyword='member')
    return w


watcher = start_watcher() if 'watcher' in services else None
portal = Portal() if 'shortcuts' in services or 'filechooser' in services else None
silent = SilentScreenCast() if 'silent-screencast' in services and not portal else None
if portal or silent:
    take(PORTAL)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
print('ready', flush=True)
loop.run()
