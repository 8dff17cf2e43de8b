"""plot on the examples and on the imported set: every function draws, its
marks are its nodes, the files are images, and bad input ends with one line."""

import itertools
import xml.etree.ElementTree as ElementTree

import matplotlib.image
import pytest

import tesk
from conftest import EXAMPLES, run_tesk
from tesk import plot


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

