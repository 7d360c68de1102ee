#!/usr/bin/python3
"""Prints what assistive technology reads of a running program's windows through AT-SPI, one
object a line, for the window's shell tests:

    ROLE<TAB>NAME<TAB>KEYS

for every object that is showing, in the tree's order; KEYS are the key bindings of its actions,
joined with ";". Run it with Debian's own Python (python3-pyatspi), on the session bus the
program uses.

usage: accessible_tree.py PID
"""
import sys

import pyatspi


def keys(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return ""
    return ";".join(filter(None, (action.getKeyBinding(index) for index in range(action.nActions))))


def walk(node):
    if not node.getState().contains(pyatspi.STATE_SHOWING):
        return
    print(f"{node.getRoleName()}\t{node.name}\t{keys(node)}")
    for child in node:
        if child is not None:
            walk(child)


def main():
    pid = int(sys.argv[1])
    for application in pyatspi.Registry.getDesktop(0):
        if application is not None and application.get_process_id() == pid:
            for window in application:
                walk(window)
            return 0
    print(f"no application of process {pid} on the accessibility bus", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
