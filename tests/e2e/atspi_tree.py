"""Prints what a screen reader learns of a program's window through AT-SPI.

One line for the window and one for each of its direct children, in order:
role|name|the names of the objects that label it. Waits, within the bound
given, for a program of that name to show a window on the accessibility bus.
"""
import sys
import time

import pyatspi


def labels_of(accessible):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return ",".join(names)


def describe(accessible):
    return f"{accessible.getRoleName()}|{accessible.name}|{labels_of(accessible)}"


def find_window(program, title, bound):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        try:
            for application in pyatspi.Registry.getDesktop(0):
                if application is None or application.name != program:
                    continue
                for window in application:
                    if window is not None and window.name == title and window.childCount > 0:
                        return window
        except Exception:  # the program may come and go while it is asked
            pass
        time.sleep(0.1)
    return None


def main():
    program, title, bound = sys.argv[1], sys.argv[2], float(sys.argv[3])
    window = find_window(program, title, bound)
    if window is None:
        print(f"no window {title!r} of {program!r} within {bound} s", file=sys.stderr)
        return 1
    print(describe(window))
    for child in window:
        print(describe(child))
    return 0


if __name__ == "__main__":
    sys.exit(main())
