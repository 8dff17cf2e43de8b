"""python3 -m tesk: plot a function, write a data set's report page, import
CSV tables. Faults in the input end with one line on standard error and exit
status 1; usage errors exit with status 2."""

import argparse
import sys
from pathlib import Path

from . import CallError, LoadError, load


def plot_command(args):
    from . import plot

    with load(args.dir, args.module) as data:
        if args.output is None:
            import matplotlib.pyplot as plt

            if not plot.can_show():
                raise ValueError(f"no window can open here (matplotlib's backend is "
                                 f"{plt.get_backend()}): give -o FILE.png to write the figure")
            plot.draw(data, args.n, plt.figure())
            plt.show()
        else:
            plot.figure(data, args.n).savefig(args.output)


def report_command(args):
    from . import report

    with load(args.dir, args.module) as data:
        page = report.page(data)
    Path(args.output).write_text(page, encoding="utf-8")


def import_command(args):
    from . import csvimport

    tables = []
    for table in args.tables:
        kind, equals, path = table.partition("=")
        if not equals:
            raise csvimport.CsvError(f"'{table}' is not KIND=FILE.csv")
        tables.append((kind, path))
    read = csvimport.read_tables(tables)
    for n, table in enumerate(read, start=1):
        print(table.describe(n))
        for warning in table.warnings:
            print(f"tesk: warning: {warning}", file=sys.stderr)
    for warning in csvimport.write_and_load(args.output, read, args.module, args.force):
        where = ":".join(str(w) for w in (warning["file"], warning["line"]) if w is not None)
        print(f"tesk: warning: {where + ': ' if where else ''}{warning['text']}", file=sys.stderr)


def parser():
    top = argparse.ArgumentParser(
        prog="python3 -m tesk", description=" ".join(__doc__.split()),
        epilog="python3 -m tesk COMMAND --help says more about each command.")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")
    module = argparse.ArgumentParser(add_help=False)
    module.add_argument("--module", metavar="PATH",
                        help="the module file (default: $TESK_MODULE, else the build tree)")

    plot = commands.add_parser(
        "plot", parents=[module], help="plot one function",
        description="Plots function N of the data directory DIR: a curve with its "
        "derivatives, filled contours with the value along lines, or slices through the "
        "grid centre, by the number of arguments.")
    plot.add_argument("dir", metavar="DIR", help="the data directory")
    plot.add_argument("n", metavar="N", type=int, help="the function number")
    plot.add_argument("-o", "--output", metavar="FILE",
                      help="write the figure to FILE (.png or .svg); default: show it")
    plot.set_defaults(run=plot_command)

    report = commands.add_parser(
        "report", parents=[module], help="write the report page of a data set",
        description="Writes one self-contained HTML page for the data directory DIR: the "
        "summary table, the warnings and each function's figure with its data ranges.")
    report.add_argument("dir", metavar="DIR", help="the data directory")
    report.add_argument("-o", "--output", metavar="FILE", required=True,
                        help="the HTML file to write")
    report.set_defaults(run=report_command)

    imp = commands.add_parser(
        "import", parents=[module], help="write a data directory from CSV tables",
        description="Writes the data directory DIR from CSV tables in long format (one row "
        "per point; a header row naming the columns x, y, ... and f is optional, without "
        "one the arguments come first and the value last; commas, or semicolons with decimal "
        "commas) and loads it. Each table is given as KIND=FILE.csv, a regular UTF-8 file of at "
        "most 64 MiB, and becomes the next function number, from 1; one line per table says which column became which "
        "argument. KIND is "
        "spline (PCSX), gridded (PCSXYG), scattered (PCSXYS), monotone (PCHX, or PCHXYG "
        "for two arguments) or grid (a grid file of 2 to 4 arguments, PCSYZG, PCSXYZG or "
        "PCSWXYZG).")
    imp.add_argument("-o", "--output", metavar="DIR", required=True,
                     help="the data directory to write (created if missing)")
    imp.add_argument("--force", action="store_true",
                     help="replace the data set in DIR; the files an earlier import wrote are "
                     "removed, others are left alone")
    imp.add_argument("tables", metavar="KIND=FILE.csv", nargs="+", help="a table and its kind")
    imp.set_defaults(run=import_command)
    return top


def main(argv=None):
    args = parser().parse_args(argv)
    try:
        args.run(args)
    except LoadError as e:
        sys.exit(f"tesk: {getattr(args, 'dir', None) or args.output}: {e}")
    except (CallError, ValueError, OSError) as e:
        sys.exit(f"tesk: {e}")


if __name__ == "__main__":
    main()
