#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets under fuzz/corpus/<target>/:
the example files, and the good and bad inputs of the store and module tests
(function numbers as the fixed files of each target list them).

Grid files come from make_grid_seeds, built from fuzz/make_grid_seeds.cpp on
the library's grid-file codec: the one argument is its path (default
build/fuzz/make_grid_seeds)."""
import os
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
examples = os.path.join(here, "..", "examples")
generator = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "fuzz",
                                                               "make_grid_seeds")
SEP = b"\n--tesk--\n"


def example(name):
    with open(os.path.join(examples, name), "rb") as f:
        return f.read()


def write(target, name, data):
    path = os.path.join(here, "corpus", target)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def records(fun, code, values):
    return "".join("%d.%d.%s %r\n" % (fun, i, code, float(v)) for i, v in enumerate(values))


def block(text):
    return "parameter fun_data_(*,fun_s_,*) /\n" + text + "/;\n"


def par(data, rows, grids=()):
    rows = list(rows) + [""] * (6 - len(rows))
    return "\n".join([data] + rows + list(grids)) + "\n"


def point(v):
    """A point of the coldstart input: a little-endian double."""
    return struct.pack("<d", v)


def generated_grids():
    """The grid files that make_grid_seeds writes, by name."""
    if not os.access(generator, os.X_OK):
        sys.exit("make_seeds.py: build make_grid_seeds first (cmake --build build "
                 "--target make_grid_seeds) or give its path")
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([generator, tmp], check=True)
        grids = {}
        for name in sorted(os.listdir(tmp)):
            with open(os.path.join(tmp, name), "rb") as f:
                grids[name] = f.read()
        return grids


# Parameter files: the data file and grid files are the examples'.
pars = {
    "examples": example("$teskfun.par").decode(),
    "rows_and_grid_lines": par("tesk.gms", ["1 2", "5", "", "", "", "9 7"], ["grid2.bin", "grid3.bin"]),
    "only_first_line": "tesk.gms",
    "crlf": "tesk.gms\r\n1 3\r\n2\r\n4\r\n5\r\n6\r\n7 8 9\r\ngrid2.bin\r\ngrid3.bin\r\ngrid4.bin\r\n\x1a9\n",
    "bad_token": par("tesk.gms", ["1 x"]),
    "empty_token": par("tesk.gms", ["1  2"]),
    "above_64": par("tesk.gms", ["65"]),
    "zero": par("tesk.gms", ["0"]),
    "negative": par("tesk.gms", ["-2"]),
    "missing_data_file": par("nope.gms", ["1"]),
    "missing_grid_file": par("tesk.gms", ["", "", "", "", "", "7"], ["absent.bin"]),
    "unknown_format": par("tesk.gms", ["", "1", "2 5"]),
    "bom_lone_cr": "\ufefftesk.gms\r1 3\r2\r4\r5\r6\r7 8 9\rgrid2.bin\rgrid3.bin\rgrid4.bin\r",
    "long_name": par("t" * 200 + "\x1b[2J", ["1"]),
    "directory_name": par(".", ["1"]),
}
for name, text in pars.items():
    write("parameter_file", name, text.encode())

# Data files for the fixed parameter file of the data target:
# row 1: 1 3 10 11, row 2: 2 10 12, row 3: 4 11 12 13, row 4: 5 13 14,
# row 5: 6 14, row 6: 7 8 9 15 (grid2, grid3, grid4, grid2).
parabola = records(1, "X", [0, 1, 2]) + records(1, "F", [0, 1, 4])
scattered = ""
sx, sy, sf = [], [], []
for i in range(4):
    for j in range(4):
        sx.append(i), sy.append(j + 0.1 * i), sf.append(i + j)
scattered = records(3, "X", sx) + records(3, "Y", sy) + records(3, "F", sf)
mono = [i + 2 * j for i in range(4) for j in range(4)]
datas = {
    "examples": example("tesk.gms").decode(),
    "all_kinds": block(parabola + records(2, "X", [0, 1, 2]) + records(2, "Y", [0, 1, 2])
                       + records(2, "F", [0, 1, 4, 1, 2, 5, 4, 5, 8]) + scattered
                       + records(4, "X", [0, 1, 2, 3, 4]) + records(4, "F", [0, 1, 2, 3, 4])
                       + records(5, "X", [0, 1, 2, 3]) + records(5, "Y", [0, 1, 2, 3])
                       + records(5, "F", mono) + records(6, "X", [0, 1, 2, 3])
                       + records(6, "Y", [0, 1, 2, 3]) + records(6, "F", mono)
                       + "7.0.E 2\n8.0.E 3\n9.0.E 4\n15.0.E 2\n"),
    "tie_breaks": block(records(10, "X", [0, 1, 2]) + records(10, "Y", [0, 1, 2])
                        + records(10, "F", range(9)) + records(11, "X", [0, 1, 2, 3])
                        + records(11, "F", [0, 1, 2, 4]) + records(12, "X", [0, 1, 2, 3])
                        + records(12, "F", [0, 1, 2, 4]) + records(13, "X", [0, 1, 2, 3])
                        + records(13, "Y", [0, 1, 2, 3]) + records(13, "F", mono)),
    "outside_blocks": "* a comment\n9.0.X 1\n" + block("$offlisting\n1.1.X 2\n") + "set s / a, b /;\n"
                      + block("1.0.X 1\n\n   \n1.1.F 20\n1.0.F 10\n"),
    "crlf": "parameter fun_data_(*,fun_s_,*) /\r\n1.0.X 0\r\n1.1.X 1\r\n1.0.F 5\r\n1.1.F 7\r\n/;\r\n\x1a1.2.X 9\r\n",
    "function_65": block("65.0.X 1\n"),
    "index_1024": block("1.1024.X 1\n"),
    "lower_case_code": block("1.0.x 1\n"),
    "bad_numbers": block("1.a.X 1\n"),
    "no_points": block("1 0 X 1\n"),
    "eps_value": block("1.0.X EPS\n"),
    "index_twice": block("1.0.X 1\n1.1.X 2\n1.0.X 3\n"),
    "index_left_out": block("1.0.F 1\n1.2.F 2\n1.3.F 5\n1.1.X 0\n"),
    "e_without_file": block("1.0.E 2\n"),
    "e_twice": block("7.0.E 2\n7.1.E 2\n"),
    "e_wrong_dimension": block("8.0.E 2\n"),
    "knots_unordered": block("1.0.X 1\n1.1.X 3\n1.2.X 2\n" + records(1, "F", [1, 2, 3])),
    "scattered_9": block(records(3, "X", range(9)) + records(3, "Y", range(9)) + records(3, "F", range(9))),
    "scattered_collinear": block(records(3, "X", range(12)) + records(3, "Y", range(12)) + records(3, "F", range(12))),
    "monotone_33": block(records(5, "X", [0] * 33) + records(5, "Y", [3, 2, 1, 0]) + records(5, "F", [1])),
    "not_monotone": block(records(4, "X", [0, 1, 2, 3]) + records(4, "F", [0, 2, 1, 3])),
    "single_knot": block(records(1, "X", [1]) + records(1, "F", [3])),
    "bom": "\ufeff" + block(parabola),
    "lone_cr": block(parabola).replace("\n", "\r"),
    "comment_region": block("$ontext\n1.0.x 1\n/;\n$offtext\n" + parabola)
                      + "$OnText\n" + block("1.0.X 5\n") + "$OFFTEXT\n",
    "header_variants": "Parameter fun_data_(*,fun_s_,*) /\n1.0.x 1\n/;\n"
                       "parameters fun_data_(*,fun_s_,*) /\n1.0.x 1\n/;\n" + block(parabola),
    "long_record": block("1 " + "x" * 300 + "\n"),
    "control_bytes": block("1.0.X \x1b[2J\x00\x7f\t1\n"),
    "code_first_character": block("1.0.Xtra 0\n1.1.XY 1\n1.2.X 2\n" + records(1, "F", [0, 1, 4])),
    "knots_far_apart": block(records(1, "X", [-1e308, 1e308]) + records(1, "F", [0, 1])),
    "subnormal_spacing": block(records(1, "X", [0, 5e-324, 1]) + records(1, "F", [0, 1, 2])),
    "values_near_overflow": block(records(2, "X", [0, 1, 2]) + records(2, "Y", [0, 1, 2])
                                  + records(2, "F", [1e308, -1e308] * 4 + [1e308])),
    "non_finite_values": block("1.0.X inf\n1.1.X -INF\n1.0.F NaN\n1.1.F 1e309\n"),
}
for name, text in datas.items():
    write("data_file", name, text.encode())

# Grid files for the grid target (E record of the announced dimension): the
# examples and the generated ones (linear grids, and bad records of every kind).
generated = generated_grids()
grids = {
    "example2": example("grid2.bin"),
    "example3": example("grid3.bin"),
    "example4": example("grid4.bin"),
}
grids.update(generated)
for name, data in grids.items():
    write("grid_file", name, data)

# Whole coldstarts: par, data, g2, g3, g4, points.
points = b"".join(point(v) for v in [0.5, 1.5, 2.5, -1, 3, 0.25, 1e12, 7.5, 2, 1])
ex_par = par("data.gms", ["1 3", "2", "4", "5", "6", "7 8 9"], ["g2.bin", "g3.bin", "g4.bin"]).encode()
write("coldstart", "examples", SEP.join([ex_par, example("tesk.gms"), example("grid2.bin"),
                                         example("grid3.bin"), example("grid4.bin"), points]))
mod_par = par("data.gms", ["1 3", "2", "4", "5", "", "6 7 8"], ["g2.bin", "g3.bin", "g4.bin"]).encode()
mod_data = block(parabola + records(2, "X", [0, 1, 2]) + records(2, "Y", [0, 1, 2])
                 + records(2, "F", [0, 1, 4, 1, 2, 5, 4, 5, 8]) + scattered
                 + records(4, "X", [0, 1, 2, 3, 4]) + records(4, "F", [0, 1, 2, 3, 4])
                 + records(5, "X", [0, 1, 2, 3]) + records(5, "Y", [0, 1, 2, 3]) + records(5, "F", mono)
                 + "6.0.E 2\n7.0.E 3\n8.0.E 4\n").encode()
write("coldstart", "all_kinds", SEP.join([mod_par, mod_data, generated["linear2"],
                                          generated["linear3"], generated["linear4"], points]))
write("coldstart", "empty", b"")
write("coldstart", "bom_lone_cr", SEP.join([("\ufeff" + mod_par.decode()).replace("\n", "\r").encode(),
                                            ("\ufeff" + mod_data.decode()).replace("\n", "\r").encode(),
                                            generated["linear2"], generated["linear3"],
                                            generated["linear4"], points]))
# Results that are not finite: knots 2e308 apart, a grid near the overflow;
# and a grid file whose NaN the load refuses.
write("coldstart", "non_finite_results",
      SEP.join([par("data.gms", ["1 2", "", "", "", "", "3"], ["g2.bin"]).encode(),
                block(records(1, "X", [-1e308, 1e308]) + records(1, "F", [0, 1])
                      + records(2, "X", [0, 5e-324, 1]) + records(2, "F", [0, 1, 2])
                      + "3.0.E 2\n").encode(),
                generated["near_overflow"], b"", b"", points]))
write("coldstart", "nan_grid_value",
      SEP.join([par("data.gms", ["", "", "", "", "", "1"], ["g2.bin"]).encode(),
                block("1.0.E 2\n").encode(), generated["nan_value"], b"", b"", points]))
write("coldstart", "single_knot", SEP.join([par("data.gms", ["1 2"]).encode(),
                                            block(parabola + records(2, "X", [1]) + records(2, "F", [3])).encode(),
                                            b"", b"", b"", points]))
