"""From CSV tables to a data directory that loads.

Every table is in long format: one row per data point, one column per
argument and one for the value. The kind of each table:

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

How a table is read
    The fields are separated by commas, or by semicolons when the first row
    has one; in a semicolon table a number may have a decimal comma
    (``2,5``), and a point followed by groups of three digits (``1.450``)
    is refused, as it could be a thousands separator. The first row is the
    header when any of its fields is not a number; a first row of numbers is
    data, and the table has no header.
    When the header names each argument and the value once (``w``, ``x``,
    ``y``, ``z`` as far as the function has them, and ``f`` or ``value``,
    in any case), the columns are matched by those names in any order;
    otherwise they are taken by position (the arguments in the order w, x,
    y, z, the value last) and the import warns about the names, or refuses
    them when a name given once would be read as another column's
    (``y,x,head``).

    A table is a regular file (not a pipe or a device) of at most 64 MiB in
    UTF-8, a byte-order mark skipped; a field has at most 131072 characters.

Rows may come in any order; knots are sorted. A two-argument monotone table
goes to the row "monotone along both axes" of ``$teskfun.par`` when its
values are strictly monotone along both axes, else to "along at least one
axis". The tables become functions 1, 2, ... in the order given, written
into one ``$teskfun.par``, one data file ``tesk.gms`` and, for grid tables,
``gridN.txt`` (dimension, axes and f) turned into ``gridN.bin`` by
``teskgrid write``, which computes the second derivatives. The manifest
``tesk-import.json`` lists the files written and, per function, its table
and column names. The directory is then loaded; when the library stops the
load, the import names the table and function that stopped it.

Every fault in a CSV raises ``CsvError`` naming the file, the row and the
column.
"""

import csv
import functools
import io
import json
import os
import re
import stat
import tempfile
from pathlib import Path

import numpy as np

from . import LoadError, datafiles, load, module_path, run_tool

# Written so that no text makes the match backtrack more than linearly.
NUMBER = re.compile(r"\s*[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\s*")
# Digits grouped by points, as spreadsheets write thousands where the decimal
# mark is the comma: 1.450 is 1450 there, 1.45 elsewhere.
GROUPED = re.compile(r"\s*[+-]?[1-9]\d{0,2}(\.\d{3})+\s*")

# The most bytes a table file may have: far more than the text of the
# largest table any kind holds.
MOST_BYTES = 64 * 1024 * 1024

SPECIAL_FILES = {stat.S_IFIFO: "a pipe", stat.S_IFCHR: "a device", stat.S_IFBLK: "a device",
                 stat.S_IFDIR: "a directory", stat.S_IFSOCK: "a socket"}

# table kind -> the library's kinds it becomes (by its number of arguments)
KINDS = {
    "spline": ("spline",),
    "gridded": ("gridded spline",),
    "scattered": ("scattered",),
    "monotone": ("monotone", "monotone bicubic"),
    "grid": ("grid file",),
}


ARGUMENTS = {1: "x", 2: "xy", 3: "xyz", 4: "wxyz"}
VALUE_NAMES = ("f", "value")


@functools.lru_cache(maxsize=None)
def capacities():
    """What the library takes, as ``teskhost check --json`` publishes it:
    (the most functions of a directory, {table kind: {arguments: (least knots
    per axis, most knots per axis, most nodes, export)}}); for scattered data
    the counts are points."""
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
                                                  row["most_nodes"], row["export"])
    return report["capacities"]["functions"], limits


class CsvError(ValueError):
    """A fault in a CSV table; the message names the file, row and column."""


class Table:
    """One CSV table read for the import.

    ``path``, ``kind``, ``export``; ``header``: the names of the header row,
    None without one; ``columns``: the CSV column (from 0) of each argument,
    then of the value; ``by_name``: whether the header's names chose them;
    ``warnings``: what looks wrong in the header; ``function``: what
    ``datafiles.write_directory`` takes; ``nodes``: per data point in the
    order written, its CSV row and its numbers (arguments, value).
    """

    def labels(self):
        """The column names in argument order, the value last; None without
        a header."""
        return None if self.header is None else [self.header[c] for c in self.columns]

    def describe(self, n):
        """One line: function number, kind, export and which column became
        which argument."""
        names = list(ARGUMENTS[len(self.columns) - 1]) + ["f"]
        parts = []
        for name, c in zip(names, self.columns):
            given = f" '{self.header[c]}'" if self.header else ""
            parts.append(f"{name} = column {c + 1}{given}")
        how = "by name" if self.by_name else "by position"
        head = "" if self.header else "; no header row, every row is data"
        return f"function {n} ({self.kind}, {self.export}) from {self.path}{head}: " \
               f"{', '.join(parts)} ({how})"


def read_table(path, kind):
    """The header (None when the first row is data) and the rows [(row
    number, numbers)] of a CSV table of the given kind; blank rows are
    skipped. The reading stops one row past the most points the kind holds,
    as that row is refused anyway."""
    path = Path(path)
    text = read_text(path)
    first = next((line for line in io.StringIO(text, newline="") if line.strip()), None)
    if first is None:
        raise CsvError(f"{path} row 1: the table is empty")
    semicolons = ";" in first
    reader = csv.reader(io.StringIO(text, newline=""), delimiter=";" if semicolons else ",")
    limits = capacities()[1][kind]
    most = max(limit[2] for limit in limits.values())
    header, rows, width = None, [], None
    try:
        for fields in reader:
            if not any(field.strip() for field in fields):
                continue
            where = f"{path} row {reader.line_num}"
            if width is None:
                width = len(fields)
                if width - 1 not in limits:
                    allowed = " or ".join(str(a + 1) for a in limits)
                    raise CsvError(f"{where}: a {kind} table has {allowed} columns, not {width}")
                if not all(is_number(f, semicolons) for f in fields):
                    header = [f.strip() or str(k + 1) for k, f in enumerate(fields)]
                    continue
            if len(fields) != width:
                first_row = "the header" if header else "the first row"
                raise CsvError(f"{where}: {len(fields)} fields, {first_row} has {width}")
            names = header or [str(k + 1) for k in range(width)]
            rows.append((reader.line_num, [number(f, f"{where} column {c}", semicolons)
                                           for f, c in zip(fields, names)]))
            if len(rows) > most:
                break
    except csv.Error as fault:
        raise CsvError(f"{path} row {reader.line_num}: {fault}") from None
    return header, rows


def read_text(path):
    """The text of the table file at ``path``, which must be a regular file
    of at most ``MOST_BYTES`` bytes in UTF-8."""
    # Without O_NONBLOCK, opening a FIFO would wait for a writer.
    flags = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0)
    descriptor = os.open(path, flags)
    try:
        mode = os.fstat(descriptor).st_mode
        if not stat.S_ISREG(mode):
            what = SPECIAL_FILES.get(stat.S_IFMT(mode), "a special file")
            raise CsvError(f"{path}: {what}, not a regular file; save the table to a file "
                           f"and import that")
        with open(descriptor, "rb", closefd=False) as stream:
            data = stream.read(MOST_BYTES + 1)
    finally:
        os.close(descriptor)
    if len(data) > MOST_BYTES:
        raise CsvError(f"{path} row {row_at(data, MOST_BYTES)}: the table goes on past "
                       f"{MOST_BYTES} bytes (64 MiB), the most a table may have")
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as bad:
        raise CsvError(f"{path} row {row_at(data, bad.start)}: the byte 0x{data[bad.start]:02x} "
                       f"at offset {bad.start} is not UTF-8; save the table as UTF-8") from None


def row_at(data, offset):
    """The row of the byte at ``offset``, rows ending at LF, CR LF or CR as
    the csv reader ends them."""
    head = data[:offset]
    return head.count(b"\n") + head.count(b"\r") - head.count(b"\r\n") + 1


def is_number(text, decimal_comma):
    return bool(NUMBER.fullmatch(text.replace(",", ".", 1) if decimal_comma else text))


def number(text, where, decimal_comma=False):
    if decimal_comma and GROUPED.fullmatch(text):
        raise CsvError(f"{where}: {shown(text)} could have a thousands separator or a decimal "
                       f"point; in a semicolon table write numbers with a decimal comma and no "
                       f"thousands separator")
    if not is_number(text, decimal_comma):
        raise CsvError(f"{where}: {shown(text)} is not a number")
    value = float(text.replace(",", ".", 1) if decimal_comma else text)
    if np.isinf(value):
        raise CsvError(f"{where}: {shown(text)} is beyond the range of a double")
    return value


def shown(text):
    """A field quoted for a message line: control characters escaped, and
    cut to its first 64 characters."""
    if len(text) <= 64:
        return repr(text)
    return f"{text[:64]!r}... ({len(text)} characters)"


def match_columns(path, header, d):
    """(columns, by name, warnings): the CSV column of each argument and of
    the value, by the header's names where they name them all."""
    wanted = list(ARGUMENTS[d]) + ["f"]
    if header is None:
        return list(range(d + 1)), False, []
    keys = ["f" if name.lower() in VALUE_NAMES else name.lower() for name in header]
    if sorted(keys) == sorted(wanted):
        return [keys.index(w) for w in wanted], True, []
    known = set(ARGUMENTS[4]) | {"f"}
    unknown = [name for name, key in zip(header, keys) if key not in known]
    listed = ", ".join(header)
    if unknown:
        plural = "not argument names" if len(unknown) > 1 else "not an argument name"
        why = f"{', '.join(unknown)}: {plural}"
    else:
        why = f"the names do not give {', '.join(wanted[:-1])} and f once each"
    reading = f"the header {listed} is read by position ({why}); " \
              f"name the columns {', '.join(wanted)} to match them by name"
    named = [key for key in keys if key in wanted]
    if len(named) == len(set(named)):
        # A name given once means that column; reading it as another would swap them.
        for c, (key, role) in enumerate(zip(keys, wanted)):
            if key in wanted and key != role:
                raise CsvError(f"{path} row 1 column {c + 1}: '{header[c]}' would be read as "
                               f"{role}, as {reading}")
    warnings = [f"{path} row 1: {reading}"]
    warnings += [f"{path} row 1: '{name}' is taken as a column name; the row is the header, "
                 f"not data" for name in header if is_number(name, False)][:1]
    return list(range(d + 1)), False, warnings


def read(kind, path):
    """The ``Table`` of the CSV table at ``path`` of the given kind."""
    path = Path(path)
    header, rows = read_table(path, kind)
    d = len(header or rows[0][1]) - 1
    limits = capacities()[1][kind]
    table = Table()
    table.path, table.kind, table.export, table.header = path, kind, limits[d][3], header
    table.columns, table.by_name, table.warnings = match_columns(path, header, d)
    names = [header[c] for c in table.columns] if header else list(ARGUMENTS[d]) + ["f"]
    numbers = [r[0] for r in rows]
    points = np.array([r[1] for r in rows]).reshape(-1, d + 1)[:, table.columns]
    table.function, order = function_from_points(kind, path, names, numbers, points)
    table.nodes = [(numbers[k], points[k]) for k in order]
    return table


def function_from_points(kind, path, names, numbers, points):
    """One function for ``datafiles.write_directory`` from the points of a
    table (arguments in order, the value last): (row, source, records, grid),
    and the index of the point of every value written."""
    d = points.shape[1] - 1
    least, most, most_nodes, _ = capacities()[1][kind][d]
    coords, values = points[:, :d], points[:, d]
    first = {}
    for k, point in enumerate(map(tuple, coords)):
        if point in first:
            raise CsvError(f"{path} row {numbers[k]} columns {', '.join(names[:d])}: "
                           f"{at(names, point)} is given twice (first in row {first[point]})")
        first[point] = numbers[k]
    if kind == "scattered":
        if len(points) > most:
            raise CsvError(f"{path} row {numbers[most]}: point {most + 1}; "
                           f"scattered data have at most {most} points")
        if len(points) < least:
            raise CsvError(f"{path}: {len(points)} points; scattered data need at least {least}")
        records = {"X": coords[:, 0], "Y": coords[:, 1], "F": values}
        return ("spline", path.name, records, None), np.arange(len(points))
    knots = grid_knots(path, names, numbers, coords, kind, least, most, most_nodes)
    index = np.ravel_multi_index([np.searchsorted(k, coords[:, a]) for a, k in enumerate(knots)],
                                 [len(k) for k in knots])
    if len(points) != np.prod([len(k) for k in knots]):
        missing_node(path, names, numbers, coords, knots, index)
    grid = np.empty(len(points))
    grid[index] = values
    order = np.empty(len(points), dtype=int)
    order[index] = np.arange(len(points))
    if kind == "grid":
        return ("grid file", path.name, {}, (d, knots, grid)), order
    records = dict(zip("XY", knots), F=grid)
    if kind == "spline":
        return ("spline", path.name, records, None), order
    if kind == "gridded":
        return ("gridded spline", path.name, records, None), order
    if d == 1:
        return ("monotone", path.name, records, None), order
    table = grid.reshape(len(knots[0]), len(knots[1]))
    both = all(strictly_monotone(np.diff(table, axis=a)) for a in (0, 1))
    row = "monotone both axes" if both else "monotone either axis"
    return (row, path.name, records, None), order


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
            raise CsvError(f"{path} column {names[a]}: {len(s)} knot{'' if len(s) == 1 else 's'}; "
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


def import_tables(directory, tables, module=None, force=False):
    """Writes the data directory ``directory`` from ``tables``, a list of
    (kind, CSV path), and loads it. Returns the load's warnings.

    Raises ``CsvError`` for a fault in a table (before any file is written),
    ``FileExistsError`` when the directory holds a data set and ``force`` is
    not given, and ``tesk.LoadError`` when the written directory does not
    load, its line preceded by the table and function that stopped it.
    """
    return write_and_load(directory, read_tables(tables), module, force)


def read_tables(tables):
    """The ``Table`` of each (kind, CSV path) of ``tables``."""
    most = capacities()[0]
    if not 1 <= len(tables) <= most:
        raise CsvError(f"{len(tables)} tables; a data directory holds 1 to {most} functions")
    for kind, _ in tables:
        if kind not in KINDS:
            raise CsvError(f"unknown kind '{kind}'; the kinds are {', '.join(KINDS)}")
    return [read(kind, path) for kind, path in tables]


def write_and_load(directory, tables, module=None, force=False):
    """The second half of ``import_tables``, for tables already read."""
    datafiles.make_way(directory, datafiles.file_names([t.function for t in tables]), force)
    write(directory, tables)
    try:
        with load(directory, module) as data:
            return data.warnings
    except LoadError as stop:
        raise LoadError(stopped_by(tables, stop.line, module)) from None


def write(directory, tables):
    functions = [t.function for t in tables]
    datafiles.write_manifest(directory, functions,
                             [(str(t.path), t.labels()) for t in tables])
    grids = [(n, t) for n, t in enumerate(tables, start=1) if t.function[3] is not None]
    for (n, table), (text, binary) in zip(grids, datafiles.write_directory(directory, functions)):
        status, _, err = run_tool("teskgrid", "write", text, binary)
        if status != 0:
            # teskgrid names the grid text it was given, which the modeller did not write.
            raise ValueError(f"{table.path} (function {n}, {table.kind} {table.export}): "
                             f"{err.strip()}")


def stopped_by(tables, line, module):
    """The stop ``line`` preceded by the table and function that stopped the
    load: the first that stops it when loaded alone, as the library sets the
    functions up one by one in number order."""
    with tempfile.TemporaryDirectory() as scratch:
        for n, table in enumerate(tables, start=1):
            alone = Path(scratch) / str(n)
            write(alone, [table])
            status, _, _ = run_tool("teskhost", "--module", module_path(module), "check",
                                    "--dir", alone)
            if status == 1:
                what = detail(table, line)
                return f"{table.path} (function {n}, {table.kind} {table.export})" \
                       f"{': ' + what if what else ''}: {line}"
    return line


def detail(table, line):
    """What in the table the library's stop line points at, or ''."""
    names = table.labels() or list(ARGUMENTS[len(table.columns) - 1]) + ["f"]
    rows = [r for r, _ in table.nodes]
    points = np.array([p for _, p in table.nodes])
    if table.kind == "monotone" and "not strictly monotone" in line:
        records = table.function[2]
        if len(names) == 2:
            return breaking_pair(names, rows, points, records["F"].reshape(-1, 1), 0)
        f = records["F"].reshape(len(records["X"]), len(records["Y"]))
        axes = [a for a, letter in enumerate("XY") if f"along {letter}-axis" in line]
        return "; ".join(breaking_pair(names, rows, points, f, a) for a in axes or (0, 1))
    if table.kind == "scattered" and "collinear" in line:
        return lonely_point(names, rows, points)
    return ""


def breaking_pair(names, rows, points, f, axis):
    """The first two neighbouring nodes along ``axis`` of the value grid
    ``f`` (nodes in the order of ``rows``) that are not in the direction of
    its first two, as the library tests them."""
    steps = np.diff(f, axis=axis)
    sign = 1.0 if np.take(steps, 0, axis=axis).flat[0] > 0 else -1.0
    i, j = [int(k[0]) for k in np.nonzero(steps * sign <= 0)]
    first = np.ravel_multi_index((i, j), f.shape)
    second = np.ravel_multi_index((i + (axis == 0), j + (axis == 1)), f.shape)
    along = f" along {names[axis]}" if f.shape[1] > 1 else ""
    direction = "increase" if sign > 0 else "decrease"
    return f"rows {rows[first]} and {rows[second]} ({at(names, points[first])}; " \
           f"{at(names, points[second])}) do not {direction}{along} as the first two do"


def lonely_point(names, rows, points):
    """What the points of a scattered table show when the library finds
    them collinear."""
    for a in (0, 1):
        if np.all(points[:, a] == points[0, a]):
            return f"every point has {names[a]}={datafiles.decimal(points[0, a])}"
    xy = points[:, :2] - points[:, :2].mean(axis=0)
    spread = np.linalg.svd(xy, compute_uv=False)
    if spread[1] <= 1e-9 * spread[0]:
        return "every point lies on one line"
    gaps = np.hypot(*(points[:, None, :2] - points[None, :, :2]).transpose(2, 0, 1))
    np.fill_diagonal(gaps, np.inf)
    nearest = gaps.min(axis=1)
    k = int(np.argmax(nearest))
    return f"the points are not on one line, but a point far from the others ends the load " \
           f"so too; the most isolated is row {rows[k]} ({at(names, points[k])}), " \
           f"{nearest[k]:.4g} from its nearest neighbour where the median spacing is " \
           f"{np.median(nearest):.4g}"
