"""CSV import: round trips of every kind, the files written, and the faults
of bad tables."""

import os
import sys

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
    ("spline", "", "row 1: the table is empty"),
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
    ("spline", "x,f\n0,1\n", "column x: 1 knot; a spline table needs at least 2"),
    ("monotone", rows_text("x,y,f", [(i, j, i + j) for i in range(33) for j in range(4)]),
     "row 130 column x: knot 33; a monotone table has at most 32 knots per argument"),
    ("gridded", GRID_33_BY_32,
     "row 1026 column x: the grid grows to 33 x 32 = 1056 nodes; a gridded table has at most "
     "1024"),
    ("scattered", rows_text("x,y,f", [(i, i * i, 0) for i in range(1025)]),
     "row 1026: point 1025; scattered data have at most 1024 points"),
    ("scattered", rows_text("x,y,f", [(i, i * i, 0) for i in range(9)]),
     ": 9 points; scattered data need at least 10"),
    # A point and three digits in a semicolon table: 1450 or 1.45?
    ("gridded", "x;y;f\n0;1450;32,1\n0;1.750;46,8\n",
     "row 3 column y: '1.750' could have a thousands separator or a decimal point; in a "
     "semicolon table write numbers with a decimal comma and no thousands separator"),
    ("spline", "x;f\n0;-12.345.678\n",
     "row 2 column f: '-12.345.678' could have a thousands separator or a decimal point; in a "
     "semicolon table write numbers with a decimal comma and no thousands separator"),
    # A named argument that the reading by position would take as another.
    ("gridded", "y,x,head\n0,0,1\n",
     "row 1 column 1: 'y' would be read as x, as the header y, x, head is read by "
     "position (head: not an argument name); name the columns x, y, f to match them by name"),
    ("spline", "f,cost\n0,1\n",
     "row 1 column 1: 'f' would be read as x, as the header f, cost is read by "
     "position (cost: not an argument name); name the columns x, f to match them by name"),
    ("gridded", "head,y,x\n0,0,1\n",
     "row 1 column 3: 'x' would be read as f, as the header head, y, x is read by "
     "position (head: not an argument name); name the columns x, y, f to match them by name"),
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
    lines = [f"function 1 (spline, PCSX) from {good}: x = column 1 'x', f = column 2 'f' "
             "(by name)",
             f"function 2 (monotone, PCHX) from {turns}: x = column 1 'x', f = column 2 'f' "
             "(by name)"]
    assert run_tesk("import", "-o", out, f"spline={good}", f"monotone={turns}") == (
        1, "\n".join(lines) + "\n",
        f"tesk: {out}: {turns} (function 2, monotone PCHX): rows 3 and 4 (x=1.0, f=1.0; x=2.0, "
        "f=0.0) do not increase as the first two do: [TESK] Input function values are not "
        "strictly monotone.\n")
    assert run_tesk("import", "-o", tmp_path / "other", f"cubic={good}") == (
        1, "", "tesk: unknown kind 'cubic'; the kinds are spline, gridded, scattered, "
               "monotone, grid\n")
    assert run_tesk("import", "-o", tmp_path / "other", f"spline={tmp_path / 'absent.csv'}")[0] == 1
    assert run_tesk("import", "--force", "-o", out, f"spline={good}") == (0, lines[0] + "\n", "")


def written(name, data, size=None):
    """A table file made by the case: ``data`` (bytes), then zeros up to
    ``size`` bytes, which the file system keeps sparse."""
    def make(tmp_path):
        path = tmp_path / name
        path.write_bytes(data)
        if size is not None:
            os.truncate(path, size)
        return path
    return make


def fifo(tmp_path):
    path = tmp_path / "fifo.csv"
    os.mkfifo(path)
    return path


POSIX_ONLY = pytest.mark.skipif(sys.platform == "win32", reason="no FIFOs or /dev here")


@pytest.mark.parametrize("make, fault", [
    (written("long.csv", b"x,f\n0,1\n1," + b"2" * 131073 + b"\n"),
     " row 3: field larger than field limit (131072)"),
    # At the limit the field is read, and its echo is cut; the number's
    # pattern must not take quadratic time on it.
    (written("limit.csv", b"x,f\n0,1\n1," + b"2" * 131071 + b"x\n"),
     f" row 3 column f: '{'2' * 64}'... (131072 characters) is not a number"),
    (written("latin1.csv", b"x;f\n0;1\n1;2,5\xb0\n2;3\n"),
     " row 3: the byte 0xb0 at offset 13 is not UTF-8; save the table as UTF-8"),
    (written("big.csv", b"x,f\n0,1\n", csvimport.MOST_BYTES + 1),
     " row 3: the table goes on past 67108864 bytes (64 MiB), the most a table may have"),
    pytest.param(fifo, ": a pipe, not a regular file; save the table to a file and import that",
                 marks=POSIX_ONLY),
    pytest.param(lambda tmp_path: "/dev/zero",
                 ": a device, not a regular file; save the table to a file and import that",
                 marks=POSIX_ONLY),
])
def test_an_unreadable_table_ends_the_command_with_one_line(tmp_path, make, fault):
    table = make(tmp_path)
    assert run_tesk("import", "-o", tmp_path / "out", f"spline={table}") == (
        1, "", f"tesk: {table}{fault}\n")
    assert not (tmp_path / "out").exists()


def test_the_reading_stops_one_row_past_the_most_points_of_the_kind(tmp_path):
    table = tmp_path / "long.csv"
    table.write_text(rows_text("x,f", [(i, i) for i in range(5000)]))
    header, rows = csvimport.read_table(table, "spline")
    assert header == ["x", "f"] and len(rows) == 1025 and rows[-1] == (1026, [1024.0, 1024.0])


def imported_values(tmp_path, kind, text, *coords):
    """Imports one table given as text; (what the command printed, its
    standard error, the values at coords, the function's knots per axis)."""
    table = tmp_path / "table.csv"
    table.write_text(text)
    status, out, err = run_tesk("import", "-o", tmp_path / "out", f"{kind}={table}")
    assert status == 0, err
    with tesk.load(tmp_path / "out") as data:
        knots = [a["knots"] for a in data.functions[1]["axes"]]
        return out, err, data.evaluate(1, *coords, mode=0).value.tolist(), knots


def test_a_table_without_header_keeps_its_first_row_and_says_so(tmp_path):
    out, err, values, knots = imported_values(
        tmp_path, "monotone", "10,100\n20,150\n30,180\n40,200\n", [10.0, 20.0, 40.0])
    assert knots == [[10, 20, 30, 40]] and values == [100.0, 150.0, 200.0]
    assert out.endswith("; no header row, every row is data: x = column 1, f = column 2 "
                        "(by position)\n") and err == ""


# f = 100x + y on x in 0..3, y in 0..2, with the columns in the order of the header.
SURFACE = [(x, y, 100 * x + y) for x in range(4) for y in range(3)]


@pytest.mark.parametrize("header, order, mapping, warning", [
    ("y,x,f", (1, 0, 2), "x = column 2 'x', y = column 1 'y', f = column 3 'f' (by name)", ""),
    ("Value,Y,X", (2, 1, 0), "x = column 3 'X', y = column 2 'Y', f = column 1 'Value' (by name)",
     ""),
    # Names that are not the arguments' are read by position, with a warning.
    ("speed,flow,head", (0, 1, 2),
     "x = column 1 'speed', y = column 2 'flow', f = column 3 'head' (by position)",
     "the header speed, flow, head is read by position (speed, flow, head: not argument "
     "names); name the columns x, y, f to match them by name"),
    ("x,x,f", (0, 1, 2), "x = column 1 'x', y = column 2 'x', f = column 3 'f' (by position)",
     "the header x, x, f is read by position (the names do not give x, y and f once each); "
     "name the columns x, y, f to match them by name"),
    # A first row with a field that is not a number is the header, numbers and all.
    ("x,y,7", (0, 1, 2), "x = column 1 'x', y = column 2 'y', f = column 3 '7' (by position)",
     "the header x, y, 7 is read by position (7: not an argument name); name the columns x, y, "
     "f to match them by name\ntesk: warning: TABLE row 1: '7' is taken as a column name; the row "
     "is the header, not data"),
])
def test_columns_are_matched_by_name_else_by_position(tmp_path, header, order, mapping,
                                                      warning):
    rows = [tuple(r[k] for k in np.argsort(order)) for r in SURFACE]
    out, err, values, _ = imported_values(tmp_path, "gridded", rows_text(header, rows),
                                          [3.0, 1.0], [2.0, 0.0])
    assert out.endswith(f"table.csv: {mapping}\n")
    table = tmp_path / "table.csv"
    warning = warning.replace("TABLE", str(table))
    assert err == (f"tesk: warning: {table} row 1: {warning}\n" if warning else "")
    assert values == [302.0, 100.0]


def test_semicolons_and_decimal_commas_are_read(tmp_path):
    out, _, values, knots = imported_values(
        tmp_path, "spline", "Menge;Kosten\n0,5;1,25\n1,5;2\n2,5;-3,5e1\n", [0.5, 2.5])
    assert knots == [[0.5, 1.5, 2.5]] and values == [1.25, -35.0]
    assert "x = column 1 'Menge', f = column 2 'Kosten' (by position)" in out
    table = tmp_path / "bad.csv"
    table.write_text("x;f\n0;1\n1;1.234,5\n")
    with pytest.raises(csvimport.CsvError, match=r"row 3 column f: '1.234,5' is not a number"):
        csvimport.read_tables([("spline", table)])


def test_an_import_replaces_a_data_set_only_when_forced_and_only_its_own_files(tmp_path):
    grid = write_csv(tmp_path / "grid.csv", ["x", "y", "f"],
                     [(x, y, x + y) for x in range(3) for y in range(2)])
    line = write_csv(tmp_path / "line.csv", ["x", "f"], [(0, 0), (1, 2)])
    out = tmp_path / "out"
    assert run_tesk("import", "-o", out, f"spline={line}", f"grid={grid}")[0] == 0
    (out / "notes.txt").write_text("mine")
    before = {p.name: p.read_bytes() for p in out.iterdir()}
    assert "grid2.bin" in before and "grid2.txt" in before
    assert run_tesk("import", "-o", out, f"spline={line}") == (
        1, f"function 1 (spline, PCSX) from {line}: x = column 1 'x', f = column 2 'f' "
           "(by name)\n",
        f"tesk: {out} already holds a data set (tesk-import.json): give --force to replace it\n")
    assert {p.name: p.read_bytes() for p in out.iterdir()} == before
    assert run_tesk("import", "--force", "-o", out, f"spline={line}")[0] == 0
    assert sorted(p.name for p in out.iterdir()) == [
        "$teskfun.par", "notes.txt", "tesk-import.json", "tesk.gms"]
    # A data set written by hand is refused too, and kept but for the files written.
    hand = tmp_path / "hand"
    hand.mkdir()
    (hand / datafiles.PARAMETER_FILE).write_text("tesk.gms\n1\n")
    (hand / "grid1.bin").write_bytes(b"other")
    assert "already holds a data set ($teskfun.par)" in run_tesk(
        "import", "-o", hand, f"spline={line}")[2]
    assert run_tesk("import", "--force", "-o", hand, f"spline={line}")[0] == 0
    assert (hand / "grid1.bin").read_bytes() == b"other"


COLLINEAR = [(i, 2 * i, i) for i in range(12)]
CLUSTER = [(x, y, x + y) for x in range(5) for y in range(4)]


@pytest.mark.parametrize("kind, rows, why", [
    ("monotone", [(0, 0), (1, 1), (2, 1), (3, 2)],
     "(function 2, monotone PCHX): rows 3 and 4 (x=1.0, f=1.0; x=2.0, f=1.0) do not increase "
     "as the first two do: [TESK] Input function values are not strictly monotone."),
    ("monotone", [(x, y, (x - 1.5) ** 2 + (y - 1.5) ** 2) for x in range(4) for y in range(4)],
     "(function 2, monotone PCHXYG): rows 6 and 10 (x=1.0, y=0.0, f=2.5; x=2.0, y=0.0, f=2.5) "
     "do not decrease along x as the first two do; rows 3 and 4 (x=0.0, y=1.0, f=2.5; x=0.0, "
     "y=2.0, f=2.5) do not decrease along y as the first two do: [TESK] Input function values "
     "are not strictly monotone along either axis."),
    ("scattered", COLLINEAR,
     "(function 2, scattered PCSXYS): every point lies on one line: [TESK] Interpolation with "
     "XY-scattered data failed during initialization. All nodes are collinear."),
    ("scattered", CLUSTER + [(40, 2, 0)],
     "(function 2, scattered PCSXYS): the points are not on one line, but a point far from the "
     "others ends the load so too; the most isolated is row 22 (x=40.0, y=2.0, f=0.0), 36 from "
     "its nearest neighbour where the median spacing is 1: [TESK] Interpolation with "
     "XY-scattered data failed during initialization. All nodes are collinear."),
])
def test_a_load_the_library_stops_names_the_table_function_and_rows(tmp_path, kind, rows, why):
    first = write_csv(tmp_path / "first.csv", ["x", "f"], [(0, 0), (1, 1)])
    table = write_csv(tmp_path / "table.csv", ["x", "y"][:len(rows[0]) - 1] + ["f"], rows)
    with pytest.raises(tesk.LoadError) as stopped:
        csvimport.import_tables(tmp_path / "out", [("spline", first), (kind, table)])
    assert str(stopped.value) == f"{table} {why}"


def test_a_grid_teskgrid_refuses_names_the_table_and_function(tmp_path):
    first = write_csv(tmp_path / "first.csv", ["x", "f"], [(0, 0), (1, 1)])
    # Finite values whose derived second derivatives are not.
    table = write_csv(tmp_path / "huge.csv", ["x", "y", "f"],
                      [(x, y, 1e308 * (-1) ** (x + y)) for x in range(3) for y in range(3)])
    with pytest.raises(ValueError) as refused:
        csvimport.import_tables(tmp_path / "out", [("spline", first), ("grid", table)])
    assert str(refused.value).startswith(f"{table} (function 2, grid PCSYZG): teskgrid: ")
    assert "is not finite at node" in str(refused.value)
