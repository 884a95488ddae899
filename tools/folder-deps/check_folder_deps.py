#!/usr/bin/env python3
"""Fails when two folders of the tree depend on each other.

Reads the link table that CMake writes at every configure
(build/folder-links.tsv, see cmake/KxFolderGraph.cmake): one line per target
with its folder, its kind (library, program, test) and the targets it links.
Folder A depends on folder B when a target of A links a target of B. A loop
of such dependencies, direct (A -> B -> A) or longer, is reported with the
link behind every step, and the exit status is 1.

  check_folder_deps.py build/folder-links.tsv          # check
  check_folder_deps.py build/folder-links.tsv --print  # and print the graph

The printed graph lists, for each folder, the folders its libraries and
programs use, then after "tests:" the folders only its tests, benchmarks,
fuzzers and test-support code use. Every edge counts for the check.
"""

import argparse
import collections
import re
import sys

LINK_ONLY = re.compile(r"^\$<LINK_ONLY:(.*)>$")


def target_names(links):
    """The entries of a CMake link list, without LINK_ONLY wrappers and the
    markers CMake adds for links made from another folder."""
    for item in links.split(";"):
        item = item.strip()
        while True:
            m = LINK_ONLY.match(item)
            if not m:
                break
            item = m.group(1)
        if item and not item.startswith("::@"):
            yield item


def read_table(path):
    """[(folder, target, kind, [linked names])] from the tab-separated table."""
    rows = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 4:
                sys.exit(f"{path}:{number}: expected folder, target, kind and links separated by tabs")
            folder, target, kind, links = fields
            rows.append((folder, target, kind, list(target_names(links))))
    return rows


def folder_graph(rows):
    """{folder: {other folder: [(kind, "target links target")]}} over the
    targets defined in the table; a folder's links to itself are left out."""
    folder_of = {target: folder for folder, target, _, _ in rows}
    graph = {folder: collections.defaultdict(list) for folder, _, _, _ in rows}
    for folder, target, kind, links in rows:
        for name in links:
            other = folder_of.get(name)
            if other is not None and other != folder:
                graph[folder][other].append((kind, f"{target} links {name}"))
    return graph


def strongly_connected(graph):
    """Groups of folders that all reach each other (Tarjan), each sorted."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]

    def visit(start):
        # Iterative depth-first search: (folder, iterator over its neighbours).
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            folder, neighbours = work[-1]
            advanced = False
            for other in neighbours:
                if other not in index:
                    index[other] = low[other] = counter[0]
                    counter[0] += 1
                    stack.append(other)
                    on_stack.add(other)
                    work.append((other, iter(sorted(graph[other]))))
                    advanced = True
                    break
                if other in on_stack:
                    low[folder] = min(low[folder], index[other])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[folder])
            if low[folder] == index[folder]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == folder:
                        break
                groups.append(sorted(group))

    for folder in sorted(graph):
        if folder not in index:
            visit(folder)
    return groups


def shortest_loop(graph, group):
    """The shortest loop through the group's first folder, inside the group."""
    start = group[0]
    members = set(group)
    previous = {start: None}
    queue = collections.deque([start])
    while queue:
        folder = queue.popleft()
        for other in sorted(graph[folder]):
            if other == start:
                path = [folder]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if other in members and other not in previous:
                previous[other] = folder
                queue.append(other)
    raise AssertionError("a strongly connected group without a loop")


def print_graph(graph, out):
    out.write("Folder dependencies (from the CMake targets' links; after \"tests:\" the folders\n"
              "only that folder's tests, benchmarks, fuzzers and test support use):\n")
    width = max((len(folder) for folder in graph), default=0)
    for folder in sorted(graph):
        used, tests_only = [], []
        for other, reasons in sorted(graph[folder].items()):
            if all(kind == "test" for kind, _ in reasons):
                tests_only.append(other)
            else:
                used.append(other)
        parts = [", ".join(used)] if used else []
        if tests_only:
            parts.append("tests: " + ", ".join(tests_only))
        text = "; ".join(parts) if parts else "-"
        out.write(f"  {folder.ljust(width)} -> {text}\n")


def main(argv):
    parser = argparse.ArgumentParser(description="Fails when folders of the tree depend on each other.")
    parser.add_argument("table", help="the link table CMake writes (build/folder-links.tsv)")
    parser.add_argument("--print", action="store_true", help="print the folder dependency graph")
    args = parser.parse_args(argv)

    graph = folder_graph(read_table(args.table))
    if args.print:
        print_graph(graph, sys.stdout)

    loops = [group for group in strongly_connected(graph) if len(group) > 1]
    if not loops:
        print(f"No folder depends on itself through others ({len(graph)} folders).")
        return 0
    sys.stdout.flush()
    for group in loops:
        loop = shortest_loop(graph, group)
        print("Folder cycle: " + " -> ".join(loop), file=sys.stderr)
        for here, there in zip(loop, loop[1:]):
            reasons = sorted({reason for _, reason in graph[here][there]})
            print(f"  {here} -> {there}: {'; '.join(reasons)}", file=sys.stderr)
        if len(group) > len(loop) - 1:
            print(f"  (the loop is part of a larger group: {', '.join(group)})", file=sys.stderr)
    print("Each folder may use only folders that do not use it back; move the shared part into a "
          "folder of its own (docs/architecture.md).", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
