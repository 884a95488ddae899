#!/usr/bin/env python3
"""Fails when two folders of the tree depend on each other, or (with --map)
when a folder uses one that the map's "May use" table does not list.

Reads the link table that CMake writes at every configure
(build/folder-links.tsv, see cmake/KxFolderGraph.cmake): one line per target
with its folder, its kind (library, program, test) and the targets it links.
Folder A depends on folder B when a target of A links a target of B. A loop
of such dependencies, direct (A -> B -> A) or longer, is reported with the
link behind every step, and the exit status is 1.

  check_folder_deps.py build/folder-links.tsv          # check
  check_folder_deps.py build/folder-links.tsv --print  # and print the graph
  check_folder_deps.py build/folder-links.tsv --map docs/architecture.md

With --map, every folder of the link table must have a row in the map's
table (first column: the folder, or several, or a pattern such as
`tests/*_e2e`), every row must name folders that exist, and every folder a
library or program uses must be named in its row's "May use" column
(backticked names; a short name such as `store` in a `kestrix/...` row is a
folder of the same program; `kestrix/*` names every folder below kestrix;
names after "tests:" are for the folder's tests, benchmarks and fuzzers only).
Tests, benchmarks, fuzzers and test support may also use test support
wherever it lives.

The printed graph lists, for each folder, the folders its libraries and
programs use, then after "tests:" the folders only its tests, benchmarks,
fuzzers and test-support code use. Every edge counts for the check.
"""

import argparse
import collections
import fnmatch
import glob
import os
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


MAP_HEADING = re.compile(r"^#+ .*may use", re.IGNORECASE)
BACKTICKED = re.compile(r"`([^`]+)`")


def read_map(path):
    """[(line number, [folder patterns], [may-use names], [names only its
    tests may use])] from the first table after the heading that mentions
    "may use" in the map; in the "May use" column, the names after "tests:"
    are for the folder's tests, benchmarks and fuzzers only."""
    rows = []
    in_section = False
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            if MAP_HEADING.match(line):
                in_section = True
                continue
            if in_section and line.startswith("#"):
                break
            if not in_section or not line.startswith("|"):
                continue
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            if len(cells) < 3 or set(cells[0]) <= set("-: "):
                continue
            folders = BACKTICKED.findall(cells[0])
            if not folders:
                continue  # the header row
            uses, _, test_uses = cells[-1].partition("tests:")
            rows.append((number, folders, BACKTICKED.findall(uses), BACKTICKED.findall(test_uses)))
    if not rows:
        sys.exit(f"{path}: no table after a heading that mentions \"may use\"")
    return rows


def resolve(name, row_folder, folders):
    """The folders a may-use name stands for, seen from a row's folder."""
    matches = sorted(f for f in folders if fnmatch.fnmatchcase(f, name))
    if matches or "/" in name and name.split("/")[0] in {f.split("/")[0] for f in folders}:
        return matches
    program = row_folder.split("/")[0]
    return sorted(f for f in folders if fnmatch.fnmatchcase(f, f"{program}/{name}"))


def map_problems(rows, map_rows, map_path):
    """Texts naming every folder without a row, every row without a folder and
    every use of a folder that the row does not list."""
    folders = {folder for folder, _, _, _ in rows}
    # A folder without targets (a script's, or one whose sources are optional)
    # still exists in the tree beside the map's folder.
    root = os.path.dirname(os.path.dirname(os.path.abspath(map_path)))
    allowed, allowed_in_tests = {}, {}
    problems = []
    for number, patterns, names, test_names in map_rows:
        for pattern in patterns:
            matched = sorted(f for f in folders if fnmatch.fnmatchcase(f, pattern))
            if not matched and not any(os.path.isdir(d) for d in glob.glob(os.path.join(root, pattern))):
                problems.append(f"{map_path}:{number}: the row of `{pattern}` names no folder of the build")
            for folder in matched:
                uses = allowed.setdefault(folder, set())
                test_uses = allowed_in_tests.setdefault(folder, set())
                for name in names:
                    uses.update(resolve(name, folder, folders))
                for name in test_names:
                    test_uses.update(resolve(name, folder, folders))
    kind_of = {target: kind for _, target, kind, _ in rows}
    folder_of = {target: folder for folder, target, _, _ in rows}
    unlisted = collections.defaultdict(set)
    for folder, target, kind, links in rows:
        if folder not in allowed:
            continue
        for name in links:
            other = folder_of.get(name)
            if other is None or other == folder or other in allowed[folder]:
                continue
            if kind == "test" and (kind_of[name] == "test" or other in allowed_in_tests[folder]):
                continue  # tests may use test support wherever it lives
            unlisted[(folder, other)].add(f"{target} links {name}")
    for folder in sorted(folders - allowed.keys()):
        problems.append(f"{map_path}: `{folder}` has no row in the \"May use\" table")
    for (folder, other), reasons in sorted(unlisted.items()):
        problems.append(f"{folder} uses {other}, which its row does not list: {'; '.join(sorted(reasons))}")
    return problems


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
    parser.add_argument("--map", help="also check the uses against this map's \"May use\" table")
    args = parser.parse_args(argv)

    rows = read_table(args.table)
    graph = folder_graph(rows)
    if args.print:
        print_graph(graph, sys.stdout)
    if args.map:
        problems = map_problems(rows, read_map(args.map), args.map)
        if problems:
            sys.stdout.flush()
            for problem in problems:
                print(problem, file=sys.stderr)
            print("Keep the map true: list the use in the folder's row, or remove the use.", file=sys.stderr)
            return 1
        print(f"Every use is listed in {args.map} ({len(graph)} folders).")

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
