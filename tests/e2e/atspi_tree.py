"""What a screen reader learns of a program's window through AT-SPI.

  atspi_tree.py tree PROGRAM TITLE BOUND
      One line for the window and one for each of its direct children, in
      order: role|name|the names of the objects that label it|which of the
      editable and drop-down states it has. Waits, within BOUND seconds, for
      the program to show that window on the bus.
  atspi_tree.py activation BOUND
      Prints "listening" once it listens, then role|name of the first object
      that announces itself as an activated window within BOUND seconds.
"""
import sys
import time

import pyatspi
from gi.repository import GLib


def labels_of(accessible):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return ",".join(names)


# Roles by number: AT-SPI's own names for them change between releases (role 43
# is "push button" in 2.46, "button" in 2.56), the numbers do not.
ROLES = {
    pyatspi.ROLE_FRAME: "frame",
    pyatspi.ROLE_LABEL: "label",
    pyatspi.ROLE_COMBO_BOX: "combo box",
    pyatspi.ROLE_SLIDER: "slider",
    pyatspi.ROLE_PUSH_BUTTON: "push button",
}

# The states a reader announces of a control that can be typed in or dropped down.
STATES = [
    ("editable", pyatspi.STATE_EDITABLE),
    ("expandable", pyatspi.STATE_EXPANDABLE),
    ("expanded", pyatspi.STATE_EXPANDED),
    ("collapsed", pyatspi.STATE_COLLAPSED),
]


def role_of(accessible):
    role = accessible.getRole()
    return ROLES.get(role, f"role {int(role)}")


def states_of(accessible):
    states = accessible.getState()
    return ",".join(name for name, state in STATES if states.contains(state))


def describe(accessible):
    return f"{role_of(accessible)}|{accessible.name}"


def describe_control(accessible):
    return f"{describe(accessible)}|{labels_of(accessible)}|{states_of(accessible)}"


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


def tree(program, title, bound):
    window = find_window(program, title, bound)
    if window is None:
        print(f"no window {title!r} of {program!r} within {bound} s", file=sys.stderr)
        return 1
    print(describe_control(window))
    for child in window:
        print(describe_control(child))
    return 0


def activation(bound):
    seen = []

    def on_activate(event):
        seen.append(describe(event.source))
        pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(on_activate, "window:activate")
    GLib.timeout_add(int(bound * 1000), pyatspi.Registry.stop)
    print("listening", flush=True)
    pyatspi.Registry.start()
    if not seen:
        print(f"no window activated within {bound} s", file=sys.stderr)
        return 1
    print(seen[0])
    return 0


def main():
    if sys.argv[1] == "tree":
        return tree(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    return activation(float(sys.argv[2]))


if __name__ == "__main__":
    sys.exit(main())
