# A drag source of the XDND protocol for the drop tests: offers the paths
# given as a text/uri-list, drags them over a point of the target window and
# drops them there, then serves the selection until the target says it is done.
# Usage: xdnd_source.py TARGET-WINDOW-ID X Y PATH...; prints "status ACCEPTED"
# and "finished ACCEPTED" as the target answers; exit status 0 once finished.
import select
import sys
import time
from urllib.parse import quote

from Xlib import X, Xatom, display
from Xlib.protocol import event


def main():
    target_id, x, y = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    paths = sys.argv[4:]
    d = display.Display()
    root = d.screen().root
    atom = d.intern_atom
    target = d.create_resource_object("window", target_id)
    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    uri_list = atom("text/uri-list")
    selection = atom("XdndSelection")
    payload = "".join("file://" + quote(p) + "\r\n" for p in paths).encode()

    aware = target.get_full_property(atom("XdndAware"), Xatom.ATOM)
    if aware is None:
        print("target is not XdndAware", flush=True)
        return 2
    version = min(5, aware.value[0])
    source.set_selection_owner(selection, X.CurrentTime)

    def send(kind, data):
        message = event.ClientMessage(window=target, client_type=atom(kind), data=(32, data))
        target.send_event(message, event_mask=0)
        d.flush()

    at = target.translate_coords(root, 0, 0)  # the target's origin on the root, negated
    rx, ry = x - at.x, y - at.y
    send("XdndEnter", [source.id, version << 24, uri_list, 0, 0])
    send("XdndPosition", [source.id, 0, (rx << 16) | ry, X.CurrentTime, atom("XdndActionCopy")])

    deadline = time.monotonic() + 10
    dropped = False
    while time.monotonic() < deadline:
        if d.pending_events() == 0:
            select.select([d.fileno()], [], [], 0.05)
            if d.pending_events() == 0:
                continue
        e = d.next_event()
        if e.type == X.ClientMessage and e.client_type == atom("XdndStatus"):
            accepted = e.data[1][1] & 1
            print("status", accepted, flush=True)
            if not accepted:
                send("XdndLeave", [source.id, 0, 0, 0, 0])
                return 1
            if not dropped:
                dropped = True
                send("XdndDrop", [source.id, 0, X.CurrentTime, 0, 0])
        elif e.type == X.SelectionRequest:
            if e.target == uri_list:
                e.requestor.change_property(e.property, uri_list, 8, payload)
                prop = e.property
            else:
                prop = X.NONE
            reply = event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection, target=e.target,
                                          property=prop)
            e.requestor.send_event(reply, event_mask=0)
            d.flush()
        elif e.type == X.ClientMessage and e.client_type == atom("XdndFinished"):
            # XDND puts "accepted" in bit 0; GLFW 3.3 sends the size of the data it read there instead.
            print("finished", 1 if e.data[1][1] != 0 else 0, flush=True)
            return 0
    print("timed out", flush=True)
    return 1


sys.exit(main())
