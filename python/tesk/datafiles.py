"""The data directory's files as text: reading the knots of loaded functions
(for the marks in the plots) and writing a directory (for the import).

Values are written with ``decimal`` (``repr``), the shortest decimal that reads back as
the same double, and read with ``float``, which rounds correctly, as the
library does; so no value changes on the way.
"""

import re
from pathlib import Path

import numpy as np

from . import run_tool

PARAMETER_FILE = "$teskfun.par"
DATA_FILE = "tesk.gms"
BLOCK_START = "parameter fun_data_(*,fun_s_,*) /"
BLOCK_END = "/;"
GRID_AXES = {2: "xy", 3: "xyz", 4: "wxyz"}

# The kind rows of the parameter file, lines 2 to 7.
ROWS = ("spline", "gridded spline", "monotone", "monotone both axes", "monotone either axis",
        "grid file")


def text_lines(path):
    """The lines of a text file as the library reads them: LF, CR LF or CR
    ends a line, a byte-order mark is skipped, a byte 0x1A ends the file."""
    data = Path(path).read_bytes()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    return re.split(r"\r\n|\r|\n", data.split(b"\x1a")[0].decode("latin-1"))


def read_records(directory):
    """The F, X and Y records of the data file: {fun: {code: values in index
    order}}. Only for a directory that loads: faults are not looked for."""
    data_file = text_lines(Path(directory) / PARAMETER_FILE)[0]
    arrays = {}
    in_block = in_comment = False
    for line in text_lines(Path(directory) / data_file):
        keyword = line.split(" ", 1)[0].lower()
        if in_comment:
            in_comment = keyword != "$offtext"
        elif keyword == "$ontext":
            in_comment = True
        elif line.startswith(BLOCK_START):
            in_block = True
        elif line.startswith(BLOCK_END):
            in_block = False
        elif in_block and line.strip() and line[0] not in "$*":
            head, value = line.split(" ", 1)
            fun, index, code = head.split(".", 2)
            if code[0] in "FXY":
                arrays.setdefault(int(fun), {}).setdefault(code[0], {})[int(index)] = float(value)
    return {fun: {code: np.array([v[i] for i in sorted(v)]) for code, v in codes.items()}
            for fun, codes in arrays.items()}


def read_grid_axes(path):
    """The knots of a grid file, one array per axis in argument order, from
    ``teskgrid print``."""
    status, out, err = run_tool("teskgrid", "print", path)
    if status != 0:
        raise ValueError(err.strip())
    axes = {}
    for line in out.splitlines():
        fields = line.split()
        if fields and fields[0] in ("w", "x", "y", "z"):
            axes[fields[0]] = np.array([float(v) for v in fields[1:]])
    return [axes[name] for name in GRID_AXES[len(axes)]]


def knots(data, n):
    """The knots of function ``n`` of the DataSet ``data``, one array per
    axis; for scattered data the node coordinates."""
    function = data.functions[n]
    if function["grid_file"] is not None:
        return read_grid_axes(data.directory / function["grid_file"])
    records = read_records(data.directory)[n]
    return [records[code] for code in "XY"[:function["dimension"]]]


def write_directory(directory, functions):
    """Writes ``$teskfun.par``, ``tesk.gms`` and the grid texts.

    ``functions``: one (row, source, records, grid) per function, numbered
    1, 2, ... in order, with ``row`` one of ``ROWS``, ``source`` a note for
    the data file, ``records`` {code: values} for the data file and ``grid``
    (dimension, axes, values) for a grid file, else None. Returns the paths
    of the grid texts with the grid files to be written from them.
    """
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    rows = {row: [] for row in ROWS}
    lines = ["* Written by python3 -m tesk import.", "set fun_s_ / X, Y, F, E /;", BLOCK_START]
    grids = []
    for n, (row, source, records, grid) in enumerate(functions, start=1):
        rows[row].append(str(n))
        lines.append(f"* {n}: {row} from {source!r}")
        for code, values in records.items():
            lines.extend(f"{n}.{i}.{code} {decimal(v)}" for i, v in enumerate(values))
        if grid is not None:
            dimension, axes, values = grid
            lines.append(f"{n}.0.E {dimension}")
            text = directory / f"grid{n}.txt"
            text.write_text(grid_text(dimension, axes, values, source))
            grids.append((text, directory / f"grid{n}.bin"))
    lines.append(BLOCK_END)
    (directory / DATA_FILE).write_text("\n".join(lines) + "\n")
    parameter = [DATA_FILE] + [" ".join(rows[row]) for row in ROWS]
    parameter += [binary.name for _, binary in grids]
    (directory / PARAMETER_FILE).write_text("\n".join(parameter) + "\n")
    return grids


def grid_text(dimension, axes, values, source):
    """The teskgrid text of a grid: dimension, axes and f; teskgrid fills in
    the second derivatives. ``values`` in node order, the last axis fastest."""
    lines = [f"# From {source!r}.", f"dimension {dimension}"]
    lines += [" ".join([name] + [decimal(v) for v in knots])
              for name, knots in zip(GRID_AXES[dimension], axes)]
    lines.append("f")
    run = len(axes[-1])
    lines += ["  " + " ".join(decimal(v) for v in values[i:i + run])
              for i in range(0, len(values), run)]
    return "\n".join(lines) + "\n"


def decimal(v):
    """The shortest decimal that reads back as the double v."""
    return repr(float(v))
