#!/usr/bin/env python3
"""Fails on a circle of calls in the core: two files, or two folders, that
reach each other through the symbols their objects define and use.

The objects are read with nm and their mangled names kept as they are: a
demangled name holds blanks, and the mangled one is what the linker joins.
A symbol defined in more than one object (an inline function, a template's
instance, a vtable) ties nobody to anybody and is left out. A file's folder
is its path below src/, so each of the supervisor's rooms is a folder of its
own ("supervisor/launch") and the files directly in src/supervisor form the
folder "supervisor"; the supervisor as a whole is checked against the other
folders too.

Usage: check_circles.py --nm NM --root SRC_DIR OBJECT...
"""
import argparse
import collections
import os
import subprocess
import sys

# nm's letters for a symbol an object defines for others to use. Lower-case
# letters are the object's own; "U" is a use.
DEFINED = set("TDBRCVWGS")


def read_symbols(nm, obj):
    """The (defined, used) symbol sets of one object, mangled."""
    out = subprocess.run([nm, "--no-sort", obj], check=True, capture_output=True, text=True).stdout
    defined, used = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == "U":
            used.add(parts[1])
        elif len(parts) == 3 and parts[1] in DEFINED:
            defined.add(parts[2])
    return defined, used


def source_name(obj, root_marker="/src/"):
    """The source file an object was built from, relative to src/: CMake
    keeps the source's path below the target's folder and adds a suffix."""
    path = obj.replace(os.sep, "/")
    at = path.rfind(root_marker)
    name = path[at + len(root_marker):] if at >= 0 else os.path.basename(path)
    for suffix in (".obj", ".o"):
        if name.endswith(suffix):
            name = name[: -len(suffix)]
            break
    return name


def folder_of(name):
    return os.path.dirname(name) or "."


def top_folder_of(name):
    """The folder below src/ that holds the file: the supervisor as a whole."""
    return name.split("/", 1)[0] if "/" in name else "."


def file_links(objects):
    """{user: {definer: sorted symbols}} between files, from {file: (defined, used)}."""
    definers = collections.defaultdict(set)
    for name, (defined, _) in objects.items():
        for symbol in defined:
            definers[symbol].add(name)
    links = collections.defaultdict(lambda: collections.defaultdict(set))
    for name, (_, used) in objects.items():
        for symbol in used:
            owners = definers.get(symbol, set())
            if len(owners) == 1:
                (owner,) = owners
                if owner != name:
                    links[name][owner].add(symbol)
    return links


def group_links(links, group):
    """The links between groups of files (folders), each with the file pairs' symbols."""
    grouped = collections.defaultdict(lambda: collections.defaultdict(set))
    for user, targets in links.items():
        for owner, symbols in targets.items():
            a, b = group(user), group(owner)
            if a != b:
                grouped[a][b].update(f"{user} -> {owner}: {s}" for s in symbols)
    return grouped


def components(links):
    """The strongly connected components of more than one node (Tarjan)."""
    nodes = set(links) | {b for targets in links.values() for b in targets}
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]
    sys.setrecursionlimit(10000 + 10 * len(nodes))

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in links.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            members = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                members.append(w)
                if w == v:
                    break
            if len(members) > 1:
                found.append(sorted(members))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return found


def circle_in(component, links):
    """One circle through the component's first node, as a list of nodes
    whose last links back to the first (breadth first, so a shortest one)."""
    members = set(component)
    start = component[0]
    came_from = {start: None}
    queue = collections.deque([start])
    while queue:
        v = queue.popleft()
        for w in sorted(links.get(v, {})):
            if w not in members:
                continue
            if w == start:
                path = [v]
                while came_from[path[-1]] is not None:
                    path.append(came_from[path[-1]])
                return list(reversed(path))
            if w not in came_from:
                came_from[w] = v
                queue.append(w)
    return [start]


def describe(kind, component, links, limit=3):
    circle = circle_in(component, links)
    lines = [f"circle between {kind}: " + " -> ".join(circle + [circle[0]])]
    for a, b in zip(circle, circle[1:] + circle[:1]):
        symbols = sorted(links[a][b])
        shown = ", ".join(symbols[:limit]) + (f" and {len(symbols) - limit} more" if len(symbols) > limit else "")
        lines.append(f"  {a} uses {b}: {shown}")
    if len(component) > len(circle):
        lines.append("  in a knot of " + ", ".join(component))
    return "\n".join(lines)


def circles(objects):
    """Every circle's description: between files, between folders (each of
    the supervisor's rooms one), then between the folders below src/ taken
    whole where that finds one the rooms do not show."""
    links = file_links(objects)
    found = [describe("files", c, links) for c in components(links)]
    folders = group_links(links, folder_of)
    knots = components(folders)
    found += [describe("folders", c, folders) for c in knots]
    tops = group_links(links, top_folder_of)
    found += [describe("folders", c, tops) for c in components(tops) if c not in knots]
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", default="nm")
    parser.add_argument("objects", nargs="+")
    args = parser.parse_args()
    objects = {source_name(obj): read_symbols(args.nm, obj) for obj in args.objects}
    found = circles(objects)
    for text in found:
        print(text)
    print(f"{len(objects)} objects read, {len(found)} circles")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
