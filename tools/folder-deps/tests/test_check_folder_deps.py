"""The folder cycle check on a small link table with a three-folder loop."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "check_folder_deps.py")
FIXTURE = os.path.join(HERE, "cycle.tsv")


def check(table):
    return subprocess.run([sys.executable, CHECK, table], capture_output=True, text=True, check=False)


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


if __name__ == "__main__":
    unittest.main()
