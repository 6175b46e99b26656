"""NIMBO's storm sewer design as Python values.

A thin binding of the library that ``nimbo`` and ``nimbo-design`` are built
on: every value is the programs' own (the same single-precision numbers as
``nimbo-design --csv``, the report byte for byte as ``nimbo`` writes it),
nothing is worked out here. Runs let go of the interpreter's lock, so designs
may run in several threads at once.
"""

import csv
import gc
import io
import math
import numbers
import os

from . import _nimbo

__all__ = [
    "Error",
    "DeckError",
    "TableError",
    "Design",
    "Subsystem",
    "Rainfall",
    "Stop",
    "Finding",
    "TableFinding",
    "WrittenDeck",
    "design",
    "check",
    "write_deck",
    "plot_profile",
    "pipe_columns",
    "manhole_columns",
]

__version__ = _nimbo.version

UNITS = ("us",)


class Error(Exception):
    """Every error of the module's own: a deck or a table it cannot take."""


class DeckError(Error):
    """A deck the design run stopped on, at its line and columns.

    Raised by :meth:`Design.raise_for_stop`; ``nimbo.design`` itself hands a
    stopped run back as a result with ``stop`` set. ``kind`` is the stop's
    kind (as :attr:`Stop.kind`), ``line`` the deck line (0 where none is
    known), ``columns`` the card's columns as ``"21-30"`` (``""`` for none).
    """

    def __init__(self, message, kind, line, columns):
        super().__init__(message)
        self.message = message
        self.kind = kind
        self.line = line
        self.columns = columns

    def __str__(self):
        where = "line %d" % self.line if self.line else "the deck"
        if self.columns:
            where += ", columns " + self.columns
        return "%s: %s" % (where, self.message)


class TableError(Error, ValueError):
    """A table with a cell that cannot be taken, at its row and column.

    ``source`` is the table's name (the file, ``"<table>"`` for rows handed
    over, an option such as ``"--rain"``), ``row`` its row (a file's row as a
    spreadsheet counts it, the header row 1; for a data frame the index label
    of the row, for a list of dicts the row's position; None for none),
    ``column`` the column's name (``""`` for none). ``faults`` holds every
    refused cell as a :class:`TableFinding`, this one first.
    """

    def __init__(self, message, source, row, column, faults=()):
        super().__init__(message)
        self.message = message
        self.source = source
        self.row = row
        self.column = column
        self.faults = list(faults)

    def __str__(self):
        place = [str(self.source)]
        if self.row is not None:
            place.append(str(self.row))
        if self.column:
            place.append(self.column)
        return "%s: %s" % (":".join(place), self.message)


def pipe_columns(grade_line=False):
    """The names of a pipe's entries, in order: ``--csv``'s header row.

    With ``grade_line`` the grade line's columns follow.
    """
    return list(_nimbo.column_names(bool(grade_line)))


def manhole_columns():
    """The names of a manhole's entries, in order: ``--manhole-csv``'s header row."""
    return list(_nimbo.manhole_column_names())


class Rainfall:
    """The run card's rainfall basis.

    ``method`` is ``"formula"`` or ``"curve"``; ``return_period_years``,
    ``c1``, ``c2``, ``c3`` the card's fields; ``curve`` the deck's curve as
    a list of ``(duration_min, intensity_in_per_h)`` pairs (empty for none).
    """

    def __init__(self, d):
        self.method = d["method"]
        self.return_period_years = d["return_period_years"]
        self.c1 = d["c1"]
        self.c2 = d["c2"]
        self.c3 = d["c3"]
        self.curve = [(p["duration_min"], p["intensity_in_per_h"]) for p in d["curve"]]

    def __repr__(self):
        return "Rainfall(method=%r, return_period_years=%r, c1=%r, c2=%r, c3=%r)" % (
            self.method, self.return_period_years, self.c1, self.c2, self.c3)


class Subsystem:
    """One subsystem of the run, as far as the run designed it.

    ``number``, ``pipe_count``, ``levels``; ``complete`` when every pipe was
    designed; ``pipes`` the designed pipes as dicts keyed as
    :func:`pipe_columns`; ``manholes`` (with the grade line) as dicts keyed
    as :func:`manhole_columns`; ``critical_path`` the pipe numbers of its
    critical path, upstream first; ``graded`` whether the grade line was
    worked out, else ``grade_fault`` says why; ``network`` every pipe of the
    deck's network (``from``, ``to``, ``level``, ``diameter_in``);
    ``passes`` with ``adopt_sizes`` the passes its design took, else None.
    """

    def __init__(self, d):
        self.number = d["number"]
        self.pipe_count = d["pipe_count"]
        self.levels = d["levels"]
        self.complete = d["complete"]
        self.pipes = d["pipes"]
        self.manholes = d["manholes"]
        self.critical_path = list(d["critical_path"])
        self.graded = d["graded"]
        self.grade_fault = d["grade_fault"]
        self.network = d["network"]
        self.passes = d["passes"] if d["passes"] else None

    def pipe(self, number):
        """The designed pipe of that pipe number (input order), or None."""
        for p in self.pipes:
            if p["pipe"] == number:
                return p
        return None

    def critical_pipes(self):
        """The pipes of the critical path, upstream first."""
        by_number = {p["pipe"]: p for p in self.pipes}
        return [by_number[n] for n in self.critical_path if n in by_number]

    def __repr__(self):
        return "Subsystem(number=%d, pipes=%d, complete=%r)" % (
            self.number, len(self.pipes), self.complete)


class Stop:
    """How a run that did not design its whole deck ended.

    ``status`` 1 for a stop of the system's own, 2 for a run-time error
    report; ``kind`` one of ``deck_read``, ``deck_check``, ``network``,
    ``level_limit``, ``curve``, ``zero_divide``, ``slope``,
    ``error_report``; ``message`` the program's own message (its lines
    joined with blanks, as ``nimbo-design`` says it), ``lines`` those lines;
    ``line`` the deck line and ``columns`` the card's columns that the deck
    check of the same deck finds the stop at (the run's own line where the
    check finds none; 0 and ``""`` where neither is known, as for a deck
    handed over as a pipe).
    """

    def __init__(self, status, kind, lines, line, columns):
        self.status = status
        self.kind = kind
        self.lines = list(lines)
        self.message = " ".join(self.lines)
        self.line = line
        self.columns = columns

    def __repr__(self):
        return "Stop(kind=%r, line=%r, columns=%r, message=%r)" % (
            self.kind, self.line, self.columns, self.message)


class Design:
    """The result of :func:`design`.

    ``status`` 0, 1 or 2 as the programs'; ``stop`` a :class:`Stop`, or
    None for a run that designed its whole deck; ``report`` the report's
    bytes, exactly ``nimbo``'s report file; ``rainfall`` a
    :class:`Rainfall` (None when the run card could not be read);
    ``subsystems`` a list of :class:`Subsystem`; ``pipes`` every designed
    pipe as a dict keyed as the CSV's columns, ``subsystem`` included;
    ``manholes`` every manhole with the grade line, likewise; ``warning``
    what ``nimbo-design`` warns of (manholes without a row of the table), or
    ``""``; ``grade_line`` whether the grade line was asked for.
    """

    def __init__(self, d, as_laid):
        self.status = d["status"]
        self.report = d["report"]
        self.rainfall = Rainfall(d["rainfall"]) if d["rainfall"] is not None else None
        self.subsystems = [Subsystem(s) for s in d["subsystems"]]
        self.pipes = [p for s in self.subsystems for p in s.pipes]
        self.manholes = [m for s in self.subsystems for m in s.manholes]
        self.grade_line = d["grade"]
        self.method = d["method"]
        self.as_laid = as_laid
        self.warning = d["warning"]
        self.stop = None
        if d["kind"] != "designed":
            # The run knows the line of a card's fault; the deck check of
            # the same deck finds every stop's line and columns.
            found = d["stop_finding"]
            line, columns = d["line"], ""
            if found and (line == 0 or found["line"] == line):
                line, columns = found["line"], found["columns"]
            self.stop = Stop(d["status"], d["kind"], d["message"], line, columns)

    def subsystem(self, number):
        """The subsystem of that number, or None."""
        for s in self.subsystems:
            if s.number == number:
                return s
        return None

    def raise_for_stop(self):
        """Raises :class:`DeckError` when the run stopped; returns self otherwise."""
        if self.stop is not None:
            raise DeckError(self.stop.message, self.stop.kind, self.stop.line, self.stop.columns)
        return self

    def to_pandas(self, what="pipes"):
        """The pipes (``what="pipes"``) or, with the grade line, the manholes
        (``what="manholes"``) as a pandas data frame, one row each, its
        columns those of the CSV in order. A value the CSV leaves empty is
        NaN (None in a text column). Needs pandas, imported only here.
        """
        import pandas

        if what == "pipes":
            return pandas.DataFrame.from_records(
                self.pipes, columns=pipe_columns(self.grade_line))
        if what == "manholes":
            if not self.grade_line:
                raise ValueError("the manholes come with the grade line: design(..., grade_line=True)")
            return pandas.DataFrame.from_records(self.manholes, columns=manhole_columns())
        raise ValueError("what is 'pipes' or 'manholes', not %r" % (what,))

    def __repr__(self):
        return "Design(status=%d, subsystems=%d, pipes=%d, stop=%r)" % (
            self.status, len(self.subsystems), len(self.pipes), self.stop)


class Finding:
    """A finding of the deck check, as ``nimbo-design --check --json`` lists it.

    ``line`` the deck line, ``columns`` the card's columns (``"21-30"``,
    ``"7"``, ``""`` for none), ``severity`` ``"fault"`` or ``"warning"``,
    ``message``; ``stops_design`` marks the fault the design run stops at.
    """

    def __init__(self, d):
        self.line = d["line"]
        self.columns = d["columns"]
        self.severity = d["severity"]
        self.message = d["message"]
        self.stops_design = d["stops_design"]

    def __repr__(self):
        return "Finding(line=%r, columns=%r, severity=%r, message=%r)" % (
            self.line, self.columns, self.severity, self.message)


class TableFinding:
    """A finding at a table's place: ``source``, ``row`` (as in
    :class:`TableError`), ``column`` (the columns' names, comma-separated),
    ``severity`` (``"fault"`` or ``"warning"``), ``message``;
    ``stops_design`` marks the fault a design of the deck stops at.
    """

    def __init__(self, d, rows):
        self.source = d["source"]
        self.row = rows(d["row"])
        self.column = d["column"]
        self.severity = d.get("severity", "fault")
        self.message = d["message"]
        self.stops_design = d.get("stops_design", False)

    def __repr__(self):
        return "TableFinding(row=%r, column=%r, severity=%r, message=%r)" % (
            self.row, self.column, self.severity, self.message)


class WrittenDeck:
    """The result of :func:`write_deck`.

    ``text`` the deck (CR LF line ends, as ``--write-deck`` writes it);
    ``status`` 0 for a deck the check finds no fault in, 1 otherwise;
    ``findings`` the check's findings at the table's rows and columns, as
    :class:`TableFinding`; ``warnings`` the table's own; ``subsystems`` and
    ``pipes`` the counts written.
    """

    def __init__(self, d, rows):
        self.text = d["deck"].decode("latin-1")
        self.status = d["status"]
        self.findings = [TableFinding(f, rows) for f in d["findings"]]
        self.warnings = [TableFinding(w, rows) for w in d["warnings"]]
        self.subsystems = d["subsystems"]
        self.pipes = d["pipes"]

    def __str__(self):
        return self.text

    def __repr__(self):
        return "WrittenDeck(subsystems=%d, pipes=%d, status=%d)" % (
            self.subsystems, self.pipes, self.status)


def _values(run, *args):
    # A run's values are a great many new dicts, none in a cycle: the cyclic
    # collector, which would walk every one of them again and again as they
    # are made, is held off meanwhile.
    collecting = gc.isenabled()
    gc.disable()
    try:
        return run(*args)
    finally:
        if collecting:
            gc.enable()


# ---- argument checks -------------------------------------------------------------


def _path(value, what):
    if isinstance(value, (str, os.PathLike)):
        path = os.fspath(value)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        return path
    raise TypeError("%s must be a path (str or os.PathLike), not %s" % (what, type(value).__name__))


def _text(value):
    if isinstance(value, str):
        return value.encode("utf-8")
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    raise TypeError("text must be str or bytes, not %s" % type(value).__name__)


def _bool(value, what):
    if not isinstance(value, bool):
        raise TypeError("%s must be True or False, not %s" % (what, type(value).__name__))
    return value


def _number(value, what):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a number, not %s" % (what, type(value).__name__))
    if isinstance(value, numbers.Integral):
        return str(int(value))
    return repr(float(value))


def _readable(path):
    # The host's reason for a file that cannot be opened, as open() gives it.
    with open(path, "rb"):
        pass


def _source(which, one_of_path_text):
    path, text = one_of_path_text
    if (path is None) == (text is None):
        raise TypeError("%s takes a path or text=, one of the two" % which)
    if text is not None:
        return "<text>", _text(text)
    return _path(path, "path"), None


def _located(text, source):
    """A fault "SOURCE:ROW:COLUMN: message" (ROW or COLUMN left out) split."""
    rest = text[len(source) + 1:].lstrip() if text.startswith(source + ":") else text
    row = None
    head, sep, tail = rest.partition(":")
    if sep and head.isdigit():
        row, rest = int(head), tail
    column = ""
    head, sep, tail = rest.partition(": ")
    if sep and row is not None and head and " " not in head:
        column, rest = head, tail
    return row, column, rest.strip()


# ---- design ------------------------------------------------------------------------


def _grade_args(grade_line, manholes, loss_k, storm, storm_return_period, as_laid):
    """The grade line's options as nimbo-design takes them, and the files they name."""
    args, files = [], []
    if _bool(grade_line, "grade_line"):
        args.append("--grade-line")
    if manholes is not None:
        table = _path(manholes, "manholes")
        _readable(table)
        files.append(table)
        args += ["--manholes", table]
    if loss_k is not None:
        args += ["--loss-k", _number(loss_k, "loss_k")]
    if storm is not None:
        if isinstance(storm, (tuple, list)):
            if len(storm) != 3:
                raise ValueError("storm as constants is (C1, C2, C3), not %d values" % len(storm))
            storm = "formula:" + ",".join(_number(c, "storm's constants") for c in storm)
        elif not isinstance(storm, str):
            raise TypeError("storm must be 'formula:C1,C2,C3', 'curve:FILE' or (C1, C2, C3), not %s"
                            % type(storm).__name__)
        if storm.startswith("curve:") and storm[6:]:
            _readable(storm[6:])
            files.append(storm[6:])
        args += ["--storm", storm]
    if storm_return_period is not None:
        args += ["--storm-return-period", _number(storm_return_period, "storm_return_period")]
    if _bool(as_laid, "as_laid"):
        args.append("--as-laid")
    return args, files


def _refused(refused, files):
    """The grade line's inputs refused: TableError at a file's cell, else ValueError."""
    faults = []
    for fault in refused:
        source = next((f for f in files if fault.startswith(f + ":")), "")
        row, column, message = _located(fault, source) if source else (None, "", fault)
        faults.append(TableFinding({"source": source, "row": row, "column": column,
                                    "message": message}, lambda r: r))
    first = faults[0]
    if not first.source:
        raise ValueError(first.message)
    raise TableError(first.message, first.source, first.row, first.column, faults)


def design(path=None, *, text=None, listing=False, grade_line=False, manholes=None,
           loss_k=None, storm=None, storm_return_period=None, as_laid=False, units="us",
           min_tc=None, flow_time="full-pipe", adopt_sizes=False):
    """Designs a deck as ``nimbo-design`` does and returns a :class:`Design`.

    The deck is the file ``path`` or the deck's own ``text`` (str or bytes).
    The options are ``nimbo-design``'s: ``listing`` (the input listing in
    the report), ``grade_line`` (the hydraulic grade line), ``manholes`` (a
    manholes table of rims, CSV or JSON; implies the grade line),
    ``loss_k`` (the default structure loss coefficient), ``storm`` (a check
    storm for the grade line: ``"formula:C1,C2,C3"`` with
    ``storm_return_period``, a tuple ``(C1, C2, C3)`` likewise, or
    ``"curve:FILE"``), ``as_laid`` (the deck's diameters for the grade
    line). ``units`` is ``"us"`` (feet, inches, acres, cfs), the one system
    there is so far.

    The method, the legacy one by default: ``min_tc`` (minutes, the floor
    of every time of concentration), ``flow_time`` (``"full-pipe"`` or
    ``"normal-depth"``), ``adopt_sizes`` (the design repeated on the new
    diameters until they settle). With any of them the result's ``report``
    is empty (the report is the legacy design's) and its ``method`` a dict
    of the options taken, as the JSON's ``method``; else ``method`` is None.

    A run the deck stops is a result with ``stop`` set (status 1 or 2), not
    an exception. Raises TypeError for an argument of the wrong type,
    ValueError for an option's value that cannot be taken, OSError (such as
    FileNotFoundError) for a deck or an input file that cannot be read,
    with the host's reason, and :class:`TableError` for a manholes table or
    a storm curve with a cell that cannot be taken or a manhole the deck
    does not have.
    """
    name, data = _source("design", (path, text))
    if not isinstance(units, str):
        raise TypeError("units must be a str, not %s" % type(units).__name__)
    if units not in UNITS:
        raise ValueError("units must be one of %s, not %r" % (", ".join(map(repr, UNITS)), units))
    args = ["--listing"] if _bool(listing, "listing") else []
    if min_tc is not None:
        args += ["--min-tc", _number(min_tc, "min_tc")]
    if not isinstance(flow_time, str):
        raise TypeError("flow_time must be a str, not %s" % type(flow_time).__name__)
    if flow_time != "full-pipe":
        args += ["--flow-time", flow_time]
    if _bool(adopt_sizes, "adopt_sizes"):
        args.append("--adopt-sizes")
    grade, files = _grade_args(grade_line, manholes, loss_k, storm, storm_return_period, as_laid)
    d = _values(_nimbo.design, args + grade + ["--", name], data)
    if d["refused"]:
        _refused(d["refused"], files)
    return Design(d, as_laid)


# ---- check -------------------------------------------------------------------------


def check(path=None, *, text=None, grade_line=False, manholes=None, loss_k=None, storm=None,
          storm_return_period=None, as_laid=False, min_freeboard=None, min_cover=None):
    """The deck check of ``nimbo-design --check``: a list of :class:`Finding`.

    The deck is the file ``path`` or the deck's ``text``. Every fault and
    warning of the deck is listed, in deck order (up to 10,000 of them).
    With the grade line (the options as :func:`design` takes them), a deck
    without a fault is designed once more and its grade line's warnings
    follow: a manhole flooded or with less freeboard than ``min_freeboard``
    (ft, 1 by default), less cover than ``min_cover`` (ft, 2 by default), a
    surcharged pipe.

    Raises TypeError for an argument of the wrong type, ValueError for an
    option's value that cannot be taken, OSError for a deck or an input file
    that cannot be read, with the host's reason, and :class:`TableError`
    for a manholes table or a storm curve that cannot be taken.
    """
    name, data = _source("check", (path, text))
    args, files = _grade_args(grade_line, manholes, loss_k, storm, storm_return_period, as_laid)
    if min_freeboard is not None:
        args += ["--min-freeboard", _number(min_freeboard, "min_freeboard")]
    if min_cover is not None:
        args += ["--min-cover", _number(min_cover, "min_cover")]
    d = _nimbo.check(["--check"] + args + ["--", name], data)
    if d["refused"]:
        _refused(d["refused"], files)
    return [Finding(f) for f in d["findings"]]


# ---- write_deck -------------------------------------------------------------------


def _cell_text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        value = float(value)
        return "" if math.isnan(value) else repr(value)
    if isinstance(value, str):
        return value
    try:
        import pandas

        if pandas.isna(value):
            return ""
    except (ImportError, TypeError, ValueError):
        pass
    raise TypeError("a table's cell must be a number, a str, a bool or None, not %s"
                    % type(value).__name__)


def _rows_csv(rows):
    """The rows as a CSV table, the columns in the order they are first met."""
    columns = []
    seen = set()
    for r in rows:
        for k in r:
            if k not in seen:
                if not isinstance(k, str):
                    raise TypeError("a table's column names are str, not %s" % type(k).__name__)
                seen.add(k)
                columns.append(k)
    out = io.StringIO()
    w = csv.writer(out, lineterminator="\r\n")
    w.writerow(columns)
    for r in rows:
        w.writerow([_cell_text(r.get(c)) for c in columns])
    return out.getvalue().encode("utf-8")


def _rain(rain, held):
    if rain is None or isinstance(rain, str):
        return rain
    if isinstance(rain, (tuple, list)):
        if len(rain) != 3:
            raise ValueError("rain as constants is (C1, C2, C3), not %d values" % len(rain))
        return "formula:" + ",".join(_number(c, "rain's constants") for c in rain)
    if isinstance(rain, Rainfall):
        if rain.method == "formula":
            return "formula:" + ",".join(repr(c) for c in (rain.c1, rain.c2, rain.c3))
        held["<curve>"] = _rows_csv([{"duration_min": d, "intensity_in_per_h": i}
                                     for d, i in rain.curve])
        return "curve:<curve>"
    raise TypeError("rain must be 'formula:C1,C2,C3', 'curve:FILE', (C1, C2, C3) or a Rainfall, "
                    "not %s" % type(rain).__name__)


def write_deck(table, *, rain=None, return_period=None):
    """The deck of a table, as ``nimbo-design --write-deck`` writes it.

    ``table`` is a pandas data frame, a list of row dicts (keyed as the CSV's
    columns: ``subsystem``, ``from``, ``to``, ``diameter_in``,
    ``length_ft``, ``up_invert_ft``, ``down_invert_ft``, ``roughness``,
    ``area_acres``, ``runoff_coef``, ``overland_length_ft``,
    ``overland_slope``; others are ignored, so a design's own pipes will
    do), or the path of a CSV or JSON table file. ``rain`` is the run card's
    rainfall: ``"formula:C1,C2,C3"`` with ``return_period`` (years), a tuple
    ``(C1, C2, C3)`` likewise, ``"curve:FILE"``, or a design's
    :class:`Rainfall` (a JSON table may carry its own). Returns a
    :class:`WrittenDeck` whose findings stand at the table's rows.

    Raises :class:`TableError` at the first cell that cannot be held (every
    one in its ``faults``), TypeError for an argument of the wrong type,
    ValueError for a request that cannot be met (a CSV table without
    ``rain``) and OSError for a file that cannot be read.
    """
    held = {}
    labels = None
    if isinstance(table, (str, os.PathLike)):
        name = _path(table, "table")
        _readable(name)
    else:
        rows = None
        try:
            import pandas

            if isinstance(table, pandas.DataFrame):
                labels = list(table.index)
                rows = table.to_dict("records")
        except ImportError:
            pass
        if rows is None:
            if isinstance(table, (str, bytes)) or not hasattr(table, "__iter__"):
                raise TypeError("table must be a data frame, a list of dicts or a path, not %s"
                                % type(table).__name__)
            rows = list(table)
            if not all(isinstance(r, dict) for r in rows):
                raise TypeError("a table as a list holds a dict per row")
            labels = list(range(len(rows)))
        name = "<table>"
        held[name] = _rows_csv(rows)
    rain_text = _rain(rain, held)
    if rain_text is not None and rain_text.startswith("curve:") and rain_text[6:] not in held:
        _readable(rain_text[6:])
    period = None
    if return_period is not None:
        period = _number(return_period, "return_period")

    def row_of(row, source=None):
        # A row of the CSV the rows were written as is its row's label.
        if not row:
            return None
        if labels is not None and (source is None or source == name) and 2 <= row < len(labels) + 2:
            return labels[row - 2]
        return row

    d = _nimbo.table_deck(name, rain_text, period, held)
    if d["faults"]:
        faults = [TableFinding(f, lambda r, s=f["source"]: row_of(r, s)) for f in d["faults"]]
        first = faults[0]
        raise TableError(first.message, first.source, first.row, first.column, faults)
    if d["refusal"]:
        raise ValueError(d["refusal"])
    return WrittenDeck(d, row_of)


# ---- the profile -----------------------------------------------------------------


def plot_profile(result, subsystem=None, ax=None):
    """Draws the profile of a subsystem's critical path with matplotlib.

    ``result`` is a :class:`Design` (with ``subsystem`` its number, else
    the first) or a :class:`Subsystem`. Along the path, upstream first: the
    inverts and the crowns of the pipes, the ground at the manholes where a
    manholes table gives their rims, and with the grade line the hydraulic
    and energy grade lines. Draws on ``ax``, or on a new figure's axes;
    returns the axes. Needs matplotlib, imported only here.
    """
    import matplotlib.pyplot as plt

    if isinstance(result, Design):
        sub = result.subsystem(subsystem) if subsystem is not None else (
            result.subsystems[0] if result.subsystems else None)
        if sub is None:
            raise ValueError("the design has no subsystem %r" % (subsystem,))
        as_laid = result.as_laid
    elif isinstance(result, Subsystem):
        sub, as_laid = result, False
    else:
        raise TypeError("plot_profile takes a Design or a Subsystem, not %s" % type(result).__name__)
    path = sub.critical_pipes()
    if not path:
        raise ValueError("subsystem %d has no designed pipes to draw" % sub.number)
    if ax is None:
        _, ax = plt.subplots(figsize=(10, 4.5))
    rims = {m["pipe"]: m["rim_ft"] for m in sub.manholes}

    x = 0.0
    inv_x, inv_y, crown_y, hgl_x, hgl_y, egl_y, ground_x, ground_y = ([] for _ in range(8))
    for p in path:
        length = p["length_ft"]
        size = p["diameter_in"] if as_laid else p["design_diameter_in"]
        for at, invert in ((x, p["up_invert_ft"]), (x + length, p["down_invert_ft"])):
            inv_x.append(at)
            inv_y.append(invert)
            crown_y.append(invert + size / 12.0)
        if p.get("hgl_up_ft") is not None:
            hgl_x += [x, x + length]
            hgl_y += [p["hgl_up_ft"], p["hgl_down_ft"]]
            egl_y += [p["egl_up_ft"], p["egl_down_ft"]]
        if rims.get(p["pipe"]) is not None:
            ground_x.append(x)
            ground_y.append(rims[p["pipe"]])
        ax.annotate("%d" % p["pipe"], (x + length / 2, p["up_invert_ft"]), fontsize=7,
                    ha="center", va="top", textcoords="offset points", xytext=(0, -4))
        x += length
    ax.plot(inv_x, inv_y, color="#444444", label="invert")
    ax.plot(inv_x, crown_y, color="#888888", label="crown")
    ax.fill_between(inv_x, inv_y, crown_y, color="#dddddd")
    if ground_x:
        ax.plot(ground_x, ground_y, color="#8b5a2b", marker="^", label="ground (rim)")
    if hgl_x:
        ax.plot(hgl_x, hgl_y, color="#1f77b4", label="hydraulic grade line")
        ax.plot(hgl_x, egl_y, color="#d62728", linestyle="--", label="energy grade line")
    ax.set_xlabel("distance along the critical path, ft")
    ax.set_ylabel("elevation, ft")
    ax.set_title("Subsystem %d: critical path, pipes %s" % (
        sub.number, ", ".join(str(p["pipe"]) for p in path)))
    ax.legend(loc="best", fontsize=8)
    ax.grid(True, linewidth=0.3)
    return ax
