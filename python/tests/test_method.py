"""The method options through the module: the same values as nimbo-design's
CSV with the same options, no report, the method said; and the refusals."""

import csv
import io
import subprocess

import numpy
import pytest

import nimbo
from conftest import EXAMPLE, NIMBO_DESIGN


def tool_rows(*options):
    out = subprocess.run([NIMBO_DESIGN, *options, "--csv", "-", str(EXAMPLE)], check=True,
                         capture_output=True).stdout.decode()
    return list(csv.DictReader(io.StringIO(out, newline="")))


@pytest.mark.parametrize("kwargs, options, method", [
    ({"min_tc": 10}, ["--min-tc", "10"], {"min_tc_min": 10.0}),
    ({"flow_time": "normal-depth"}, ["--flow-time", "normal-depth"], {"flow_time": "normal-depth"}),
    ({"adopt_sizes": True, "min_tc": 5.5}, ["--adopt-sizes", "--min-tc", "5.5"],
     {"min_tc_min": 5.5, "adopt_sizes": {"max_passes": 20}}),
])
def test_the_module_designs_by_the_options_as_the_tool_does(kwargs, options, method):
    result = nimbo.design(EXAMPLE, **kwargs)
    assert result.status == 0 and result.stop is None
    assert result.report == b""
    assert result.method == method
    rows = tool_rows(*options)
    assert len(rows) == len(result.pipes)
    for row, pipe in zip(rows, result.pipes):
        for key in ("time_of_concentration_min", "flow_time_min", "peak_flow_cfs", "new_diameter_in"):
            if row[key] == "":
                assert pipe[key] is None
            else:
                assert numpy.float32(row[key]) == numpy.float32(pipe[key]), key
    passes = [s.passes for s in result.subsystems]
    if kwargs.get("adopt_sizes"):
        assert passes == [int(r["passes"]) for r in rows if r["pipe"] == "1"]
        assert all(p >= 1 for p in passes)
    else:
        assert passes == [None, None] and "passes" not in rows[0]


def test_the_legacy_method_is_said_as_none_and_keeps_its_report():
    result = nimbo.design(EXAMPLE)
    assert result.method is None and result.report != b""
    assert nimbo.design(EXAMPLE, flow_time="full-pipe").report == result.report


@pytest.mark.parametrize("kwargs, error", [
    ({"flow_time": "fast"}, ValueError),
    ({"flow_time": 1}, TypeError),
    ({"min_tc": 0}, ValueError),
    ({"min_tc": "5"}, TypeError),
    ({"adopt_sizes": 1}, TypeError),
    ({"adopt_sizes": True, "listing": True}, ValueError),
])
def test_options_that_cannot_be_taken_are_refused(kwargs, error):
    with pytest.raises(error):
        nimbo.design(EXAMPLE, **kwargs)
