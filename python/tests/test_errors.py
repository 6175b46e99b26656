"""Bad input of every kind raises the documented exception, with its place."""

import csv
import errno
import os

import pytest

import nimbo
from conftest import EXAMPLE, SOURCE


def test_a_deck_that_cannot_be_read(tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        nimbo.design(tmp_path / "missing.dat")
    assert raised.value.errno == errno.ENOENT
    assert raised.value.filename == str(tmp_path / "missing.dat")
    with pytest.raises(IsADirectoryError):
        nimbo.design(tmp_path)
    with pytest.raises(FileNotFoundError):
        nimbo.check(tmp_path / "missing.dat")
    if os.geteuid() != 0:  # root reads any file
        locked = tmp_path / "locked.dat"
        locked.write_bytes(EXAMPLE.read_bytes())
        locked.chmod(0)
        with pytest.raises(PermissionError):
            nimbo.design(locked)


@pytest.mark.parametrize("call, kind", [
    (lambda: nimbo.design(42), TypeError),
    (lambda: nimbo.design(), TypeError),
    (lambda: nimbo.design(EXAMPLE, text="x"), TypeError),
    (lambda: nimbo.design(text=3.5), TypeError),
    (lambda: nimbo.design(EXAMPLE, listing="yes"), TypeError),
    (lambda: nimbo.design(EXAMPLE, grade_line=1), TypeError),
    (lambda: nimbo.design(EXAMPLE, grade_line=True, loss_k="0.5"), TypeError),
    (lambda: nimbo.design(EXAMPLE, grade_line=True, storm=90), TypeError),
    (lambda: nimbo.design(EXAMPLE, manholes=7), TypeError),
    (lambda: nimbo.design(EXAMPLE, units=None), TypeError),
    (lambda: nimbo.check(text=None), TypeError),
    (lambda: nimbo.write_deck(42), TypeError),
    (lambda: nimbo.write_deck([1, 2]), TypeError),
    (lambda: nimbo.write_deck([{"subsystem": object()}], rain=(60, 0.2, 10), return_period=10),
     TypeError),
    (lambda: nimbo.write_deck(SOURCE / "examples" / "pipes.csv", rain=60), TypeError),
    (lambda: nimbo.plot_profile("design"), TypeError),
])
def test_wrong_argument_types(call, kind):
    with pytest.raises(kind):
        call()


@pytest.mark.parametrize("kwargs, says", [
    ({"units": "si"}, "'us'"),
    ({"loss_k": 0.5}, "--loss-k belongs to --grade-line"),
    ({"grade_line": True, "loss_k": -1}, "--loss-k"),
    ({"grade_line": True, "storm": "bogus"}, "--storm takes formula"),
    ({"grade_line": True, "storm": (90, 0.2, 10)}, "--storm-return-period"),
    ({"grade_line": True, "storm": (90, 0.2)}, "(C1, C2, C3)"),
    ({"grade_line": True, "storm": (0, 0.2, 10), "storm_return_period": 10}, "C1 must be above 0"),
    ({"as_laid": True}, "--as-laid belongs to"),
])
def test_bad_option_values(kwargs, says):
    with pytest.raises(ValueError) as raised:
        nimbo.design(EXAMPLE, **kwargs)
    assert says in str(raised.value)


def test_bad_check_options(tmp_path):
    with pytest.raises(ValueError) as raised:
        nimbo.check(EXAMPLE, min_freeboard=1)
    assert "--min-freeboard belongs to" in str(raised.value)
    with pytest.raises(TypeError):
        nimbo.check(EXAMPLE, grade_line=True, min_cover="2")
    table = tmp_path / "rims.csv"
    table.write_text("subsystem,manhole,rim_ft\n1,1,high\n")
    with pytest.raises(nimbo.TableError) as raised:
        nimbo.check(EXAMPLE, manholes=table)
    assert (raised.value.row, raised.value.column) == (2, "rim_ft")


def test_a_manholes_table_with_a_bad_cell(tmp_path):
    table = tmp_path / "rims.csv"
    table.write_text("subsystem,manhole,rim_ft\n1,1,110\n1,2,high\n1,99,100\n")
    with pytest.raises(nimbo.TableError) as raised:
        nimbo.design(EXAMPLE, manholes=table)
    e = raised.value
    assert (e.source, e.row, e.column) == (str(table), 3, "rim_ft")
    assert isinstance(e, ValueError) and isinstance(e, nimbo.Error)
    assert str(e).startswith("%s:3:rim_ft: " % table)
    # A manhole the deck does not have, once the cells are good.
    table.write_text("subsystem,manhole,rim_ft\n1,1,110\n1,99,100\n")
    with pytest.raises(nimbo.TableError) as raised:
        nimbo.design(EXAMPLE, manholes=table)
    assert (raised.value.row, raised.value.column) == (3, "manhole")
    assert "99" in raised.value.message
    with pytest.raises(FileNotFoundError):
        nimbo.design(EXAMPLE, manholes=tmp_path / "none.csv")
    with pytest.raises(FileNotFoundError):
        nimbo.design(EXAMPLE, grade_line=True, storm="curve:%s" % (tmp_path / "none.csv"))


def test_a_storm_curve_with_a_bad_cell(tmp_path):
    curve = tmp_path / "storm.csv"
    curve.write_text("duration_min,intensity_in_per_h\n5,7.5\n10,six\n")
    with pytest.raises(nimbo.TableError) as raised:
        nimbo.design(EXAMPLE, grade_line=True, storm="curve:%s" % curve)
    assert (raised.value.source, raised.value.row, raised.value.column) == (
        str(curve), 3, "intensity_in_per_h")


def rows():
    return nimbo.design(EXAMPLE).to_pandas()


def test_a_table_with_a_bad_cell():
    frame = rows()
    frame.index = ["p%d" % k for k in range(len(frame))]
    frame = frame.astype({"diameter_in": object})
    frame.loc["p3", "diameter_in"] = "wide"
    with pytest.raises(nimbo.TableError) as raised:
        nimbo.write_deck(frame, rain=(60, 0.2, 10), return_period=10)
    e = raised.value
    assert (e.source, e.row, e.column) == ("<table>", "p3", "diameter_in")
    assert len(e.faults) == 1
    # Every refused cell is in faults, the first raised.
    listed = frame.to_dict("records")
    listed[0]["length_ft"] = "long"
    listed[5]["runoff_coef"] = "n/a"
    with pytest.raises(nimbo.TableError) as raised:
        nimbo.write_deck(listed, rain=(60, 0.2, 10), return_period=10)
    assert [(f.row, f.column) for f in raised.value.faults] == [
        (0, "length_ft"), (3, "diameter_in"), (5, "runoff_coef")]
    assert raised.value.row == 0


def test_a_table_file_with_a_bad_cell(tmp_path):
    table = tmp_path / "pipes.csv"
    with open(SOURCE / "examples" / "pipes.csv", newline="") as f:
        lines = list(csv.reader(f))
    lines[2][lines[0].index("up_invert_ft")] = "1O2.5"
    with open(table, "w", newline="") as f:
        csv.writer(f).writerows(lines)
    with pytest.raises(nimbo.TableError) as raised:
        nimbo.write_deck(table, rain=(60, 0.2, 10), return_period=10)
    assert (raised.value.source, raised.value.row, raised.value.column) == (
        str(table), 3, "up_invert_ft")


def test_a_request_that_cannot_be_met(tmp_path):
    with pytest.raises(ValueError) as raised:
        nimbo.write_deck(SOURCE / "examples" / "pipes.csv")
    assert "--rain" in str(raised.value)
    with pytest.raises(FileNotFoundError):
        nimbo.write_deck(tmp_path / "none.csv", rain=(60, 0.2, 10), return_period=10)
    with pytest.raises(ValueError):
        nimbo.design(EXAMPLE).to_pandas("manholes")
    with pytest.raises(ValueError):
        nimbo.plot_profile(nimbo.design(EXAMPLE), subsystem=9)
