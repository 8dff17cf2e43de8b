"""The data directory's files as text, written for the import.

Values are written with ``decimal`` (``repr``), the shortest decimal that reads back as
the same double when the library reads it; so no value changes on the way.
"""

from pathlib import Path

PARAMETER_FILE = "$teskfun.par"
DATA_FILE = "tesk.gms"
BLOCK_START = "parameter fun_data_(*,fun_s_,*) /"
BLOCK_END = "/;"
GRID_AXES = {2: "xy", 3: "xyz", 4: "wxyz"}

# The kind rows of the parameter file, lines 2 to 7.
ROWS = ("spline", "gridded spline", "monotone", "monotone both axes", "monotone either axis",
        "grid file")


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
