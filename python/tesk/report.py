"""One self-contained HTML page per data set: the summary table and the
warnings of the load, then each function's figure (an inline PNG) with its
data ranges.

A function whose figure cannot be drawn (the module refuses a call while
it is sampled, as for a grid axis of one knot, or the load found its data
of an unknown format) gets the library's message in place of its figure,
so that one such function does not hide the others. Where the import kept
the CSV's column names, the ranges name them.
"""

import base64
import html
import io

from . import CallError, datafiles, plot

STYLE = """
body { font-family: sans-serif; margin: 2em; max-width: 80em; }
table { border-collapse: collapse; margin: 0.5em 0 1em; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; }
th { background: #eee; }
img { max-width: 100%; }
.stop { color: #a00; font-family: monospace; }
"""


def number(v):
    """A number as its shortest exact decimal; None as a dash."""
    return "–" if v is None else repr(v)


def cell(text):
    return f"<td>{html.escape(str(text))}</td>"


def table(head, rows):
    lines = ["<table>", "<tr>" + "".join(f"<th>{html.escape(h)}</th>" for h in head) + "</tr>"]
    lines += ["<tr>" + "".join(cell(v) for v in row) + "</tr>" for row in rows]
    return "\n".join(lines + ["</table>"])


def summary_row(f):
    arguments = ", ".join(f"{a['name']}: {a['count']}" for a in f["axes"])
    outside = f["outside_fraction"]
    return [f["number"], f["kind"] or "unknown format", f["export"] or "–", arguments,
            f["values"]["count"],
            ", ".join(f["direction"] or []) or "–", f["grid_file"] or "–",
            number(f["nodes"]), "–" if outside is None else f"{100 * outside:.1f} %"]


def ranges(f, columns):
    names = [a["name"] for a in f["axes"]] + ["f"]
    if columns is not None and len(columns) == len(names):
        names = [f"{column} ({name})" for column, name in zip(columns, names)]
    else:
        names[-1] = "f (values)"
    v = f["values"]
    rows = [[name, a["count"], number(a["min"]), number(a["max"])]
            for name, a in zip(names, f["axes"] + [v])]
    return table(["Data", "Count", "Smallest", "Largest"], rows)


def counted(count, what):
    return f"{count} {what}{'' if count == 1 else 's'}"


def summary(data):
    """The page's first sentence: what was loaded and how the load went."""
    loaded = f"The data set has {counted(len(data.functions), 'function')}"
    if not data.warnings:
        return f"{loaded} and loads without warnings."
    return f"{loaded}; it loads, with {counted(len(data.warnings), 'warning')} (below)."


def png(fig):
    buffer = io.BytesIO()
    fig.savefig(buffer, format="png", dpi=80)
    return base64.b64encode(buffer.getvalue()).decode("ascii")


def page(data):
    """The report page of the DataSet ``data`` as one HTML text."""
    name = html.escape(str(data.directory))
    parts = ["<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">",
             f"<title>Tesk data set {name}</title>\n<style>{STYLE}</style>\n</head>\n<body>",
             f"<h1>Tesk data set {name}</h1>",
             f"<p>{summary(data)}</p>",
             "<h2>Functions</h2>",
             table(["Number", "Kind", "Export", "Knots per argument", "Values", "Direction",
                    "Grid file", "Nodes", "Outside every radius"],
                   [summary_row(f) for f in data.functions.values()]),
             "<h2>Warnings</h2>"]
    if data.warnings:
        rows = [[w["file"] or "–", number(w["line"]), w["text"]] for w in data.warnings]
        parts.append(table(["File", "Line", "Warning"], rows))
    else:
        parts.append("<p>None.</p>")
    for n, f in data.functions.items():
        heading = html.escape(plot.title(f, plot.labels(data, n)))
        parts.append(f"<h2 id=\"function{n}\">{heading}</h2>")
        parts.append(ranges(f, datafiles.column_names(data.directory, n)))
        try:
            image = png(plot.figure(data, n))
            parts.append(f"<img alt=\"Function {n}\" src=\"data:image/png;base64,{image}\">")
        except (CallError, ValueError) as e:
            parts.append(f"<p class=\"stop\">No figure: {html.escape(str(e))}</p>")
    parts.append("</body>\n</html>\n")
    return "\n".join(parts)
