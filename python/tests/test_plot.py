"""The profile of a critical path, drawn with matplotlib's Agg backend from
the pipes' own values and saved as a PNG (looked at when it changes)."""

import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import nimbo  # noqa: E402
from conftest import EXAMPLE, MANHOLES  # noqa: E402


def lines_by_label(ax):
    return {line.get_label(): line for line in ax.get_lines()}


def test_the_profile_draws_the_critical_path(tmp_path):
    r = nimbo.design(EXAMPLE, manholes=MANHOLES)
    sub = r.subsystem(2)
    ax = nimbo.plot_profile(r, subsystem=2)
    path = sub.critical_pipes()
    lines = lines_by_label(ax)
    assert set(lines) == {"invert", "crown", "ground (rim)", "hydraulic grade line",
                          "energy grade line"}
    inverts = [v for p in path for v in (p["up_invert_ft"], p["down_invert_ft"])]
    assert list(lines["invert"].get_ydata()) == inverts
    assert list(lines["hydraulic grade line"].get_ydata()) == [
        v for p in path for v in (p["hgl_up_ft"], p["hgl_down_ft"])]
    crowns = lines["crown"].get_ydata()
    assert all(c > i for c, i in zip(crowns, inverts))
    rims = {m["pipe"]: m["rim_ft"] for m in sub.manholes}
    assert list(lines["ground (rim)"].get_ydata()) == [rims[p["pipe"]] for p in path]
    assert lines["invert"].get_xdata()[-1] == sum(p["length_ft"] for p in path)
    out = tmp_path / "profile.png"
    ax.figure.savefig(out, dpi=80)
    plt.close(ax.figure)
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # NIMBO_KEEP_PLOT=FOLDER keeps the picture for a person to look at.
    keep = os.environ.get("NIMBO_KEEP_PLOT")
    if keep:
        os.replace(out, os.path.join(keep, "profile-test.png"))


def test_without_the_grade_line_and_on_given_axes():
    r = nimbo.design(EXAMPLE)
    fig, axes = plt.subplots(1, 2)
    for ax, s in zip(axes, r.subsystems):
        assert nimbo.plot_profile(s, ax=ax) is ax
        assert set(lines_by_label(ax)) == {"invert", "crown"}
    plt.close(fig)
