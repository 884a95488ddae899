"""The folder checks on small link tables: a three-folder loop, and uses
checked against a map's "May use" table."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "check_folder_deps.py")
FIXTURE = os.path.join(HERE, "cycle.tsv")
USES = os.path.join(HERE, "uses.tsv")
MAP = os.path.join(HERE, "map.md")


def check(table, *options):
    return subprocess.run([sys.executable, CHECK, table, *options], capture_output=True, text=True, check=False)


def edited_copy(path, old, new, suffix):
    """A temporary copy of `path` with `old` replaced by `new` (the caller unlinks it)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert old in text, old
    with tempfile.NamedTemporaryFile("w", suffix=suffix, delete=False, dir=HERE) as f:
        f.write(text.replace(old, new))
    return f.name


class FolderCycleCheck(unittest.TestCase):
    def test_a_loop_through_three_folders_fails_naming_every_link(self):
        result = check(FIXTURE)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("Folder cycle: kestrix/feeds -> kestrix/processing -> kestrix/store -> kestrix/feeds\n"
                      "  kestrix/feeds -> kestrix/processing: kx_feeds links kx_records\n"
                      "  kestrix/processing -> kestrix/store: kx_processing links kx_store\n"
                      "  kestrix/store -> kestrix/feeds: kx_store links kx_feeds\n", result.stderr)
        self.assertNotIn("kestrix/app", result.stderr)

        # The same table without the store's link to the feeds has no loop.
        with open(FIXTURE, encoding="utf-8") as f:
            table = f.read().replace("kx_store\tlibrary\tkx_model;kx_feeds", "kx_store\tlibrary\tkx_model")
        with tempfile.NamedTemporaryFile("w", suffix=".tsv", delete=False) as f:
            f.write(table)
        try:
            result = check(f.name)
        finally:
            os.unlink(f.name)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class FolderMapCheck(unittest.TestCase):
    def test_uses_that_the_map_lists_pass(self):
        result = check(USES, "--map", MAP)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_what_the_map_does_not_list_fails_naming_it(self):
        cases = [
            # (file to edit, old text, new text, expected text on stderr)
            (USES, "kx_store\tlibrary\tkx_model;common_log", "kx_store\tlibrary\tkx_model;common_log;kx_gen",
             "kestrix/store uses tools/gen, which its row does not list: kx_store links kx_gen"),
            (USES, "kx_gen\tlibrary\tkx_model", "kx_gen\tlibrary\tkx_model;kx_store",
             "tools/gen uses kestrix/store, which its row does not list: kx_gen links kx_store"),
            (USES, "common/log\tcommon_log\tlibrary\tThreads::Threads\n",
             "common/log\tcommon_log\tlibrary\tThreads::Threads\ncommon/json\tcommon_json\tlibrary\t\n",
             "`common/json` has no row in the \"May use\" table"),
            (MAP, "| `common/log` | the log |", "| `common/log`, `common/gone` | the log |",
             "the row of `common/gone` names no folder of the build"),
            (MAP, "`model`, `common/log`; tests: `tools/gen`", "`model`, `common/log`",
             "kestrix/store uses tools/gen, which its row does not list: store_test links kx_gen"),
        ]
        for path, old, new, expected in cases:
            with self.subTest(expected=expected):
                copy = edited_copy(path, old, new, os.path.splitext(path)[1])
                try:
                    table, map_path = (copy, MAP) if path == USES else (USES, copy)
                    result = check(table, "--map", map_path)
                finally:
                    os.unlink(copy)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(expected, result.stderr)


if __name__ == "__main__":
    unittest.main()
