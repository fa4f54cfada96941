"""A GTK 3 window for the typing-focus tests, run under dbus-run-session (or in a
desktop session of its own; --fullscreen covers the screen).

It starts the accessibility bus of its session first, then opens a window with
an entry, a text view, a password entry, a text-role element without any text
of its own ("bare") and a button. Commands come one per line on standard input;
every answer is one line on standard output. Coordinates are root-window
pixels. The end of standard input ends the bus and the program.

    bus ADDRESS              printed once the accessibility bus answers
    ready XID PID            printed once the main window is mapped
    focus NAME               -> focused NAME
    position N               -> position N      (caret of the focused text to offset N)
    select A B               -> selected A B    (selection in the focused text)
    caret                    -> caret X Y W H   (the focused text's caret rectangle)
    frame NAME               -> frame X Y W H   (a widget's allocation)
    open TITLE               -> opened XID      (another window, mapped)
    hide XID                 -> hidden XID
"""

import os
import signal
import subprocess
import sys
import time

from gi.repository import Gio, GLib

launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop_launcher():
    if launcher.poll() is None:
        launcher.send_signal(signal.SIGTERM)
        try:
            launcher.wait(5)
        except subprocess.TimeoutExpired:
            launcher.kill()
            launcher.wait()


def bus_address():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                      GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NO_AUTO_START, 1000, None)
            return reply.unpack()[0]
        except GLib.Error:
            time.sleep(0.05)
    return None


address = bus_address()
if address is None:
    stop_launcher()
    sys.exit(1)
print("bus", os.environ.get("DBUS_SESSION_BUS_ADDRESS", ""), flush=True)

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("Atk", "1.0")
from gi.repository import Atk, Gtk  # noqa: E402

window = Gtk.Window(title="Typing fixture")
window.set_default_size(480, 360)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
box.set_border_width(12)
window.add(box)

entry = Gtk.Entry()
entry.set_text("hello world")
text = Gtk.TextView()
text.get_buffer().set_text("first line\nsecond line\nthird line")
text.set_size_request(-1, 120)
password = Gtk.Entry()
password.set_visibility(False)
password.set_text("secret")
bare = Gtk.DrawingArea()
bare.set_can_focus(True)
bare.set_size_request(-1, 40)
bare.get_accessible().set_role(Atk.Role.TEXT)
bare.get_accessible().set_name("bare")
button = Gtk.Button(label="Press")
for w in (entry, text, password, bare, button):
    box.pack_start(w, False, False, 0)

widgets = {"entry": entry, "text": text, "password": password, "bare": bare, "button": button}
extra = {}


def root_of(widget, x, y):
    """Widget coordinates to root coordinates."""
    top = widget.get_toplevel()
    tx, ty = widget.translate_coordinates(top, 0, 0)
    _, ox, oy = top.get_window().get_origin()
    return ox + tx + x, oy + ty + y


def caret_rect(widget):
    if isinstance(widget, Gtk.Entry):
        layout = widget.get_layout()
        lx, ly = widget.get_layout_offsets()
        chars = widget.get_text()
        offset = widget.get_position()
        index = widget.text_index_to_layout_index(len(chars[:offset].encode("utf-8")))
        strong, _ = layout.get_cursor_pos(index)
        x, y = root_of(widget, lx + strong.x / 1024.0, ly + strong.y / 1024.0)
        return x, y, 0, strong.height / 1024.0
    if isinstance(widget, Gtk.TextView):
        buf = widget.get_buffer()
        location = widget.get_iter_location(buf.get_iter_at_mark(buf.get_insert()))
        wx, wy = widget.buffer_to_window_coords(Gtk.TextWindowType.WIDGET, location.x, location.y)
        x, y = root_of(widget, wx, wy)
        return x, y, 0, location.height
    return None


def focused_text():
    w = window.get_focus()
    return w if isinstance(w, (Gtk.Entry, Gtk.TextView)) else None


def say(*words):
    print(*words, flush=True)


def after_events(then):
    """Runs `then` once the pending events and redraws are handled."""
    def idle():
        then()
        return False
    GLib.timeout_add(50, idle)


def command(line):
    words = line.split()
    if not words:
        return
    name, args = words[0], words[1:]
    if name == "focus":
        widgets[args[0]].grab_focus()
        after_events(lambda: say("focused", args[0]))
    elif name == "position":
        w = focused_text()
        n = int(args[0])
        if isinstance(w, Gtk.Entry):
            w.set_position(n)
        elif w is not None:
            buf = w.get_buffer()
            buf.place_cursor(buf.get_iter_at_offset(n))
        after_events(lambda: say("position", n))
    elif name == "select":
        w = focused_text()
        a, b = int(args[0]), int(args[1])
        if isinstance(w, Gtk.Entry):
            w.select_region(a, b)
        elif w is not None:
            buf = w.get_buffer()
            buf.select_range(buf.get_iter_at_offset(a), buf.get_iter_at_offset(b))
        after_events(lambda: say("selected", a, b))
    elif name == "caret":
        w = focused_text()
        r = caret_rect(w) if w is not None else None
        say("caret", *(r if r else ("none",)))
    elif name == "frame":
        w = widgets[args[0]]
        a = w.get_allocation()
        x, y = root_of(w, 0, 0)
        say("frame", x, y, a.width, a.height)
    elif name == "open":
        other = Gtk.Window(title=" ".join(args))
        other.set_default_size(480, 360)
        other.add(Gtk.Entry())

        def mapped(widget, event):
            xid = window_number(widget.get_window())
            extra[xid] = widget
            after_events(lambda: say("opened", xid))
            return False
        other.connect("map-event", mapped)
        other.show_all()
    elif name == "hide":
        xid = int(args[0])
        extra[xid].hide()
        after_events(lambda: say("hidden", xid))


pending = b""


def readable(channel, condition):
    global pending
    chunk = os.read(sys.stdin.fileno(), 4096)
    if not chunk:
        Gtk.main_quit()
        return False
    pending += chunk
    while b"\n" in pending:
        line, pending = pending.split(b"\n", 1)
        command(line.decode("utf-8"))
    return True


def window_number(gdk_window):
    # X windows have numbers; a Wayland surface has none.
    get_xid = getattr(gdk_window, "get_xid", None)
    return get_xid() if get_xid else 0


def main_mapped(widget, event):
    after_events(lambda: say("ready", window_number(widget.get_window()), os.getpid()))
    return False


window.connect("map-event", main_mapped)
window.connect("delete-event", lambda *a: True)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, readable)
if "--fullscreen" in sys.argv[1:]:
    window.fullscreen()
window.show_all()
entry.grab_focus()
try:
    Gtk.main()
finally:
    stop_launcher()
