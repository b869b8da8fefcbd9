"""Prints the accessible tree of every application on the AT-SPI bus as JSON lines of
[role, name], depth first (run by accessibility_test.py with the session bus in the environment;
pyatspi comes from Debian, so this runs under the system's Python 3)."""
import json
import sys

import pyatspi


def collect(node, depth, out):
    if node is None or depth > 80:
        return
    try:
        out.append([node.getRoleName(), (node.name or "").strip()])
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return
    for child in children:
        collect(child, depth + 1, out)


nodes = []
desktop = pyatspi.Registry.getDesktop(0)
for index in range(desktop.childCount):
    collect(desktop.getChildAtIndex(index), 0, nodes)
json.dump(nodes, sys.stdout)
