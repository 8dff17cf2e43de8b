"""CSV import: round trips of every kind, the files written, and the faults
of bad tables."""

import numpy as np
import pytest

import tesk
from conftest import run_tesk, write_csv
from tesk import csvimport, datafiles


def test_round_trip_gives_the_values_of_the_csv_at_the_nodes(imported, tables):
    # Up to the rounding of the cells' sums, which the monotone and the
    # four-argument kinds show at some nodes.
    with tesk.load(imported) as data:
        # The one warning: the part of the scattered nodes' box outside every radius.
        assert [w["text"].split(":")[0] for w in data.warnings] == ["function 3"]
        for n, (kind, path, rows) in enumerate(tables, start=1):
            points = np.array(rows)
            values = data.evaluate(n, *points[:, :-1].T, mode=0).value
            np.testing.assert_allclose(values, points[:, -1], rtol=1e-14, atol=1e-14,
                                       err_msg=str(path))


def test_each_kind_lands_in_its_row_and_export(imported):
    lines = (imported / datafiles.PARAMETER_FILE).read_text().splitlines()
    assert lines[:10] == ["tesk.gms", "1 3", "2", "4", "5", "6", "7 8 9",
                          "grid7.bin", "grid8.bin", "grid9.bin"]
    with tesk.load(imported) as data:
        exports = [data.functions[n]["export"] for n in range(1, 10)]
        assert exports == ["PCSX", "PCSXYG", "PCSXYS", "PCHX", "PCHXYG", "PCHXYG", "PCSYZG",
                           "PCSXYZG", "PCSWXYZG"]
        assert data.functions[5]["direction"] == ["increasing", "increasing"]


def rows_text(header, rows):
    return header + "\n" + "".join(",".join(map(str, r)) + "\n" for r in rows)


GRID_33_BY_32 = rows_text("x,y,f", [(i, j, i + j) for i in range(33) for j in range(32)])


@pytest.mark.parametrize("kind, text, fault", [
    ("spline", "", "row 1: no header row"),
    ("spline", "x,f\n0,1\n1,abc\n", "row 3 column f: 'abc' is not a number"),
    ("spline", "x,f\n0,1\n1,inf\n", "row 3 column f: 'inf' is not a number"),
    ("spline", "x,f\n0,1\n1e999,2\n", "row 3 column x: '1e999' is beyond the range of a double"),
    ("spline", "x,f\n0,1\n1,2,3\n", "row 3: 3 fields, the header has 2"),
    ("spline", "x,y,f\n0,0,1\n", "row 1: a spline table has 2 columns, not 3"),
    ("spline", "x,f\n0,1\n1,2\n0,3\n", "row 4 columns x: x=0.0 is given twice (first in row 2)"),
    ("scattered", "x,y,f\n0,0,1\n1,0,2\n0,0,3\n",
     "row 4 columns x, y: x=0.0, y=0.0 is given twice (first in row 2)"),
    ("gridded", "x,y,f\n0,0,1\n0,1,2\n1,0,3\n",
     "columns x, y: no row for the node x=1.0, y=1.0 of the grid (x=1.0 in row 4, y=1.0 in "
     "row 3)"),
    ("monotone", rows_text("x,f", [(i, i) for i in range(3)]),
     "column x: 3 knots; a monotone table needs at least 4"),
    ("monotone", rows_text("x,y,f", [(i, j, i + j) for i in range(33) for j in range(4)]),
     "row 130 column x: knot 33; a monotone table has at most 32 knots per argument"),
    ("gridded", GRID_33_BY_32,
     "row 1026 column x: the grid grows to 33 x 32 = 1056 nodes; a gridded table has at most "
     "1024"),
    ("scattered", rows_text("x,y,f", [(i, i * i, 0) for i in range(1025)]),
     "row 1026: point 1025; scattered data have at most 1024 points"),
    ("scattered", rows_text("x,y,f", [(i, i * i, 0) for i in range(9)]),
     ": 9 points; scattered data need at least 10"),
])
def test_a_bad_table_names_its_file_row_and_column(tmp_path, kind, text, fault):
    table = tmp_path / "bad.csv"
    table.write_text(text)
    with pytest.raises(csvimport.CsvError) as bad:
        csvimport.import_tables(tmp_path / "out", [(kind, table)])
    assert str(bad.value) == f"{table}{'' if fault[0] == ':' else ' '}{fault}"
    assert not (tmp_path / "out").exists()


def test_the_command_ends_with_one_line_on_a_bad_table_or_a_load_that_stops(tmp_path):
    good = write_csv(tmp_path / "good.csv", ["x", "f"], [(0, 0), (1, 1), (2, 4), (3, 9)])
    turns = write_csv(tmp_path / "turns.csv", ["x", "f"], [(0, 0), (1, 1), (2, 0), (3, 1)])
    out = tmp_path / "out"
    assert run_tesk("import", "-o", out, f"spline={good}", f"monotone={turns}") == (
        1, "", f"tesk: {out}: [TESK] Input function values are not strictly monotone.\n")
    assert run_tesk("import", "-o", out, f"cubic={good}") == (
        1, "", "tesk: unknown kind 'cubic'; the kinds are spline, gridded, scattered, "
               "monotone, grid\n")
    assert run_tesk("import", "-o", out, f"spline={tmp_path / 'absent.csv'}")[0] == 1
    assert run_tesk("import", "-o", out, f"spline={good}") == (0, "", "")
