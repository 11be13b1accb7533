#!/usr/bin/python3
# Starts the program and reads its window as a screen reader does, through the desktop's accessibility interface:
# every control's role, name and label, in the tree's order. Run on a display and a session bus of its own.
# Usage: accessible_tree.py PROGRAM
import os
import re
import subprocess
import sys
import tempfile
import time

import pyatspi

TITLE = "Test Korrimel V0.4 (Ardeno 12/2002)"

# Depth below the window, role (None: whatever the toolkit gives a plain container), name, and the name of the label
# that names it (push buttons as role_of gives them).
# The drive box's list is checked apart; the pane's scroll bars are the toolkit's.
EXPECTED = [
    (0, None, TITLE, None),
    (1, None, "", None),
    (2, "push button", "Test Free Space on Drive:", None),
    (2, "combo box", "Drive", None),
    (2, "push button", "Fill Dummy-File with:", None),
    (2, "label", "Filename", None),
    (2, "text", "Filename", "Filename"),
    (2, "label", "MByte:", None),
    (2, "spin button", "MByte:", "MByte:"),
    (2, "disabled push button", "STOP", None),
    (1, None, "", None),
    (2, "text", "Output", None),
]


def label_of(node):
    """The name of the label that names the node; a description of the targets where they are not one label."""
    targets = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            targets += [relation.getTarget(i) for i in range(relation.getNTargets())]
    if not targets:
        return None
    if len(targets) == 1 and targets[0].getRoleName() == "label":
        return targets[0].name
    return ", ".join(f"{t.getRoleName()} {t.name!r}" for t in targets)


def role_of(node):
    """The node's role name; for a push button (told by its role's number: AT-SPI versions name it "push button" or
    "button") what a screen reader can do with it: "push button" when it offers the press, "disabled push button"
    when it is shown disabled, "push button that cannot be pressed" when it is enabled without the press."""
    if node.getRole() != pyatspi.ROLE_PUSH_BUTTON:
        return node.getRoleName()
    if not node.getState().contains(pyatspi.STATE_ENABLED):
        return "disabled push button"
    try:
        action = node.queryAction()
        names = [action.getName(i).lower() for i in range(action.nActions)]
    except NotImplementedError:
        names = []
    return "push button" if "press" in names or "click" in names else "push button that cannot be pressed"


def flatten(node, depth, rows, nodes):
    """Rows like EXPECTED for the node and what it holds; nodes: the combo box and the text fields by name."""
    role = role_of(node)
    rows.append((depth, role, node.name, label_of(node)))
    if role in ("combo box", "text"):
        nodes[(role, node.name)] = node
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            flatten(child, depth + 1, rows, nodes)


def read_window(pid):
    """The program's window as rows and nodes; None while it is not on the bus yet."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.get_process_id() != pid:
            continue
        # Read afresh each time: what is cached may be from before the window was complete.
        app.clear_cache()
        windows = [w for w in (app.getChildAtIndex(j) for j in range(app.childCount)) if w is not None]
        windows = [w for w in windows if w.name == TITLE]
        if len(windows) != 1:
            return None
        rows, nodes = [], {}
        flatten(windows[0], 0, rows, nodes)
        return rows, nodes
    return None


def matches(expected, got):
    if got is None:
        return False
    depth, role, name, label = expected
    return (depth, name, label) == (got[0], got[2], got[3]) and role in (None, got[1])


def same_tree(rows):
    return len(rows) == len(EXPECTED) and all(matches(e, g) for e, g in zip(EXPECTED, rows))


def tree_difference(rows):
    width = max(len(repr(r)) for r in EXPECTED)
    lines = ["the tree differs (expected, then what the window gives):"]
    for i in range(max(len(rows), len(EXPECTED))):
        e = EXPECTED[i] if i < len(EXPECTED) else None
        g = rows[i] if i < len(rows) else None
        mark = "ok  " if e is not None and matches(e, g) else "DIFF"
        lines.append(f"  {mark} {repr(e) if e else '(nothing)':<{width}}  got {repr(g) if g else '(nothing)'}")
    return "\n".join(lines)


def shown_drive_problem(nodes):
    """The drive box is named for what it is for, so the drive it shows must be its list's one selected entry:
    the drive whose root the file-name field holds."""
    field = nodes[("text", "Filename")].queryText()
    file_name = field.getText(0, field.characterCount)
    letter = re.fullmatch(r"([a-z]):\\X\.BIN", file_name)
    if letter is None:
        return f"the file-name field reads {file_name!r}"
    combo = nodes[("combo box", "Drive")]
    selected = []
    for i in range(combo.childCount):
        box = combo.getChildAtIndex(i)
        for j in range(box.childCount if box is not None else 0):
            item = box.getChildAtIndex(j)
            if item is not None and item.getState().contains(pyatspi.STATE_SELECTED):
                selected.append(item.name)
    if len(selected) != 1 or not selected[0].startswith(letter.group(1) + ": "):
        return f"the drive box's selected entries are {selected}, the file name {file_name!r}"
    return None


def check(program, deadline):
    """None once the window reads as expected; otherwise, at the deadline, what was wrong the last time."""
    problem = "the window did not appear on the accessibility bus"
    while time.monotonic() < deadline and program.poll() is None:
        window = read_window(program.pid)
        if window is not None:
            rows, nodes = window
            problem = shown_drive_problem(nodes) if same_tree(rows) else tree_difference(rows)
            if problem is None:
                return None
        time.sleep(0.2)
    return problem


def main():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("QT_QPA_PLATFORM", None)
    with tempfile.TemporaryFile() as log:
        program = subprocess.Popen([sys.argv[1]], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            problem = check(program, time.monotonic() + 30)
            if problem and program.poll() is not None:
                problem += f"\nthe program ended with status {program.returncode}"
        finally:
            if program.poll() is None:
                program.terminate()
            program.wait(timeout=10)
        log.seek(0)
        output = log.read().decode(errors="replace")
    if problem:
        print(problem)
        print("program output:\n" + output)
        return 1
    print("ok")
    return 0

if __name__ == "__main__":
    sys.exit(main())
