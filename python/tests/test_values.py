"""Every value the module gives is the programs' own: each pipe's and
manhole's entries are the CSV's cells of the same run as the same single
floats, the report is nimbo's bytes, a stop is the run's and the check's."""

import csv
import json
import struct
import subprocess

import numpy
import pytest

import nimbo
from conftest import (DECKS, EXAMPLE, MANHOLES, NIMBO, NIMBO_DESIGN, RAIN_CURVE, fixtures, generated,
                      run_design)


def csv_rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def same_cell(text, value):
    """The CSV's text of a cell against the module's value of it."""
    if text == "":
        return value is None
    if text in ("true", "false"):
        return value is (text == "true")
    if isinstance(value, bool) or value is None:
        return False
    if isinstance(value, int):
        return str(value) == text
    if isinstance(value, float):
        # The module's double is a single widened exactly, and that single
        # is the one the CSV's shortest text reads back as.
        single = numpy.float32(value)
        return float(single) == value and struct.pack("<f", single) == struct.pack(
            "<f", numpy.float32(text))
    return value == text


def assert_same_table(csv_path, dicts, columns):
    rows = csv_rows(csv_path)
    with open(csv_path, newline="") as f:
        header = next(csv.reader(f))
    assert header == columns
    assert len(rows) == len(dicts)
    for k, (row, d) in enumerate(zip(rows, dicts)):
        assert list(d.keys()) == columns
        for name in columns:
            assert same_cell(row[name], d[name]), (k, name, row[name], d[name])


# Decks of every kind: the example, the goldens (stopped ones too), and
# generated decks of each shape, rain and card order.
def deck_cases(gen_dir):
    cases = [(EXAMPLE, {})]
    cases += [(deck, {}) for deck, listing, _, _ in fixtures() if not listing]
    cases.append((generated(gen_dir, "tree.dat", "--seed", "5", "--subsystems", "3", "--pipes", "60"), {}))
    cases.append((generated(gen_dir, "curve.dat", "--seed", "6", "--rain", "curve",
                            "--order", "shuffled", "--pipes", "40"), {}))
    cases.append((generated(gen_dir, "chain.dat", "--seed", "7", "--shape", "chain",
                            "--pipes", "120"), {}))
    cases.append((generated(gen_dir, "fan.dat", "--seed", "8", "--shape", "fan",
                            "--decimals", "3", "--pipes", "30"), {}))
    return cases


GRADE_OPTIONS = [
    ({}, []),
    ({"grade_line": True}, ["--grade-line"]),
    ({"manholes": MANHOLES, "loss_k": 0.75}, ["--manholes", MANHOLES, "--loss-k", "0.75"]),
    ({"grade_line": True, "storm": (90, 0.2, 10), "storm_return_period": 25},
     ["--grade-line", "--storm", "formula:90,0.2,10", "--storm-return-period", "25"]),
    ({"grade_line": True, "storm": "curve:%s" % RAIN_CURVE, "as_laid": True},
     ["--grade-line", "--storm", "curve:%s" % RAIN_CURVE, "--as-laid"]),
]


def test_pipes_are_the_csv_of_the_same_run(tmp_path, gen_dir):
    for deck, _ in deck_cases(gen_dir):
        r = nimbo.design(deck)
        out = tmp_path / "pipes.csv"
        status = run_design("--csv", out, "--report", tmp_path / "r.rpt", deck)
        assert r.status == status, deck
        assert_same_table(out, r.pipes, nimbo.pipe_columns())
        assert r.report == (tmp_path / "r.rpt").read_bytes(), deck
        assert [p for s in r.subsystems for p in s.pipes] == r.pipes


def test_grade_line_pipes_and_manholes_are_the_csvs(tmp_path):
    for kwargs, options in GRADE_OPTIONS[1:]:
        r = nimbo.design(EXAMPLE, **kwargs)
        status = run_design("--csv", tmp_path / "p.csv", "--manhole-csv", tmp_path / "m.csv",
                            "--report", tmp_path / "r.rpt", *options, EXAMPLE)
        assert r.status == status == 0, options
        assert r.grade_line
        assert_same_table(tmp_path / "p.csv", r.pipes, nimbo.pipe_columns(grade_line=True))
        assert_same_table(tmp_path / "m.csv", r.manholes, nimbo.manhole_columns())
        assert r.report == (tmp_path / "r.rpt").read_bytes()
    # The check storm moves the grade line off the design flows.
    plain = nimbo.design(EXAMPLE, grade_line=True)
    storm = nimbo.design(EXAMPLE, grade_line=True, storm=(90, 0.2, 10), storm_return_period=25)
    assert [p["grade_flow_cfs"] for p in plain.pipes] != [p["grade_flow_cfs"] for p in storm.pipes]


def frame_records(frame):
    """A data frame's rows as dicts, NaN and pandas' missing values as None."""
    import pandas

    return [{k: (None if not isinstance(v, str) and pandas.isna(v) else
                 v.item() if hasattr(v, "item") else v) for k, v in row.items()}
            for row in frame.to_dict("records")]


def test_data_frames_are_the_csvs(tmp_path):
    r = nimbo.design(EXAMPLE, manholes=MANHOLES, storm=(60, 0.2, 10), storm_return_period=50)
    run_design("--csv", tmp_path / "p.csv", "--manhole-csv", tmp_path / "m.csv",
               "--manholes", MANHOLES, "--storm", "formula:60,0.2,10",
               "--storm-return-period", "50", EXAMPLE)
    pipes, manholes = r.to_pandas(), r.to_pandas("manholes")
    assert list(pipes.columns) == nimbo.pipe_columns(grade_line=True)
    assert list(manholes.columns) == nimbo.manhole_columns()
    assert_same_table(tmp_path / "p.csv", frame_records(pipes), list(pipes.columns))
    assert_same_table(tmp_path / "m.csv", frame_records(manholes), list(manholes.columns))
    assert manholes["flooded"].any() and pipes["surcharged"].any()
    assert len(nimbo.design(EXAMPLE).to_pandas().columns) == len(nimbo.pipe_columns())


def test_reports_are_nimbos_bytes(tmp_path):
    # The goldens are nimbo's reports, listing or not, finished or stopped.
    for deck, listing, status, report in fixtures():
        r = nimbo.design(deck, listing=listing)
        assert r.status == status, deck
        assert r.report == report.read_bytes(), deck
    # And nimbo itself, through its dialogue.
    (tmp_path / "deck.dat").write_bytes(EXAMPLE.read_bytes())
    subprocess.run([NIMBO], input=b"Y\ndeck.dat\nN\nnimbo.rpt\n", cwd=tmp_path,
                   stdout=subprocess.DEVNULL, check=True)
    assert nimbo.design(text=EXAMPLE.read_text()).report == (tmp_path / "nimbo.rpt").read_bytes()


def test_a_deck_as_text_is_the_deck_as_a_file():
    for deck, _, _, _ in fixtures()[:8]:
        a, b = nimbo.design(deck), nimbo.design(text=deck.read_bytes())
        assert (a.status, a.report, a.pipes) == (b.status, b.report, b.pipes)


def test_the_json_of_the_same_run(tmp_path):
    r = nimbo.design(DECKS / "curve.dat")
    run_design("--json", tmp_path / "d.json", DECKS / "curve.dat")
    doc = json.loads((tmp_path / "d.json").read_text())
    rain = doc["rainfall"]
    assert r.rainfall.method == rain["method"] == "curve"
    for key in ("return_period_years", "c1", "c2", "c3"):
        assert numpy.float32(getattr(r.rainfall, key)) == numpy.float32(rain[key])
    assert [(numpy.float32(d), numpy.float32(i)) for d, i in r.rainfall.curve] == [
        (numpy.float32(p["duration_min"]), numpy.float32(p["intensity_in_per_h"]))
        for p in rain["curve"]]
    assert [(s.number, s.pipe_count, s.levels, s.complete) for s in r.subsystems] == [
        (s["number"], s["pipe_count"], s["levels"], s["complete"]) for s in doc["subsystems"]]
    assert r.stop is None and doc["end"]["status"] == 0


@pytest.mark.parametrize("deck", ["zero-slope", "same-upstream", "closed-loop",
                                  "curve-exceeded", "deck-ends-early", "length-with-a-point",
                                  "negative-overland-slope"])
def test_a_stopped_run_is_a_result_with_its_stop(tmp_path, deck):
    path = DECKS / (deck + ".dat")
    r = nimbo.design(path)
    run_design("--json", tmp_path / "d.json", path)
    doc = json.loads((tmp_path / "d.json").read_text())
    assert r.status == doc["end"]["status"] != 0
    assert r.stop is not None and r.stop.status == r.status
    assert "\n".join(r.stop.lines) == doc["end"]["message"]
    assert len(r.pipes) == sum(len(s["pipes"]) for s in doc["subsystems"])
    # The stop is where the deck check says the run stops.
    listing = json.loads(subprocess.run(
        [NIMBO_DESIGN, "--check", "--json", str(path)],
        capture_output=True).stdout)
    stop = [f for f in listing if f["message"].endswith("the design run stops here")]
    assert len(stop) == 1
    assert (r.stop.line, r.stop.columns) == (stop[0]["line"], stop[0]["columns"])
    with pytest.raises(nimbo.DeckError) as raised:
        r.raise_for_stop()
    assert (raised.value.line, raised.value.columns, raised.value.kind) == (
        r.stop.line, r.stop.columns, r.stop.kind)
    assert str(r.stop.line) in str(raised.value)


def test_the_stop_kinds():
    kinds = {deck.stem: nimbo.design(deck).stop for deck, _, status, _ in fixtures() if status}
    assert kinds["zero-slope"].kind == "slope"
    assert kinds["closed-loop"].kind == "network"
    assert kinds["deck-ends-early"].kind == "deck_read"
    assert kinds["curve-exceeded"].kind == "curve"
    assert kinds["negative-overland-slope"].kind == "error_report"
    assert nimbo.design(EXAMPLE).raise_for_stop().stop is None


def test_check_is_the_check_json(tmp_path):
    for deck, _, _, _ in fixtures():
        listing = json.loads(subprocess.run(
            [NIMBO_DESIGN, "--check", "--json", str(deck)],
            capture_output=True).stdout)
        found = nimbo.check(deck)
        assert [(f.line, f.columns, f.severity,
                 f.message + ("; the design run stops here" if f.stops_design else ""))
                for f in found] == [(f["line"], f["columns"], f["severity"], f["message"])
                                    for f in listing], deck
        assert [(f.line, f.message) for f in nimbo.check(text=deck.read_bytes())] == [
            (f.line, f.message) for f in found]


def check_json(*args):
    return [(f["line"], f["columns"], f["severity"], f["message"]) for f in json.loads(
        subprocess.run([NIMBO_DESIGN, "--check", "--json", *map(str, args)],
                       capture_output=True).stdout)]


def as_listed(findings):
    return [(f.line, f.columns, f.severity,
             f.message + ("; the design run stops here" if f.stops_design else ""))
            for f in findings]


@pytest.mark.parametrize("kwargs, options", [
    ({"grade_line": True}, ["--grade-line"]),
    ({"manholes": MANHOLES, "min_freeboard": 1.5, "min_cover": 4},
     ["--manholes", MANHOLES, "--min-freeboard", "1.5", "--min-cover", "4"]),
    ({"grade_line": True, "storm": (60, 0.2, 10), "storm_return_period": 100},
     ["--grade-line", "--storm", "formula:60,0.2,10", "--storm-return-period", "100"]),
])
def test_check_with_the_grade_line_is_the_check_json(kwargs, options):
    found = nimbo.check(EXAMPLE, **kwargs)
    assert as_listed(found) == check_json(*options, EXAMPLE)
    assert any(f.severity == "warning" for f in found)
    # A deck with a fault is not designed for its grade line.
    deck = DECKS / "zero-slope.dat"
    assert as_listed(nimbo.check(deck, **kwargs)) == check_json(*options, deck) == check_json(deck)


def test_critical_path_and_subsystems():
    r = nimbo.design(EXAMPLE)
    assert [s.number for s in r.subsystems] == [1, 2]
    for s in r.subsystems:
        path = s.critical_pipes()
        assert path and path[-1]["to"] == 0  # it ends at the outfall pipe
        for up, down in zip(path, path[1:]):
            assert up["to"] == down["from"]
    assert r.subsystem(3) is None and r.subsystem(2).pipe(1)["from"] == 10
