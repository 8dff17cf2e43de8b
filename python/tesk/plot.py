"""One figure per Tesk function, chosen by the number of its arguments.

- One argument (spline, monotone): the curve over the knot range plus a
  margin of a tenth of it on each side, the knots marked, and panels for the
  first and second derivative.
- Two arguments (gridded spline, scattered, monotone bicubic, grid file):
  filled contours over the box of the nodes with the nodes marked, and the
  value along lines across x at up to four y knots (for scattered data at
  the y of the nodes nearest a quarter, half and three quarters of the y
  range), over the box plus the same margin, the nodes on each line marked.
  For scattered data the part of the box outside every node's radius, where
  the module refuses the calls (codes 1, 4), is shaded and left out.
- Three and four arguments (grid files): filled contours over every pair of
  axes, the other axes held at their middle knot, the knots of the pair
  marked.

The value axes (and the colour scales) span the data's values and what the
function does between the knots; beyond the knots the continuation is
dashed over a shaded band and clipped to that span, and colours beyond the
data's values show in the scale's end colours. Axes carry the column names
of the CSV table where the import kept them. Monotone kinds show the
direction of their data in the title, along the same names. Every value
is evaluated by the module (``DataSet.evaluate``) and the knots are those
of the ``teskhost check`` report (``DataSet.functions``); the package only
samples the points.
"""

import itertools

import matplotlib
import numpy as np
from matplotlib.backend_bases import FigureManagerBase
from matplotlib.figure import Figure

from . import datafiles

MARGIN = 0.1
CURVE_POINTS = 401
SURFACE_POINTS = 81
LINES = 4
SLICE_POINTS = 61
PAD = 0.05
LEVELS = 15
BEYOND = "0.93"
CONTOUR_COLOURS = matplotlib.colormaps["viridis"].with_extremes(under="black", over="red")


def figure(data, n):
    """A new matplotlib Figure of function ``n`` of the DataSet ``data``."""
    return draw(data, n, Figure())


def can_show():
    """Whether pyplot can open a window here: not with a backend that only
    writes files, which matplotlib falls back to where there is no display."""
    import matplotlib.pyplot as plt

    probe = plt.figure()
    try:
        return type(probe.canvas.manager) is not FigureManagerBase
    finally:
        plt.close(probe)


def draw(data, n, fig):
    """Draws function ``n`` of ``data`` into the matplotlib Figure ``fig``."""
    function = data.function(n)
    knots = [np.array(axis["knots"], dtype=float) for axis in function["axes"]]
    names = labels(data, n)
    draw_kind = {1: _curve, 2: _surface}.get(function["dimension"], _slices)
    fig.set_layout_engine("constrained")
    draw_kind(data, n, function, knots, names, fig)
    fig.suptitle(title(function, names))
    return fig


def labels(data, n):
    """The names of function ``n``'s arguments and value: the CSV's column
    names where the import kept them, else the axes' names and f."""
    function = data.function(n)
    names = datafiles.column_names(data.directory, n)
    if names is None or len(names) != function["dimension"] + 1:
        names = [axis["name"] for axis in function["axes"]] + ["f"]
    return names


def title(function, names=None):
    """The figure's title: number, kind, export, and the direction of
    monotone data along each argument, named by ``names`` (see ``labels``)
    or else by its axis."""
    if function["kind"] is None:
        return f"Function {function['number']}: unknown format"
    text = f"Function {function['number']}: {function['kind']} ({function['export']})"
    if function["direction"]:
        names = names or [axis["name"] for axis in function["axes"]]
        text += ", " + ", ".join(f"{d} along {name}"
                                 for name, d in zip(names, function["direction"]))
    return text


def _span(axis, margin=0.0):
    low, high = axis["min"], axis["max"]
    pad = margin * (high - low)
    return low - pad, high + pad


def _padded(*arrays):
    """The finite span of the arrays, widened a little on each side."""
    values = np.concatenate([np.ravel(a) for a in arrays])
    values = values[np.isfinite(values)]
    low, high = (values.min(), values.max()) if values.size else (0.0, 1.0)
    pad = PAD * (high - low) or PAD * max(abs(high), 1.0)
    return low - pad, high + pad


def _data_values(function):
    v = function["values"]
    return [v["min"], v["max"]] if v["count"] else []


def _continued(panel, x, values, low, high, span, label=None):
    """Draws values over x: solid over [low, high], dashed beyond, with the
    value axis set to ``span`` (so the continuation is clipped); returns the
    line's colour."""
    inside = (x >= low) & (x <= high)
    line, = panel.plot(x[inside], values[inside], label=label)
    for part in (x <= low, x >= high):
        panel.plot(x[part], values[part], "--", color=line.get_color())
    for a, b in ((x[0], low), (high, x[-1])):
        panel.axvspan(a, b, color=BEYOND, zorder=0)
    panel.set_xlim(x[0], x[-1])
    panel.set_ylim(*span)
    return line.get_color()


def _beyond_legend(panel):
    panel.plot([], [], "--", color="0.4", label="continued beyond the knots")


def _curve(data, n, function, knots, names, fig):
    axis = function["axes"][0]
    low, high = _span(axis)
    x = np.union1d(np.linspace(*_span(axis, MARGIN), CURVE_POINTS), knots[0])
    curve = data.evaluate(n, x)
    at_knots = data.evaluate(n, knots[0], mode=0).value
    inside = (x >= low) & (x <= high)
    fig.set_size_inches(7, 8)
    panels = fig.subplots(3, 1, sharex=True)
    xname, fname = names
    series = [(curve.value, fname, [at_knots] + [_data_values(function)]),
              (curve.gradient[:, 0], f"d{fname}/d{xname}", []),
              (curve.hessian[:, 0, 0], f"d²{fname}/d{xname}²", [])]
    for panel, (values, label, also) in zip(panels, series):
        _continued(panel, x, values, low, high, _padded(values[inside], *also))
        panel.set_ylabel(label)
        panel.grid(True, alpha=0.3)
    panels[0].plot(knots[0], at_knots, "o", label="knots")
    _beyond_legend(panels[0])
    panels[0].legend(fontsize="small")
    panels[2].set_xlabel(xname)


def _contours(panel, fig, x, y, values, function):
    """Filled contours whose colour scale spans the data's values."""
    low, high = _padded(_data_values(function) or values)
    levels = np.linspace(low, high, LEVELS)
    fig.colorbar(panel.contourf(x, y, values, levels=levels, cmap=CONTOUR_COLOURS,
                                extend="both"), ax=panel)


def _surface(data, n, function, knots, names, fig):
    ax, ay = function["axes"]
    scattered = function["kind"] == "scattered"
    x = np.linspace(*_span(ax), SURFACE_POINTS)
    y = np.linspace(*_span(ay), SURFACE_POINTS)
    gx, gy = np.meshgrid(x, y)
    value, outside = _sampled(data, n, function, (gx, gy))
    fig.set_size_inches(12, 5)
    left, right = fig.subplots(1, 2)
    _contours(left, fig, gx, gy, np.ma.masked_where(outside, value), function)
    if outside.any():
        left.contourf(gx, gy, outside.astype(float), levels=[0.5, 1.5], colors=["0.85"],
                      hatches=["//"])
        left.plot([], [], "s", color="0.85", label="outside every radius")
    if scattered:
        _nodes(left, knots[0], knots[1])
    else:
        _nodes(left, *np.meshgrid(knots[0], knots[1]))
    left.legend(loc="upper right", fontsize="small")
    left.set_xlabel(names[0])
    left.set_ylabel(names[1])

    if scattered:
        picks = [int(np.argmin(np.abs(knots[1] - q))) for q in
                 np.quantile([ay["min"], ay["max"]], [0.25, 0.5, 0.75])]
        lines = [(knots[1][k], knots[0][[k]]) for k in dict.fromkeys(picks)]
    else:
        rows = np.unique(np.linspace(0, len(knots[1]) - 1, min(LINES, len(knots[1])))
                         .round().astype(int))
        lines = [(knots[1][k], knots[0]) for k in rows]
    low, high = _span(ax)
    along = np.union1d(np.linspace(*_span(ax, MARGIN), SURFACE_POINTS), knots[0])
    curves = [_sampled(data, n, function, (along, np.full_like(along, at)))[0]
              for at, _ in lines]
    marks = [_sampled(data, n, function, (xs, np.full_like(xs, at)))[0] for at, xs in lines]
    inside = (along >= low) & (along <= high)
    span = _padded(_data_values(function), *[c[inside] for c in curves])
    for (at, xs), curve, mark in zip(lines, curves, marks):
        label = f"{names[1]} = {at:.6g}"
        colour = _continued(right, along, curve, low, high, span, label=label)
        right.plot(xs, mark, "o", color=colour, markersize=4)
    _beyond_legend(right)
    right.set_xlabel(names[0])
    right.set_ylabel(names[2])
    right.grid(True, alpha=0.3)
    right.legend(fontsize="small")


def _sampled(data, n, function, coords):
    """Values at coords, and where a scattered-data call was refused beyond
    every radius (NaN there); any other refusal is raised."""
    result, refused = data._evaluate(n, coords, 0)
    outside = np.zeros(result.value.shape, dtype=bool)
    for index, error in refused:
        if function["kind"] != "scattered" or error.codes != (1, 4):
            raise error
        outside[index] = True
    return result.value, outside


def _nodes(panel, x, y):
    panel.plot(np.ravel(x), np.ravel(y), "o", color="white", markeredgecolor="black",
               markersize=4, clip_on=False, zorder=3, label="nodes")


def _slices(data, n, function, knots, names, fig):
    axes = function["axes"]
    held_at = [k[len(k) // 2] for k in knots]
    pairs = list(itertools.combinations(range(len(axes)), 2))
    columns = 3
    rows = -(-len(pairs) // columns)
    fig.set_size_inches(5 * columns, 4.2 * rows)
    panels = np.atleast_1d(fig.subplots(rows, columns)).ravel()
    for panel, (i, j) in zip(panels, pairs):
        gi, gj = np.meshgrid(np.linspace(*_span(axes[i]), SLICE_POINTS),
                             np.linspace(*_span(axes[j]), SLICE_POINTS))
        coords = [np.full_like(gi, c) for c in held_at]
        coords[i], coords[j] = gi, gj
        values = data.evaluate(n, *coords, mode=0).value
        _contours(panel, fig, gi, gj, values, function)
        _nodes(panel, *np.meshgrid(knots[i], knots[j]))
        panel.set_xlabel(names[i])
        panel.set_ylabel(names[j])
        held = [f"{names[k]} = {held_at[k]:.6g}" for k in range(len(axes)) if k not in (i, j)]
        panel.set_title(", ".join(held) + " (knots)", fontsize="medium")
    for panel in panels[len(pairs):]:
        panel.set_visible(False)
