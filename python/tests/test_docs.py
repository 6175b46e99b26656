"""docs/python.md held to the module: its worked example runs as written and
prints what the page shows, and its reference is the docstrings'."""

import contextlib
import io
import os
import re
import runpy

import nimbo
from conftest import SOURCE

PAGE = SOURCE / "docs" / "python.md"


def blocks():
    """The page's fenced blocks in order: (language, text)."""
    return re.findall(r"^```(\w*)\n(.*?)^```$", PAGE.read_text(), flags=re.M | re.S)


def test_the_worked_example_prints_what_the_page_shows(tmp_path):
    os.symlink(SOURCE / "examples", tmp_path / "examples")
    here = os.getcwd()
    os.chdir(tmp_path)
    try:
        namespace = {}
        found = blocks()
        ran = 0
        for k, (language, text) in enumerate(found):
            if language != "python":
                continue
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                exec(compile(text, "%s block %d" % (PAGE.name, k), "exec"), namespace)
            ran += 1
            printed = [line.rstrip() for line in out.getvalue().splitlines()]
            if k + 1 < len(found) and found[k + 1][0] == "":
                shown = [line.rstrip() for line in found[k + 1][1].splitlines()]
                for line in shown:
                    if line != "...":
                        assert line in printed, (k, line, printed)
        assert ran >= 5
        png = (tmp_path / "profile.png").read_bytes()
        assert png[:8] == b"\x89PNG\r\n\x1a\n"
    finally:
        os.chdir(here)


def test_the_reference_is_the_docstrings():
    reference = runpy.run_path(str(SOURCE / "python" / "reference.py"))
    text = PAGE.read_text()
    assert reference["page_with"](text, reference["reference"](nimbo)) == text, (
        "docs/python.md's reference differs from the docstrings: "
        "run python3 python/reference.py --write")
    # Every public name is in it.
    for name in nimbo.__all__:
        assert "`nimbo.%s" % name in text, name
