"""One figure per Tesk function, chosen by the number of its arguments.

- One argument (spline, monotone): the curve over the knot range plus a
  margin of a tenth of it on each side, the knots marked, and panels for the
  first and second derivative.
- Two arguments (gridded spline, scattered, monotone bicubic, grid file):
  filled contours over the box of the nodes with the nodes marked, and the
  value along three lines across x (at a quarter, half and three quarters
  of the y range). For scattered data the part of the box outside every
  node's radius, where the module refuses the calls (codes 1, 4), is shaded
  and left out.
- Three and four arguments (grid files): filled contours over every pair of
  axes, the other axes held at the centre of their range, the knots of the
  pair marked.

Monotone kinds show the direction of their data in the title. Every value
is evaluated by the module (``DataSet.evaluate``) and the knots are those of
the ``teskhost check`` report (``DataSet.functions``); the package only
samples the points.
"""

import itertools

import numpy as np
from matplotlib.figure import Figure

MARGIN = 0.1
CURVE_POINTS = 401
SURFACE_POINTS = 81
LINE_ROWS = [round(f * (SURFACE_POINTS - 1)) for f in (0.25, 0.5, 0.75)]
SLICE_POINTS = 61


def figure(data, n):
    """A new matplotlib Figure of function ``n`` of the DataSet ``data``."""
    return draw(data, n, Figure())


def draw(data, n, fig):
    """Draws function ``n`` of ``data`` into the matplotlib Figure ``fig``."""
    function = data.function(n)
    knots = [np.array(axis["knots"], dtype=float) for axis in function["axes"]]
    draw_kind = {1: _curve, 2: _surface}.get(function["dimension"], _slices)
    fig.set_layout_engine("constrained")
    draw_kind(data, n, function, knots, fig)
    fig.suptitle(title(function))
    return fig


def title(function):
    """The figure's title: number, kind, export, and the direction of
    monotone data."""
    text = f"Function {function['number']}: {function['kind']} ({function['export']})"
    if function["direction"]:
        names = [axis["name"] for axis in function["axes"]]
        text += ", " + ", ".join(f"{d} along {name}"
                                 for name, d in zip(names, function["direction"]))
    return text


def _span(axis, margin=0.0):
    low, high = axis["min"], axis["max"]
    pad = margin * (high - low)
    return low - pad, high + pad


def _curve(data, n, function, knots, fig):
    axis = function["axes"][0]
    x = np.linspace(*_span(axis, MARGIN), CURVE_POINTS)
    curve = data.evaluate(n, x)
    at_knots = data.evaluate(n, knots[0], mode=0).value
    fig.set_size_inches(7, 8)
    panels = fig.subplots(3, 1, sharex=True)
    panels[0].plot(x, curve.value)
    panels[0].plot(knots[0], at_knots, "o", label="knots")
    panels[0].legend()
    panels[1].plot(x, curve.gradient[:, 0])
    panels[2].plot(x, curve.hessian[:, 0, 0])
    for panel, label in zip(panels, ["f", "df/dx", "d²f/dx²"]):
        panel.set_ylabel(label)
        panel.grid(True, alpha=0.3)
        for end in _span(axis):
            panel.axvline(end, color="0.7", linewidth=0.8)
    panels[2].set_xlabel(axis["name"])


def _surface(data, n, function, knots, fig):
    ax, ay = function["axes"]
    x = np.linspace(*_span(ax), SURFACE_POINTS)
    y = np.linspace(*_span(ay), SURFACE_POINTS)
    gx, gy = np.meshgrid(x, y)
    surface, refused = data._evaluate(n, (gx, gy), 0)
    value = surface.value
    outside = np.zeros(gx.shape, dtype=bool)
    for index, error in refused:
        if function["kind"] != "scattered" or error.codes != (1, 4):
            raise error
        outside[index] = True
    fig.set_size_inches(12, 5)
    left, right = fig.subplots(1, 2)
    fig.colorbar(left.contourf(gx, gy, np.ma.masked_where(outside, value), levels=14), ax=left)
    if outside.any():
        left.contourf(gx, gy, outside.astype(float), levels=[0.5, 1.5], colors=["0.85"],
                      hatches=["//"])
        left.plot([], [], "s", color="0.85", label="outside every radius")
    if function["kind"] == "scattered":
        _nodes(left, knots[0], knots[1])
    else:
        _nodes(left, *np.meshgrid(knots[0], knots[1]))
    left.legend(loc="upper right", fontsize="small")
    left.set_xlabel(ax["name"])
    left.set_ylabel(ay["name"])
    for row in LINE_ROWS:
        right.plot(x, value[row], label=f"{ay['name']} = {y[row]:.4g}")
    right.set_xlabel(ax["name"])
    right.set_ylabel("f")
    right.grid(True, alpha=0.3)
    right.legend(fontsize="small")


def _nodes(panel, x, y):
    panel.plot(np.ravel(x), np.ravel(y), "o", color="white", markeredgecolor="black",
               markersize=4, clip_on=False, zorder=3, label="nodes")


def _slices(data, n, function, knots, fig):
    axes = function["axes"]
    centre = [(axis["min"] + axis["max"]) / 2 for axis in axes]
    pairs = list(itertools.combinations(range(len(axes)), 2))
    columns = 3
    rows = -(-len(pairs) // columns)
    fig.set_size_inches(5 * columns, 4.2 * rows)
    panels = np.atleast_1d(fig.subplots(rows, columns)).ravel()
    for panel, (i, j) in zip(panels, pairs):
        gi, gj = np.meshgrid(np.linspace(*_span(axes[i]), SLICE_POINTS),
                             np.linspace(*_span(axes[j]), SLICE_POINTS))
        coords = [np.full_like(gi, c) for c in centre]
        coords[i], coords[j] = gi, gj
        values = data.evaluate(n, *coords, mode=0).value
        fig.colorbar(panel.contourf(gi, gj, values, levels=14), ax=panel)
        _nodes(panel, *np.meshgrid(knots[i], knots[j]))
        panel.set_xlabel(axes[i]["name"])
        panel.set_ylabel(axes[j]["name"])
        held = [f"{axes[k]['name']} = {centre[k]:.4g}" for k in range(len(axes)) if k not in (i, j)]
        panel.set_title(", ".join(held), fontsize="medium")
    for panel in panels[len(pairs):]:
        panel.set_visible(False)
