#!/usr/bin/python3
"""Prints the names that a running program tells assistive technology have changed, through
AT-SPI, as a screen reader hears of them, for the window's shell tests: one event a line,

    ROLE<TAB>PARENT_ROLE<TAB>NAME

(the object's name as it reads when the event comes), for SECONDS. Its first line is
"listening", once the program can know that someone listens (it sends no event before).
Run it with Debian's own Python (python3-pyatspi), on the session bus the program uses.

usage: accessible_events.py PID SECONDS
"""
import sys

import pyatspi
from gi.repository import GLib


def main():
    pid = int(sys.argv[1])
    seconds = int(sys.argv[2])

    def heard(event):
        source = event.source
        try:
            if source.get_process_id() != pid:
                return
            parent = source.parent
            parent_role = parent.getRoleName() if parent is not None else ""
            print(f"{source.getRoleName()}\t{parent_role}\t{source.name}", flush=True)
        except GLib.Error:
            # The object went before it could be read (a dialog that closed).
            pass

    pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-name")

    def listening():
        print("listening", flush=True)
        return False

    # The registry tells the program of a new listener through the bus: a moment later.
    GLib.timeout_add(1000, listening)
    GLib.timeout_add_seconds(seconds, pyatspi.Registry.stop)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
