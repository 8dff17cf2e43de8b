"""plot on the examples and on the imported set: every function draws, the
files are images, and bad input ends with one line."""

import xml.etree.ElementTree as ElementTree

import matplotlib.image
import pytest

import tesk
from conftest import EXAMPLES, run_tesk
from tesk import plot


@pytest.mark.parametrize("source", ["examples", "imported"])
def test_every_function_plots_to_a_png(tmp_path, source, request):
    directory = EXAMPLES if source == "examples" else request.getfixturevalue("imported")
    for n in range(1, 10):
        image = tmp_path / f"{source}{n}.png"
        assert run_tesk("plot", directory, n, "-o", image) == (0, "", "")
        pixels = matplotlib.image.imread(image)
        assert pixels.shape[0] > 300 and pixels.shape[1] > 300 and pixels.std() > 0.05


def test_svg_output_is_an_svg_document(tmp_path):
    image = tmp_path / "pcsxyzg.svg"
    assert run_tesk("plot", EXAMPLES, 8, "-o", image)[0] == 0
    assert ElementTree.parse(image).getroot().tag == "{http://www.w3.org/2000/svg}svg"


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

