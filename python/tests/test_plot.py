"""plot on the examples and on the imported set: every function draws, its
marks are its nodes, the files are images, the axes show the data's span and
names, and bad input (an unknown format, no window) ends with one line."""

import itertools
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import matplotlib.image
import numpy as np
import pytest

import tesk
from conftest import EXAMPLES, run_tesk, write_csv
from tesk import csvimport, plot


@pytest.mark.parametrize("source", ["examples", "imported"])
def test_every_function_draws(tmp_path, source, request):
    directory = EXAMPLES if source == "examples" else request.getfixturevalue("imported")
    with tesk.load(directory) as data:
        for n in data.functions:
            image = tmp_path / f"{source}{n}.png"
            plot.figure(data, n).savefig(image)
            pixels = matplotlib.image.imread(image)
            assert pixels.shape[0] > 300 and pixels.shape[1] > 300 and pixels.std() > 0.05


def test_the_marks_are_the_nodes_of_the_imported_tables(imported, tables):
    with tesk.load(imported) as data:
        for n, (_, path, rows) in enumerate(tables, start=1):
            fig = plot.figure(data, n)
            marks = [line for panel in fig.axes for line in panel.get_lines()
                     if line.get_label() in ("knots", "nodes")]
            d = len(rows[0]) - 1
            if d == 1:
                assert sorted(marks[0].get_xdata()) == sorted(r[0] for r in rows), path
            else:
                pairs = itertools.combinations(range(d), 2)
                assert [set(zip(m.get_xdata(), m.get_ydata())) for m in marks] == \
                    [{(r[i], r[j]) for r in rows} for i, j in pairs], path


@pytest.mark.parametrize("n, name, check", [
    (5, "pchxyg.png", lambda path: matplotlib.image.imread(path).std() > 0.05),
    (8, "pcsxyzg.svg",
     lambda path: ElementTree.parse(path).getroot().tag == "{http://www.w3.org/2000/svg}svg"),
])
def test_the_command_writes_png_and_svg(tmp_path, n, name, check):
    assert run_tesk("plot", EXAMPLES, n, "-o", tmp_path / name) == (0, "", "")
    assert check(tmp_path / name)


def test_scattered_data_shade_the_part_outside_every_radius(imported, examples):
    with tesk.load(imported) as data:
        assert data.functions[3]["outside_fraction"] > 0
        labels = plot.figure(data, 3).axes[0].get_legend_handles_labels()[1]
    assert "outside every radius" in labels
    assert "outside every radius" not in plot.figure(examples, 3).axes[0] \
        .get_legend_handles_labels()[1]


@pytest.mark.parametrize("args, line", [
    ([EXAMPLES, 42], f"tesk: {EXAMPLES} has no function 42"),
    ([EXAMPLES / "absent", 1], f"tesk: no data directory {EXAMPLES / 'absent'}"),
])
def test_bad_input_ends_with_one_line(tmp_path, args, line):
    assert run_tesk("plot", *args, "-o", tmp_path / "x.png") == (1, "", line + "\n")



def test_the_value_axis_spans_the_data_and_the_continuation_is_dashed_and_clipped(tmp_path):
    # A cost curve whose end cubics run far beyond its values within a tenth of its range.
    table = write_csv(tmp_path / "cost.csv", ["output", "cost"],
                      [(0, 0), (1, 50), (2, 60), (3, 62), (10, 90)])
    csvimport.import_tables(tmp_path / "out", [("monotone", table)])
    with tesk.load(tmp_path / "out") as data:
        panel = plot.figure(data, 1).axes[0]
    low, high = panel.get_ylim()
    assert -10 < low <= 0 and 90 <= high < 100
    dashed = [line for line in panel.get_lines() if line.get_linestyle() == "--"
              and len(line.get_xdata())]
    assert len(dashed) == 2
    for line in dashed:
        x = np.asarray(line.get_xdata())
        assert np.all(x <= 0) or np.all(x >= 10)
    beyond = np.concatenate([line.get_ydata() for line in dashed])
    assert beyond.max() > high  # clipped by the axis, not left to rescale it


def test_axes_carry_the_csv_column_names_and_slices_lie_at_knots(imported, examples):
    with tesk.load(imported) as data:
        curve = plot.figure(data, 1).axes
        assert [curve[0].get_ylabel(), curve[2].get_xlabel()] == ["cost", "output"]
        assert plot.figure(data, 4).axes[2].get_xlabel() == "price"
        left, right = plot.figure(data, 2).axes[:2]
        assert right.get_legend_handles_labels()[1] == ["y = 0", "y = 1", "y = 2",
                                                         "continued beyond the knots"]
        titles = [panel.get_title() for panel in plot.figure(data, 8).axes if panel.get_title()]
        assert titles == ["z = 0 (knots)", "y = 2 (knots)", "x = 1 (knots)"]
    assert plot.figure(examples, 1).axes[2].get_xlabel() == "x"


def test_a_function_of_unknown_format_ends_with_the_load_line(tmp_path, unknown_format):
    line = ('tesk: function 2 cannot be evaluated: the load wrote "Oops, unknown format detected '
            'for iFun = 2." and every call of it is refused\n')
    assert run_tesk("plot", unknown_format, 2, "-o", tmp_path / "x.png") == (1, "", line)
    with tesk.load(unknown_format) as data:
        assert plot.title(data.functions[2]) == "Function 2: unknown format"
        with pytest.raises(ValueError, match="Oops, unknown format detected for iFun = 2"):
            data.evaluate(2, 1.0, 1.0)


def test_plot_without_a_window_says_so(tmp_path):
    done = subprocess.run([sys.executable, "-m", "tesk", "plot", str(EXAMPLES), "1"],
                          capture_output=True, text=True, cwd=tmp_path,
                          env=dict(os.environ, MPLBACKEND="Agg",
                                   PYTHONPATH=str(Path(tesk.__file__).parents[1])))
    assert (done.returncode, done.stdout, done.stderr) == (
        1, "", "tesk: no window can open here (matplotlib's backend is agg): give -o FILE.png "
               "to write the figure\n")
    assert list(tmp_path.iterdir()) == []
