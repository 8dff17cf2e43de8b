"""From CSV tables to a data directory that loads.

Every table is in long format: a header row naming the columns, then one row
per data point, with one column per argument (in argument order: w, x, y, z
as far as the function has them) and the value in the last column. The kind
of each table:

==========  ===========  ====================================================
kind        arguments    what the rows must give
==========  ===========  ====================================================
spline      1            2 to 1024 distinct knots (PCSX)
gridded     2            every node of a grid of at most 1024 nodes (PCSXYG)
scattered   2            10 to 1024 distinct points (PCSXYS)
monotone    1 or 2       1: 4 to 1024 knots (PCHX); 2: every node of a grid
                         of 4 to 32 knots per axis (PCHXYG)
grid        2, 3 or 4    every node of a grid of 2 to 1024 knots per axis and
                         at most 65535 nodes (PCSYZG, PCSXYZG, PCSWXYZG)
==========  ===========  ====================================================

Rows may come in any order; knots are sorted. A two-argument monotone table
goes to the row "monotone along both axes" of ``$teskfun.par`` when its
values are strictly monotone along both axes, else to "along at least one
axis". The tables become functions 1, 2, ... in the order given, written
into one ``$teskfun.par``, one data file ``tesk.gms`` and, for grid tables,
``gridN.txt`` (dimension, axes and f) turned into ``gridN.bin`` by
``teskgrid write``, which computes the second derivatives. The directory is
then loaded, so every fault the library finds (values that are not
monotone, collinear points) ends the import with the library's line.

Every fault in a CSV raises ``CsvError`` naming the file, the row and the
column.
"""

import csv
import functools
import json
import re
import tempfile
from pathlib import Path

import numpy as np

from . import datafiles, load, run_tool

NUMBER = re.compile(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*")

# table kind -> the library's kinds it becomes (by its number of arguments)
KINDS = {
    "spline": ("spline",),
    "gridded": ("gridded spline",),
    "scattered": ("scattered",),
    "monotone": ("monotone", "monotone bicubic"),
    "grid": ("grid file",),
}


@functools.lru_cache(maxsize=None)
def capacities():
    """What the library takes, as ``teskhost check --json`` publishes it:
    (the most functions of a directory, {table kind: {arguments: (least knots
    per axis, most knots per axis, most nodes)}}); for scattered data the
    counts are points."""
    with tempfile.TemporaryDirectory() as empty:  # no files: the report's limits alone
        _, out, err = run_tool("teskhost", "check", "--dir", empty, "--json")
    try:
        report = json.loads(out)
    except ValueError:
        raise ValueError(f"teskhost check gives no report: {err.strip()}") from None
    limits = {kind: {} for kind in KINDS}
    for row in report["kinds"]:
        for kind, names in KINDS.items():
            if row["kind"] in names:
                limits[kind][row["dimension"]] = (row["least_knots"], row["most_knots"],
                                                  row["most_nodes"])
    return report["capacities"]["functions"], limits


class CsvError(ValueError):
    """A fault in a CSV table; the message names the file, row and column."""


def read_table(path):
    """The header and the rows of a CSV table: (names, [(row number,
    numbers)]); blank rows are skipped."""
    path = Path(path)
    with open(path, newline="", encoding="utf-8-sig") as stream:
        reader = csv.reader(stream)
        names = next(reader, None)
        if not names:
            raise CsvError(f"{path} row 1: no header row")
        names = [name.strip() or str(k + 1) for k, name in enumerate(names)]
        rows = []
        for fields in reader:
            if not any(field.strip() for field in fields):
                continue
            where = f"{path} row {reader.line_num}"
            if len(fields) != len(names):
                raise CsvError(f"{where}: {len(fields)} fields, the header has {len(names)}")
            rows.append((reader.line_num, [number(f, f"{where} column {c}")
                                           for f, c in zip(fields, names)]))
    return names, rows


def number(text, where):
    if not NUMBER.fullmatch(text):
        raise CsvError(f"{where}: '{text}' is not a number")
    value = float(text)
    if np.isinf(value):
        raise CsvError(f"{where}: '{text}' is beyond the range of a double")
    return value


def function_from_table(kind, path):
    """One function for ``datafiles.write_directory`` from the table at
    ``path`` of the given kind: (row, source, records, grid)."""
    names, rows = read_table(path)
    d = len(names) - 1
    limits = capacities()[1][kind]
    if d not in limits:
        allowed = " or ".join(str(a + 1) for a in limits)
        raise CsvError(f"{path} row 1: a {kind} table has {allowed} columns, not {len(names)}")
    least, most, most_nodes = limits[d]
    points = np.array([r[1] for r in rows]).reshape(-1, d + 1)
    numbers = [r[0] for r in rows]
    coords, values = points[:, :d], points[:, d]
    first = {}
    for k, point in enumerate(map(tuple, coords)):
        if point in first:
            raise CsvError(f"{path} row {numbers[k]} columns {', '.join(names[:d])}: "
                           f"{at(names, point)} is given twice (first in row {first[point]})")
        first[point] = numbers[k]
    if kind == "scattered":
        if len(rows) > most:
            raise CsvError(f"{path} row {numbers[most]}: point {most + 1}; "
                           f"scattered data have at most {most} points")
        if len(rows) < least:
            raise CsvError(f"{path}: {len(rows)} points; scattered data need at least {least}")
        records = {"X": coords[:, 0], "Y": coords[:, 1], "F": values}
        return "spline", path.name, records, None
    knots = grid_knots(path, names, numbers, coords, kind, least, most, most_nodes)
    index = np.ravel_multi_index([np.searchsorted(k, coords[:, a]) for a, k in enumerate(knots)],
                                 [len(k) for k in knots])
    if len(rows) != np.prod([len(k) for k in knots]):
        missing_node(path, names, numbers, coords, knots, index)
    grid = np.empty(len(rows))
    grid[index] = values
    if kind == "grid":
        return "grid file", path.name, {}, (d, knots, grid)
    records = dict(zip("XY", knots), F=grid)
    if kind == "spline":
        return "spline", path.name, records, None
    if kind == "gridded":
        return "gridded spline", path.name, records, None
    if d == 1:
        return "monotone", path.name, records, None
    table = grid.reshape(len(knots[0]), len(knots[1]))
    both = all(strictly_monotone(np.diff(table, axis=a)) for a in (0, 1))
    return "monotone both axes" if both else "monotone either axis", path.name, records, None


def strictly_monotone(steps):
    return bool(np.all(steps > 0) or np.all(steps < 0))


def at(names, point):
    return ", ".join(f"{name}={datafiles.decimal(v)}" for name, v in zip(names, point))


def grid_knots(path, names, numbers, coords, kind, least, most, most_nodes):
    """The sorted knots of each axis, checked row by row against the kind's
    limits."""
    seen = [set() for _ in range(coords.shape[1])]
    for k, point in enumerate(coords):
        for a, v in enumerate(point):
            if v in seen[a]:
                continue
            seen[a].add(v)
            where = f"{path} row {numbers[k]} column {names[a]}"
            if len(seen[a]) > most:
                raise CsvError(f"{where}: knot {len(seen[a])}; a {kind} table has at most "
                               f"{most} knots per argument")
            nodes = int(np.prod([len(s) for s in seen]))
            if nodes > most_nodes:
                sizes = " x ".join(str(len(s)) for s in seen)
                raise CsvError(f"{where}: the grid grows to {sizes} = {nodes} nodes; "
                               f"a {kind} table has at most {most_nodes}")
    for a, s in enumerate(seen):
        if len(s) < least:
            raise CsvError(f"{path} column {names[a]}: {len(s)} knots; "
                           f"a {kind} table needs at least {least}")
    return [np.array(sorted(s)) for s in seen]


def missing_node(path, names, numbers, coords, knots, index):
    """Raises the fault of the first node of the grid that no row gives."""
    given = np.zeros(int(np.prod([len(k) for k in knots])), dtype=bool)
    given[index] = True
    node = np.unravel_index(int(np.argmin(given)), [len(k) for k in knots])
    point = [knots[a][i] for a, i in enumerate(node)]
    rows = ", ".join(f"{names[a]}={datafiles.decimal(v)} in row "
                     f"{numbers[int(np.argmax(coords[:, a] == v))]}" for a, v in enumerate(point))
    raise CsvError(f"{path} columns {', '.join(names[:len(knots)])}: no row for the node "
                   f"{at(names, point)} of the grid ({rows})")


def import_tables(directory, tables, module=None):
    """Writes the data directory ``directory`` from ``tables``, a list of
    (kind, CSV path), and loads it. Returns the load's warnings. Files of
    the names it writes are replaced; other files are left alone.

    Raises ``CsvError`` for a fault in a table (before any file is written)
    and ``tesk.LoadError`` when the written directory does not load.
    """
    most = capacities()[0]
    if not 1 <= len(tables) <= most:
        raise CsvError(f"{len(tables)} tables; a data directory holds 1 to {most} functions")
    for kind, _ in tables:
        if kind not in KINDS:
            raise CsvError(f"unknown kind '{kind}'; the kinds are {', '.join(KINDS)}")
    functions = [function_from_table(kind, Path(path)) for kind, path in tables]
    for text, binary in datafiles.write_directory(directory, functions):
        status, _, err = run_tool("teskgrid", "write", text, binary)
        if status != 0:
            raise ValueError(err.strip())
    with load(directory, module) as data:
        return data.warnings
