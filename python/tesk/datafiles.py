"""The data directory's files as text, written for the import, and the
import's manifest.

Values are written with ``decimal`` (``repr``), the shortest decimal that reads back as
the same double when the library reads it; so no value changes on the way.
"""

import json
from pathlib import Path

MANIFEST = "tesk-import.json"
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


def file_names(functions):
    """The names of the files ``write_directory`` and ``write_manifest``
    write for ``functions``."""
    names = [MANIFEST, PARAMETER_FILE, DATA_FILE]
    for n, (_, _, _, grid) in enumerate(functions, start=1):
        if grid is not None:
            names += [f"grid{n}.txt", f"grid{n}.bin"]
    return names


def make_way(directory, names, force):
    """Prepares ``directory`` for an import that writes the files ``names``:
    refuses, unless ``force``, when it holds an earlier import or any of
    those files; then removes the files the earlier import's manifest lists,
    and no other."""
    directory = Path(directory)
    there = [name for name in names if (directory / name).exists()]
    if there and not force:
        raise FileExistsError(f"{directory} already holds a data set ({there[0]}): give "
                              f"--force to replace it")
    for name in manifest(directory).get("files", []):
        if name == Path(name).name and (directory / name).is_file():
            (directory / name).unlink()


def write_manifest(directory, functions, tables):
    """Writes the manifest: the files written and, per function, its table
    and its column names (argument order, the value last; None without a
    header). ``tables``: (table, column names) per function."""
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    text = {"files": file_names(functions),
            "functions": {str(n): {"table": table, "columns": columns}
                          for n, (table, columns) in enumerate(tables, start=1)}}
    (directory / MANIFEST).write_text(json.dumps(text, indent=1) + "\n", encoding="utf-8")


def manifest(directory):
    """The manifest of an import into ``directory``; {} where there is none
    or it cannot be read."""
    try:
        text = json.loads((Path(directory) / MANIFEST).read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return {}
    return text if isinstance(text, dict) else {}


def column_names(directory, n):
    """The column names the import kept for function ``n`` (argument order,
    the value last), else None."""
    entry = manifest(directory).get("functions", {}).get(str(n))
    columns = entry.get("columns") if isinstance(entry, dict) else None
    return columns if isinstance(columns, list) and all(isinstance(c, str) for c in columns) \
        else None
