#!/usr/bin/python3
"""Walks every screen of the running program by keyboard, as a screen-reader user would, and
reads the accessibility tree (AT-SPI) after each key: every Tab stop must be the expected control,
in reading order, with its role and name; Enter opens what it names, and the focus comes back to
the opener when a screen or dialog closes. Prints the Tab stops per screen and how many named
controls were met. Needs DISPLAY (for xdotool) and the session bus the program is on.

usage: a11y_walk.py
"""
import subprocess
import sys
import time

import pyatspi

BUTTON = {"push button"}
FIELD = {"text", "entry"}
SWITCH = {"toggle button", "check box", "push button", "switch"}
ROLES = {"button": BUTTON, "field": FIELD, "combo": {"combo box"}, "slider": {"slider"}, "link": {"link"},
         "switch": SWITCH}

failures = []
named = set()


def fail(message):
    failures.append(message)
    print("FAIL:", message, flush=True)


def wait_for(what, check, timeout=60.0):
    """Polls `check` until it gives a value other than None; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value is not None:
            return value
        if time.monotonic() > deadline:
            raise SystemExit("FAIL: timed out waiting for " + what)
        time.sleep(0.05)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name.lower() == "plumleaf":
            return app
    return None


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def find(node, test):
    """Depth first over the showing part of the tree; the first node for which test holds."""
    try:
        if test(node):
            return node
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None and showing(child):
                hit = find(child, test)
                if hit is not None:
                    return hit
    except Exception:  # a node that went away while we read it
        return None
    return None


def focused(app):
    """The control with the focus. Several nodes report it: a field's frame for the editor inside
    it, an editor's viewport for the editor: the deepest one that is not a plain filler."""
    is_focused = lambda n: n.getState().contains(pyatspi.STATE_FOCUSED)
    chain = []
    node = find(app, is_focused)
    while node is not None:
        chain.append(node)
        inner = None
        try:
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None and showing(child):
                    inner = find(child, is_focused)
                    if inner is not None:
                        break
        except Exception:
            break
        node = inner
    real = [n for n in chain if n.getRoleName() != "filler"]
    return real[-1] if real else (chain[0] if chain else None)


def describe(node):
    """Role, name and the node's object path (one per control, steady while a screen moves)."""
    if node is None:
        return None
    return (node.getRoleName(), node.name, node.path)


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


def press_and_wait(app, name, before):
    """Presses a key and waits until the focus is on another control than `before`."""
    key(name)
    return wait_for("the focus to move after " + name,
                    lambda: (lambda d: d if d is not None and d != before else None)(describe(focused(app))), 30)


def tab_cycle(app, screen, expected):
    """Tabs from the screen's start round to the first stop again; checks every stop."""
    before = describe(focused(app))
    stops = []
    for _ in expected:
        now = press_and_wait(app, "Tab", before)
        if stops and now == stops[0]:
            break  # round already: fewer stops than expected
        stops.append(now)
        before = now
    else:
        # One more Tab must come round to the first stop (on a screen of one stop, it stays).
        key("Tab")
        deadline = time.monotonic() + 30
        while describe(focused(app)) != stops[0]:
            if time.monotonic() > deadline:
                extra = describe(focused(app))
                fail("%s: more Tab stops than expected, next is %r" % (screen, extra[:2] if extra else None))
                break
            time.sleep(0.05)
    seen = [(role, name) for role, name, *_ in stops]
    print("%-20s %2d Tab stops: %s" % (screen, len(stops), ", ".join("%s [%s]" % (n, r) for r, n in seen)), flush=True)
    if len(seen) != len(expected):
        fail("%s: %d Tab stops, expected %d" % (screen, len(seen), len(expected)))
    for i, ((role, name), (kind, want)) in enumerate(zip(seen, expected)):
        if name != want:
            fail("%s: stop %d is %r, expected %r" % (screen, i + 1, name, want))
        if role not in ROLES[kind]:
            fail("%s: %r has the role %r, expected %s" % (screen, name, role, "/".join(sorted(ROLES[kind]))))
        if name:
            named.add((screen, i, name))
    return stops


def tab_to(app, name, nth=0):
    """Tabs until the nth control called `name` (counted from the screen's first stop) has the focus."""
    before = describe(focused(app))
    count = 0
    for _ in range(40):
        now = press_and_wait(app, "Tab", before)
        if now[1] == name:
            if count == nth:
                return now
            count += 1
        before = now
    raise SystemExit("FAIL: no control %r reached by Tab" % name)


def open_with_enter(app, name, nth=0):
    tab_to(app, name, nth)
    key("Return")


def back_and_expect_focus(app, opener):
    """Esc closes the screen or dialog; the focus must come back to `opener`."""
    key("Escape")
    node = wait_for("the focus back on " + opener,
                    lambda: (lambda d: d if d is not None and d[1] == opener else None)(describe(focused(app))), 30)
    print("focus back on %r after closing" % node[1], flush=True)


def wait_screen(app, button_name):
    """Waits until a push button with that name is showing (the new screen is in)."""
    wait_for("the screen with " + repr(button_name),
             lambda: find(app, lambda n: n.getRoleName() == "push button" and n.name == button_name and showing(n)))


def check_slider(app, name, low, high):
    node = find(app, lambda n: n.getRoleName() == "slider" and n.name == name)
    if node is None:
        fail("no slider %r" % name)
        return
    value = node.queryValue()
    print("%s: %s (from %s to %s), %r" % (name, value.currentValue, value.minimumValue, value.maximumValue,
                                          node.description), flush=True)
    if (value.minimumValue, value.maximumValue) != (low, high) or not low <= value.currentValue <= high:
        fail("%s reports %s in %s..%s, expected a value in %s..%s" % (
            name, value.currentValue, value.minimumValue, value.maximumValue, low, high))


def b(name):
    return ("button", name)


def main():
    app = wait_for("the program on the accessibility bus", application, 120)
    wait_screen(app, "My Books")

    tab_cycle(app, "Home", [b("Create Book"), b("My Books"), b("Settings")])

    open_with_enter(app, "Create Book")
    wait_screen(app, "Back")
    tab_cycle(app, "Create Book", [b("Back"), ("field", "Book Title"), ("field", "Author"),
                                   ("field", "Description"), b("Create Book")])
    back_and_expect_focus(app, "Create Book")

    open_with_enter(app, "My Books")
    wait_screen(app, "Back")
    tab_cycle(app, "My Books", [b("Back"), ("field", "Search books"), b("Dawn at Sea"), b("Rename"), b("Delete"),
                                b("Night Garden"), b("Rename"), b("Delete")])

    # The rename prompt: its field first, then its buttons; Esc gives the focus back to "Rename".
    open_with_enter(app, "Rename")
    wait_screen(app, "Save")
    if find(app, lambda n: n.getRoleName() == "dialog" and n.name == "Rename Book") is None:
        fail("the rename prompt is no dialog named 'Rename Book'")
    tab_cycle(app, "Rename Book dialog", [b("Cancel"), b("Save"), ("field", "Book Title")])
    back_and_expect_focus(app, "Rename")

    open_with_enter(app, "Dawn at Sea")
    wait_screen(app, "Export To PDF")
    tab_cycle(app, "Book details", [b("Back"), b("View Mode"), b("Export To PDF"), b("Table of Contents"), b("My Pages"),
                                    b("Find in Book"), ("field", "Search chapters"), b("Harbour"), b("Rename"), b("Delete"),
                                    b("Open Water"), b("Rename"), b("Delete"), b("Create Chapter")])

    open_with_enter(app, "Harbour")
    wait_screen(app, "Create Page")
    tab_cycle(app, "Chapter details", [b("Back"), b("View Mode"), ("field", "Search pages"), b("Shore"), b("Rename"),
                                       b("Delete"), b("Tide"), b("Rename"), b("Delete"), b("Create Page")])

    open_with_enter(app, "Shore")
    wait_screen(app, "Save Page")
    tab_cycle(app, "Page editor", [b("Back"), b("View Mode"), b("Save Page"), ("field", "Page writing"),
                                   b("+  Add Media")])
    back_and_expect_focus(app, "Shore")
    back_and_expect_focus(app, "Harbour")

    open_with_enter(app, "Table of Contents")
    wait_screen(app, "Back")
    tab_cycle(app, "Table of contents", [b("Back"), ("link", "Shore"), ("link", "Tide")])
    back_and_expect_focus(app, "Table of Contents")

    open_with_enter(app, "My Pages")
    wait_screen(app, "Back")
    tab_cycle(app, "My Pages", [b("Back"), ("combo", "Book"), ("field", "Search pages"), b("Shore"), b("Tide")])
    back_and_expect_focus(app, "My Pages")

    # Find in Book: the field has the focus at once; each place found is a button named by its
    # page and chapter, which opens the page and gives the focus back when it closes.
    open_with_enter(app, "Find in Book")
    wait_for("the focus in the search field",
             lambda: (lambda d: d if d is not None and d[1] == "Find in the pages" else None)(describe(focused(app))))
    subprocess.run(["xdotool", "type", "--delay", "20", "GULLS over"], check=True)
    wait_screen(app, "Shore, Harbour")
    tab_cycle(app, "Find in Book", [b("Shore, Harbour"), b("Back"), ("field", "Find in the pages")])
    open_with_enter(app, "Shore, Harbour")
    wait_screen(app, "Save Page")
    back_and_expect_focus(app, "Shore, Harbour")
    back_and_expect_focus(app, "Find in Book")
    back_and_expect_focus(app, "Dawn at Sea")
    back_and_expect_focus(app, "My Books")

    open_with_enter(app, "Settings")
    wait_screen(app, "Choose Folder")
    tab_cycle(app, "Settings", [b("Back"), b("Choose Folder"), ("combo", "Audio Playback Quality"),
                                ("slider", "Audio Playback Volume"), ("slider", "Text Size"),
                                ("combo", "Spelling"), ("switch", "Confirm before delete"), b("About")])
    check_slider(app, "Audio Playback Volume", 0.0, 100.0)
    check_slider(app, "Text Size", 14.0, 28.0)
    chooser = find(app, lambda n: n.getRoleName() == "combo box")
    print("quality chooser: name %r" % (chooser.name if chooser else None), flush=True)

    open_with_enter(app, "About")
    wait_for("the About screen", lambda: find(app, lambda n: n.name == "Version 1.0.0"))
    tab_cycle(app, "About", [b("Back")])
    back_and_expect_focus(app, "About")

    print("accessible controls named: %d" % len(named), flush=True)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
