"""The report page in a real browser: headless Chromium opens it, takes a
screenshot, and every figure of the page has rendered."""

import html
import os
import re
import shutil
import subprocess

import matplotlib.image
import pytest

import tesk
from conftest import EXAMPLES, run_tesk

# Writes each image's natural width into the page once it has loaded.
MEASURE = """<script>
window.addEventListener("load", () => {
  for (const image of document.images) image.dataset.naturalWidth = image.naturalWidth;
});
</script>"""


def chromium(profile, *args):
    browser = os.environ.get("TESK_CHROMIUM") or shutil.which("chromium")
    if browser is None:
        pytest.skip("no chromium on the PATH (or in TESK_CHROMIUM)")
    command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               f"--user-data-dir={profile}", *args]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


@pytest.mark.parametrize("source", ["examples", "imported"])
def test_every_figure_of_the_report_renders_in_chromium(tmp_path, source, request):
    directory = EXAMPLES if source == "examples" else request.getfixturevalue("imported")
    page = tmp_path / "report.html"
    assert run_tesk("report", directory, "-o", page) == (0, "", "")
    text = page.read_text()
    with tesk.load(directory) as data:
        functions = len(data.functions)
        for f in data.functions.values():
            assert f"<td>{f['export']}</td>" in text
        for warning in data.warnings:
            assert html.escape(warning["text"]) in text
    measured = tmp_path / "measured.html"
    measured.write_text(text.replace("</body>", MEASURE + "</body>"))
    dom = chromium(tmp_path / "profile", "--dump-dom", measured.as_uri())
    widths = [int(w) for w in re.findall(r'data-natural-width="(\d+)"', dom)]
    assert len(widths) == functions and min(widths) > 0
    screenshot = tmp_path / "screenshot.png"
    chromium(tmp_path / "profile", f"--screenshot={screenshot}", "--window-size=1280,2000",
             page.as_uri())
    assert matplotlib.image.imread(screenshot).std() > 0.05


@pytest.mark.parametrize("source, sentence, listed", [
    ("examples", "The data set has 9 functions and loads without warnings.", []),
    ("unknown_format", "The data set has 2 functions; it loads, with 1 warning (below).",
     ["<td>unknown format</td>", "No figure: function 2 cannot be evaluated: the load wrote "
      "&quot;Oops, unknown format detected for iFun = 2.&quot;"]),
    ("imported", "The data set has 9 functions; it loads, with 1 warning (below).",
     ["<td>output (x)</td>", "<td>cost (f)</td>",
      "<h2 id=\"function4\">Function 4: monotone (PCHX), decreasing along price</h2>"]),
])
def test_the_page_says_how_the_load_went_and_lists_every_function(tmp_path, source, sentence,
                                                                   listed, request):
    directory = EXAMPLES if source == "examples" else request.getfixturevalue(source)
    page = tmp_path / "report.html"
    assert run_tesk("report", directory, "-o", page) == (0, "", "")
    text = page.read_text()
    assert f"<p>{sentence}</p>" in text
    for part in listed:
        assert part in text
