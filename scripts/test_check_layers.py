#!/usr/bin/python3
"""The layer check on a copy of the source tree, with wrong includes planted in it.

Run: /usr/bin/python3 -B -m unittest discover -s scripts -p 'test_*.py'
"""

import contextlib
import importlib.util
import io
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent / "check-layers.py"
TREE = SCRIPT.parent.parent
_spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)


def copy_sources(destination: Path):
    for top in ("src", "tools", "tests"):
        for path in (TREE / top).rglob("*"):
            if path.is_file() and path.suffix in {".h", ".hpp", ".cpp", ".cc", ".in"}:
                target = destination / path.relative_to(TREE)
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(path, target)


class LayerCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="check-layers-")
        cls.root = Path(cls.temp.name)
        copy_sources(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def run_check(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = check_layers.main(["--root", str(self.root)])
        return subprocess.CompletedProcess(SCRIPT, code, out.getvalue(), "")

    def planted(self, relative, line):
        """Runs the check with a file holding one include line beside the tree's own files."""
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(f"// planted\n{line}\n", encoding="utf-8")
        try:
            return self.run_check()
        finally:
            path.unlink()

    def test_the_copied_tree_passes_and_a_wrong_include_fails_the_program(self):
        def program():
            return subprocess.run([sys.executable, "-B", str(SCRIPT), "--root", str(self.root)],
                                  capture_output=True, text=True, check=False)
        result = program()
        self.assertEqual(result.returncode, 0, result.stdout)
        planted = self.root / "src/engine/planted.cpp"
        planted.write_text('#include "config/settings.h"\n', encoding="utf-8")
        try:
            result = program()
        finally:
            planted.unlink()
        self.assertEqual(result.returncode, 1)
        self.assertIn("src/engine/planted.cpp:1: engine includes config/settings.h", result.stdout)

    def test_an_include_from_above_or_beside_fails_and_names_the_line(self):
        cases = [
            ("src/engine/planted.cpp", '#include "config/settings.h"'),
            ("src/engine/imaging/planted.h", '#include "cache/storage.h"'),
            ("src/app/platform/planted.cpp", "#include <engine/dimage.h>"),
            ("src/cache/planted.cpp", '#include "config/project.h"'),
            ("src/config/planted.cpp", '#include "cache/storage.h"'),
            ("src/config/planted.cpp", '#  include "ui/dialogs.h"'),
            ("src/ui/planted.cpp", '#include "gui/main_form.h"'),
            ("src/gui/planted.cpp", '#include "pictwin/entry.h"'),
            ("tests/engine/planted_test.cpp", '#include "config/settings.h"'),
            ("tests/support/planted.h", '#include "cache/storage.h"'),
            ("src/ui/planted.cpp", "#include <QWidget>"),
            ("src/engine/planted.cpp", "#include <QtCore/QString>"),
            ("tools/pictwin-scan/planted.cpp", "#include <QCoreApplication>"),
        ]
        for relative, line in cases:
            with self.subTest(relative=relative, line=line):
                result = self.planted(relative, line)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{relative}:2:", result.stdout)

    def test_includes_of_the_own_layer_and_below_pass(self):
        cases = [
            ("src/engine/planted.cpp", '#include "app/log.h"'),
            ("src/engine/imaging/planted.cpp", '#include "engine/dimage.h"'),
            ("src/config/planted.cpp", '#include "engine/scan_thread.h"'),
            ("src/ui/planted.cpp", '#include "cache/storage.h"'),
            ("src/gui/planted.cpp", "#include <QWidget>"),
            ("src/pictwin/planted.cpp", '#include "gui/main_form.h"'),
            ("tools/pictwin-scan/planted.cpp", '#include "config/settings.h"'),
            ("tests/app/planted_test.cpp", '#include "support/temp_dir.h"'),
            ("tests/engine/planted_test.cpp", '#include "imaging/decoder_fixtures.h"'),
            ("src/engine/planted.cpp", "#include <sqlite3.h>"),
        ]
        for relative, line in cases:
            with self.subTest(relative=relative, line=line):
                result = self.planted(relative, line)
                self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
