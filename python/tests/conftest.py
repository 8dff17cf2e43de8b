"""Shared fixtures: the example data set, the tools, a data set imported
from CSV tables of every kind, and running ``python3 -m tesk``.

CTest passes the built module and tools in TESK_MODULE and TESK_TOOLS."""

import csv
import math
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import tesk
from tesk import csvimport

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


@pytest.fixture(scope="session")
def examples():
    with tesk.load(EXAMPLES) as data:
        yield data


def run_tesk(*args):
    """Runs python3 -m tesk; returns (exit status, stdout, stderr)."""
    done = subprocess.run([sys.executable, "-m", "tesk", *map(str, args)], capture_output=True,
                          text=True)
    return done.returncode, done.stdout, done.stderr


CALL_LINE = re.compile(r"return (\d+), f (\S+), g \[([^\]]*)\], h \[([^\]]*)\]")


def teskhost_eval(directory, calls):
    """The exact results of ``teskhost eval --hex``: per call the return code
    and [f, g..., h...], None for an element the call did not write."""
    status, out, err = tesk.run_tool("teskhost", "eval", "--dir", directory, "--hex", *calls)
    assert status == 0, err
    results = []
    for line in out.splitlines()[1:]:  # after the banner
        rc, f, g, h = CALL_LINE.search(line).groups()
        exact = [None if v == "-" else float.fromhex(v) for v in " ".join([f, g, h]).split()]
        results.append((int(rc), exact))
    return results


def call_text(export, point, n):
    return f"{export}({', '.join(repr(float(v)) for v in point)}, {n})"


def write_csv(path, header, rows):
    with open(path, "w", newline="") as stream:
        writer = csv.writer(stream)
        writer.writerow(header)
        writer.writerows(rows)
    return path


def grid_rows(axes, f):
    """Long-format rows of f over the grid of ``axes``, in a scrambled order."""
    nodes = [tuple(float(v) for v in p) for p in np.array(np.meshgrid(*axes, indexing="ij"))
             .reshape(len(axes), -1).T]
    order = np.random.default_rng(7).permutation(len(nodes))
    return [nodes[k] + (f(*nodes[k]),) for k in order]


def two_clusters():
    """70 scattered points in two clusters far apart: the box between them
    lies outside every node's radius."""
    rng = np.random.default_rng(3)
    points = np.concatenate([rng.uniform(0, 2, (35, 2)), rng.uniform(2.5, 4.5, (35, 2))])
    return [(x, y, x * x - y + x * y) for x, y in points]


# One table per kind: (kind, file name, header, rows).
TABLES = [
    ("spline", "cost.csv", ["output", "cost"],
     [(x, 5 * math.log1p(x)) for x in (6, 0, 2, 1, 4, 3, 5)]),
    ("gridded", "surface.csv", ["x", "y", "f"],
     grid_rows([[0, 1, 2, 3], [0, 1, 2]], lambda x, y: x * y + x)),
    ("scattered", "points.csv", ["x", "y", "f"], two_clusters()),
    ("monotone", "demand.csv", ["price", "demand"],
     [(p, 10 / (1 + p)) for p in (0, 0.5, 1, 2, 4, 8)]),
    ("monotone", "both.csv", ["x", "y", "f"],
     grid_rows([[0, 1, 2, 3, 4], [0, 1, 2, 3, 4]], lambda x, y: math.sqrt(x + 1) * (y + 1))),
    ("monotone", "either.csv", ["x", "y", "f"],
     grid_rows([[0, 1, 2, 3, 4], [0, 1.5, 3, 4.5]], lambda x, y: x + math.sin(y))),
    ("grid", "table2.csv", ["x", "y", "f"],
     grid_rows([[0, 1, 2.5], [-1, 1, 2, 4]], lambda x, y: x * x + 2 * y)),
    ("grid", "table3.csv", ["x", "y", "z", "f"],
     grid_rows([[0, 1, 2], [0, 1, 2, 3], [-1, 0, 1]], lambda x, y, z: x * y + z * z + x)),
    ("grid", "table4.csv", ["w", "x", "y", "z", "f"],
     grid_rows([[0, 1], [0, 1, 2], [0, 0.5, 1], [0, 2]], lambda w, x, y, z: w * x + y + z)),
]


@pytest.fixture(scope="session")
def tables(tmp_path_factory):
    """The CSV tables of TABLES: (kind, path, rows) each."""
    folder = tmp_path_factory.mktemp("csv")
    return [(kind, write_csv(folder / name, header, rows), rows)
            for kind, name, header, rows in TABLES]


@pytest.fixture(scope="session")
def imported(tables, tmp_path_factory):
    """The data directory imported from every table, functions 1..9."""
    directory = tmp_path_factory.mktemp("imported")
    csvimport.import_tables(directory, [(kind, path) for kind, path, _ in tables])
    return directory


@pytest.fixture(scope="session")
def unknown_format(tmp_path_factory):
    """A data set whose function 2 has two-argument data on the PCHX row: the
    load writes the unknown-format line for it."""
    directory = tmp_path_factory.mktemp("unknown")
    (directory / "$teskfun.par").write_text("tesk.gms\n1\n\n2\n\n\n\n")
    records = [f"1.{i}.{c} {v}" for i in range(4) for c, v in (("X", i), ("F", i * i))]
    records += [f"2.{i}.{c} {v}" for i in range(5) for c, v in (("X", i), ("Y", 2 * i), ("F", i))]
    (directory / "tesk.gms").write_text("parameter fun_data_(*,fun_s_,*) /\n" +
                                        "\n".join(records) + "\n/;\n")
    return directory
