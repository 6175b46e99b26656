"""Runs in eight threads at once give what they give one after the other;
a data frame written as a deck designs back to the same values."""

import concurrent.futures
import os
import subprocess

import numpy

import nimbo
from conftest import DECKS, EXAMPLE, MANHOLES, NIMBO_DESIGN, generated


def outcome(r):
    return (r.status, r.report, r.pipes, r.manholes, r.stop and (r.stop.kind, r.stop.line))


def test_eight_threads_at_once_as_one_after_the_other(gen_dir):
    jobs = [
        (generated(gen_dir, "t%d.dat" % k, "--seed", str(20 + k), "--subsystems", "4",
                   "--pipes", "150", *(("--rain", "curve") if k % 2 else ())), {})
        for k in range(6)
    ]
    jobs += [(EXAMPLE, {"manholes": MANHOLES}), (EXAMPLE, {"grade_line": True, "listing": True}),
             (DECKS / "zero-slope.dat", {}), (DECKS / "closed-loop.dat", {})]
    jobs = jobs * 3
    alone = [outcome(nimbo.design(deck, **kw)) for deck, kw in jobs]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(lambda job: outcome(nimbo.design(job[0], **job[1])), jobs))
    assert together == alone
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        checks = list(pool.map(lambda job: [(f.line, f.message) for f in nimbo.check(job[0])], jobs))
    assert checks == [[(f.line, f.message) for f in nimbo.check(deck)] for deck, _ in jobs]


def design_inputs(pipes):
    # What a deck holds of each pipe: the values written and read back.
    keys = ("subsystem", "from", "to", "diameter_in", "length_ft", "up_invert_ft",
            "down_invert_ft", "roughness", "area_acres", "runoff_coef", "overland_length_ft",
            "overland_slope")
    return [tuple(p[k] for k in keys) for p in pipes]


def test_a_data_frame_through_write_deck_and_back(gen_dir):
    decks = [EXAMPLE, DECKS / "curve.dat", DECKS / "beyond-standard-sizes.dat",
             generated(gen_dir, "rt.dat", "--seed", "31", "--subsystems", "3", "--pipes", "80",
                       "--order", "shuffled", "--rain", "curve")]
    for deck in decks:
        first = nimbo.design(deck)
        frame = first.to_pandas()
        written = nimbo.write_deck(frame, rain=first.rainfall,
                                   return_period=first.rainfall.return_period_years)
        assert written.status == 0 and written.pipes == len(first.pipes)
        again = nimbo.design(text=written.text)
        assert again.status == 0
        assert again.pipes == first.pipes, deck
        # The same through a list of row dicts and through the frame's floats
        # as singles, which is what a user holding numpy values hands over.
        rows = nimbo.write_deck(first.pipes, rain=first.rainfall,
                                return_period=first.rainfall.return_period_years)
        assert rows.text == written.text
        singles = frame.astype({c: numpy.float32 for c in frame.columns if frame[c].dtype == float})
        assert nimbo.write_deck(singles, rain=first.rainfall,
                                return_period=first.rainfall.return_period_years).text == written.text


def test_an_edited_frame_designs_with_the_edit():
    first = nimbo.design(EXAMPLE)
    frame = first.to_pandas()
    frame.loc[0, "area_acres"] = 4.0
    deck = nimbo.write_deck(frame, rain=first.rainfall, return_period=10)
    again = nimbo.design(text=deck.text)
    assert design_inputs(again.pipes)[0][8] == 4.0
    assert design_inputs(again.pipes)[1:] == design_inputs(first.pipes)[1:]
    assert again.pipes[0]["peak_flow_cfs"] > first.pipes[0]["peak_flow_cfs"]


def test_write_deck_findings_stand_at_the_rows():
    frame = nimbo.design(EXAMPLE).to_pandas()
    frame.index = ["a", "b", "c", "d", "e", "f", "g", "h", "i"]
    frame.loc["e", "down_invert_ft"] = frame.loc["e", "up_invert_ft"]  # zero slope
    written = nimbo.write_deck(frame, rain=(60, 0.2, 10), return_period=10)
    assert written.status == 1
    stops = [f for f in written.findings if f.stops_design]
    assert len(stops) == 1
    f = stops[0]
    assert (f.source, f.row, f.severity) == ("<table>", "e", "fault")
    assert "up_invert_ft" in f.column and "zero slope" in f.message
    # The deck is written all the same, and its design stops at that pipe.
    r = nimbo.design(text=written.text)
    assert r.stop.kind == "slope"


def test_a_run_lets_go_of_the_interpreter(tmp_path):
    # The deck is a pipe that this thread writes only once the run, in
    # another thread, is reading it: a run that held the interpreter's lock
    # would wait for the writer for ever, and the writer for the lock.
    fifo = tmp_path / "deck.fifo"
    os.mkfifo(fifo)
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
        running = pool.submit(nimbo.design, fifo)
        with open(fifo, "wb") as w:
            w.write(EXAMPLE.read_bytes())
        piped = running.result(timeout=120)
    assert outcome(piped) == outcome(nimbo.design(EXAMPLE))


def test_a_json_table_carries_its_rainfall(tmp_path):
    deck = DECKS / "curve.dat"
    subprocess.run([NIMBO_DESIGN, "--json", str(tmp_path / "d.json"), str(deck)], check=True,
                   stdout=subprocess.DEVNULL)
    written = nimbo.write_deck(tmp_path / "d.json")
    assert nimbo.design(text=written.text).pipes == nimbo.design(deck).pipes
