"""The speed of tesk.DataSet.evaluate against the module's own time and
against SciPy's vectorised interpolators on the same data.

    PYTHONPATH=python /usr/bin/python3 python/bench/bench_evaluate.py [--points N]

with TESK_MODULE and TESK_TOOLS set, or the build in build/. For one data
set with a function of every kind it measures, for N points (default 10^6)
in mode 2:

- evaluate: the wall time of the whole call, from the numpy arrays given to
  the arrays returned;
- module: the time the worker spent in its loop over the export calls (one
  call per point, as a host makes them), as the worker reports it;
- the targets: evaluate at most 1.5 x module + 20 ms, and a one-point call
  at most 200 us;
- SciPy on the same knots and values: CubicSpline against PCSX and
  PchipInterpolator against PCHX (value and two derivatives, three calls),
  RectBivariateSpline against PCSXYG (value and five derivatives), and
  RegularGridInterpolator(method="cubic") against the grid files (values
  only, all it gives; on fewer points, as it takes about 0.1 ms per point),
  and CloughTocher2DInterpolator against PCSXYS (values only, all it
  gives; a piecewise cubic on the nodes' triangulation, another
  interpolant than the Shepard blend).

Each time is the best of --repeat runs; SciPy needs python3-scipy.
"""

import argparse
import platform
import statistics
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import tesk
from tesk import csvimport


def cpu_name():
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def smooth(*x):
    return np.sin(1.3 * sum(x)) + 0.1 * sum(v * v for v in x)


def tables(folder):
    """One table per kind: (kind, path, axes or nodes, values); the data the
    SciPy interpolators get too."""
    rng = np.random.default_rng(1)
    made = []

    def grid(kind, name, axes, f=smooth):
        mesh = np.meshgrid(*axes, indexing="ij")
        values = f(*mesh)
        rows = np.column_stack([m.ravel() for m in mesh] + [values.ravel()])
        made.append((kind, name, axes, values, rows))

    x = np.linspace(0, 10, 200)
    grid("spline", "spline.csv", [x])
    grid("monotone", "monotone.csv", [np.linspace(0, 10, 32)], lambda x: x + np.sin(x))
    grid("gridded", "gridded.csv", [np.linspace(0, 3, 32), np.linspace(0, 2, 32)])
    nodes = rng.uniform(0, 1, (400, 2))
    made.append(("scattered", "scattered.csv", [nodes[:, 0], nodes[:, 1]], smooth(*nodes.T),
                  np.column_stack([nodes, smooth(*nodes.T)])))
    grid("monotone", "monotone2.csv", [np.linspace(0, 4, 20), np.linspace(0, 4, 20)],
         lambda x, y: np.sqrt(x + 1) * (y + 1))
    grid("grid", "grid2.csv", [np.linspace(0, 1, 50)] * 2)
    grid("grid", "grid3.csv", [np.linspace(0, 1, 20)] * 3)
    grid("grid", "grid4.csv", [np.linspace(0, 1, 10)] * 4)
    names = ["x", "y", "z", "w"]
    out = []
    for kind, name, axes, values, rows in made:
        d = rows.shape[1] - 1
        path = folder / name
        with open(path, "w") as stream:
            stream.write(",".join(names[:d] + ["f"]) + "\n")
            for row in rows:
                stream.write(",".join(repr(float(v)) for v in row) + "\n")
        out.append((kind, path, axes, values))
    return out


def best(run, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def scipy_counterpart(kind, d, axes, values):
    """(name, function of the points, points it is timed on) or None."""
    try:
        from scipy import interpolate
    except ImportError:
        return None
    if kind == "spline":
        s = interpolate.CubicSpline(axes[0], values)
        return "CubicSpline", lambda p: (s(p[0]), s(p[0], 1), s(p[0], 2)), None
    if kind == "monotone" and d == 1:
        s = interpolate.PchipInterpolator(axes[0], values)
        return "PchipInterpolator", lambda p: (s(p[0]), s(p[0], 1), s(p[0], 2)), None
    if kind == "gridded":
        s = interpolate.RectBivariateSpline(axes[0], axes[1], values)
        return ("RectBivariateSpline", lambda p: [s.ev(p[0], p[1], i, j) for i, j in
                                                   ((0, 0), (1, 0), (0, 1), (2, 0), (1, 1),
                                                    (0, 2))], None)
    if kind == "grid":
        s = interpolate.RegularGridInterpolator(axes, values, method="cubic")
        return ("RegularGridInterpolator cubic (values)", lambda p: s(np.column_stack(p)),
                20_000)
    if kind == "scattered":
        s = interpolate.CloughTocher2DInterpolator(np.column_stack(axes), values)
        return "CloughTocher2DInterpolator (values)", lambda p: s(np.column_stack(p)), None
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--points", type=int, default=10**6)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    rng = np.random.default_rng(2)
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        data_tables = tables(folder)
        csvimport.import_tables(folder / "data", [(k, p) for k, p, _, _ in data_tables])
        with tesk.load(folder / "data") as data:
            print(f"{cpu_name()}; Python {platform.python_version()}, numpy {np.__version__}; "
                  f"{args.points} points, mode 2, best of {args.repeat}\n")
            print("| n | export | module | evaluate | limit 1.5 x module + 20 ms | per point "
                  "(evaluate) | SciPy | SciPy per point |")
            print("|---|---|---|---|---|---|---|---|")
            ok = True
            for n, (kind, _, axes, values) in enumerate(data_tables, start=1):
                function = data.function(n)
                d = function["dimension"]
                # Inside the nodes' box, where SciPy's interpolators evaluate too.
                points = [rng.uniform(a["min"], a["max"], args.points)
                          for a in function["axes"]]
                if kind == "scattered":
                    points = [0.2 + 0.6 * (p - p.min()) / (p.max() - p.min()) for p in points]
                repeat = args.repeat if d < 3 else 1
                module = min(data._call(n, points, 2).seconds for _ in range(repeat))
                whole = best(lambda: data.evaluate(n, *points), repeat)
                limit = 1.5 * module + 0.020
                ok = ok and whole <= limit
                row = (f"| {n} | {function['export']} | {module * 1e3:.1f} ms | "
                       f"{whole * 1e3:.1f} ms | {limit * 1e3:.1f} ms "
                       f"{'ok' if whole <= limit else 'MISSED'} | "
                       f"{whole / args.points * 1e9:.0f} ns |")
                other = scipy_counterpart(kind, d, axes, values)
                if other is None:
                    row += " | |"
                else:
                    name, run, count = other
                    count = min(count or args.points, args.points)
                    part = [p[:count] for p in points]
                    seconds = best(lambda: run(part), 1 if count < args.points else repeat)
                    if kind in ("grid", "scattered"):
                        mine = best(lambda: data.evaluate(n, *part, mode=0), repeat) / count
                        row = row[:-1] + f" (mode 0: {mine * 1e9:.0f} ns) |"
                    row += f" {name} | {seconds / count * 1e9:.0f} ns |"
                print(row, flush=True)
            # One point, the call a plotting or optimising loop makes.
            for _ in range(200):
                data.evaluate(1, 2.5)
            one = []
            for _ in range(20):
                start = time.perf_counter()
                for _ in range(100):
                    data.evaluate(1, 2.5)
                one.append((time.perf_counter() - start) / 100)
            one_point = statistics.median(one)
            ok = ok and one_point <= 200e-6
            print(f"\none-point call (PCSX, mode 2): {one_point * 1e6:.0f} us, median of 20 "
                  f"blocks of 100 (target 200 us: {'ok' if one_point <= 200e-6 else 'MISSED'})")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
