"""Where the programs of the build and the project's decks are."""

import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("NIMBO_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BUILD = SOURCE / "build"
NIMBO = os.environ.get("NIMBO_BINARY", str(BUILD / "nimbo"))
NIMBO_DESIGN = os.environ.get("NIMBO_DESIGN_BINARY", str(BUILD / "nimbo-design"))
NIMBO_GENDECK = os.environ.get("NIMBO_GENDECK_BINARY", str(BUILD / "nimbo-gendeck"))
EXAMPLE = SOURCE / "examples" / "example.dat"
MANHOLES = SOURCE / "examples" / "manholes.csv"
RAIN_CURVE = SOURCE / "examples" / "rain.csv"
DECKS = SOURCE / "tests" / "decks"


def fixtures():
    """The golden decks: (deck, listing, status, report), as fixtures.txt lists them."""
    rows = []
    for line in (DECKS / "fixtures.txt").read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        deck, listing, status, report = line.split()
        rows.append((SOURCE / deck, listing == "Y", int(status), SOURCE / report))
    return rows


def generated(tmp, name, *options):
    """A deck of nimbo-gendeck's, written into the folder tmp."""
    path = pathlib.Path(tmp) / name
    subprocess.run([NIMBO_GENDECK, *options, "--out", str(path)], check=True)
    return path


def run_design(*args, cwd=None):
    """nimbo-design as a process: its status."""
    return subprocess.run([NIMBO_DESIGN, *map(str, args)], cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE).returncode


@pytest.fixture(scope="session")
def gen_dir(tmp_path_factory):
    return tmp_path_factory.mktemp("decks")
