"""Tesk interpolation functions from Python.

``tesk.load(data_dir)`` loads a Tesk data directory (``$teskfun.par``, its data
file and grid files) into the built module and gives a ``DataSet``: its
``functions`` describe every loaded function and ``evaluate`` evaluates one of
them over numpy arrays::

    import tesk
    with tesk.load("examples") as data:
        value, gradient, hessian = data.evaluate(1, [2.5, 3.0])

Every number comes from the module; the package only moves the doubles, bit
for bit, between numpy arrays and the module's exports.

Where the module and the tools are found
    The module (``libteskdclib-nf.so``, on Windows ``teskdclib-nf.dll``): the
    ``module`` argument, else the environment variable ``TESK_MODULE``, else
    ``build/src/`` of the source tree this package sits in, else beside the
    tools as ``cmake --install`` lays them out (``../lib``). The tools
    ``teskhost`` and ``teskgrid``: the directory named by ``TESK_TOOLS``, else
    ``build/tools/`` of that source tree, else the ``PATH``.

How a data set is loaded
    ``load`` first runs ``teskhost check`` on the directory in a child
    process. Its report gives ``functions`` and ``warnings``; a load that stops
    raises ``LoadError`` with the library's line, and the Python process is
    not touched. Then the data set starts a worker process of its own (a
    Python process that loads the module with ctypes, runs the coldstart in
    the data directory and evaluates through the exports, one call per point).

One registry per process
    The library keeps one registry of loaded functions per process. Since
    every data set has its own worker process, any number of data sets can be
    open in one program, each with its own registry, and the current
    directory of the Python process never changes.

A ``DataSet`` is not safe to use from several threads at once; close it
(``close()`` or a ``with`` block) to end its worker.
"""

import collections
import json
import os
import shutil
import struct
import subprocess
import sys
import weakref
from pathlib import Path

import numpy as np

from . import _worker

__version__ = Path(__file__).with_name("VERSION").read_text(encoding="ascii").strip()

__all__ = ["load", "DataSet", "Evaluation", "LoadError", "CallError", "module_path",
           "tool_path"]

_SOURCE_TREE = Path(__file__).resolve().parent.parent.parent
_MODULE_FILE = "teskdclib-nf.dll" if os.name == "nt" else "libteskdclib-nf.so"


class LoadError(Exception):
    """The data set cannot be loaded: the coldstart stopped with ``line``."""

    def __init__(self, line):
        super().__init__(line)
        self.line = line


class CallError(Exception):
    """The module refused a call through its error callback.

    ``message`` is the library's message, ``codes`` the two callback codes
    ((1, 1) for a malformed call, (1, 4) for an argument beyond 1e12) and
    ``point`` the data arguments of the refused call.
    """

    def __init__(self, message, codes, point):
        super().__init__(message)
        self.message, self.codes, self.point = message, codes, point


Evaluation = collections.namedtuple("Evaluation", "value gradient hessian")
Evaluation.__doc__ = """What ``DataSet.evaluate`` returns: for coordinates of shape S, the
value (shape S), the gradient (S + (d,), None for mode 0) and the Hessian
(S + (d, d), None below mode 2)."""


def module_path(module=None):
    """The module file: ``module``, else $TESK_MODULE, else the build tree,
    else where the installed layout puts it beside ``teskhost`` (``../lib``;
    on Windows the same directory)."""
    path = module or os.environ.get("TESK_MODULE")
    if path is None:
        path = _SOURCE_TREE / "build" / "src" / _MODULE_FILE
        if not path.is_file():
            tools = tool_path("teskhost").parent
            path = tools / _MODULE_FILE if os.name == "nt" else tools.parent / "lib" / _MODULE_FILE
    path = Path(path)
    if not path.is_file():
        raise FileNotFoundError(f"no module {path}: give its path or set TESK_MODULE")
    return path.resolve()


def tool_path(name):
    """A tool (``teskhost``, ``teskgrid``): in $TESK_TOOLS, else the build tree,
    else on the PATH."""
    exe = name + (".exe" if os.name == "nt" else "")
    directory = os.environ.get("TESK_TOOLS")
    candidate = Path(directory or _SOURCE_TREE / "build" / "tools") / exe
    if candidate.is_file():
        return candidate
    found = None if directory else shutil.which(name)
    if found is None:
        raise FileNotFoundError(f"no {exe} in {candidate.parent}: set TESK_TOOLS")
    return Path(found)


def run_tool(name, *args):
    """Runs a tool and returns (exit status, standard output, standard error)."""
    done = subprocess.run([str(tool_path(name)), *map(str, args)], capture_output=True,
                          text=True)
    return done.returncode, done.stdout, done.stderr


def load(data_dir, module=None):
    """Loads the data directory ``data_dir`` and returns its ``DataSet``.

    Raises ``LoadError`` with the library's line when the coldstart stops.
    """
    directory = Path(data_dir).resolve()
    if not directory.is_dir():
        raise FileNotFoundError(f"no data directory {data_dir}")
    path = module_path(module)
    status, out, err = run_tool("teskhost", "--module", path, "check", "--dir", directory,
                                "--json")
    if status not in (0, 1, 3) or not out.strip():
        raise LoadError(err.strip() or f"teskhost check ended with status {status}")
    report = json.loads(out)
    if report["status"] == "stopped":
        raise LoadError(report["stop"])
    return DataSet(directory, path, report)


class DataSet:
    """One loaded data directory (see ``tesk.load``).

    ``directory``: the data directory; ``status``: "clean" or "warnings";
    ``functions``: function number -> description, as ``teskhost check``
    reports it (kind, export, dimension, axes with their knots, values,
    direction, grid_file, nodes, outside_fraction); ``warnings``: the load's
    warnings (file, line, text).
    """

    def __init__(self, directory, module, report):
        self.directory = directory
        self.module = module
        self.status = report["status"]
        self.functions = {f["number"]: f for f in report["functions"]}
        self.warnings = report["warnings"]
        process = subprocess.Popen(
            [sys.executable, "-I", "-S", _worker.__file__, str(module)], cwd=directory,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._worker = process
        self._finalizer = weakref.finalize(self, _end_worker, process)
        tag, line = self._next_record()
        if tag != _worker.READY:
            self.close()
            raise LoadError(line)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Ends the worker process; the data set cannot evaluate afterwards."""
        if self._worker is not None:
            self._finalizer()
            self._worker = None

    def evaluate(self, n, *coords, mode=2):
        """Evaluates function ``n`` at the points given by ``coords``.

        ``coords`` holds one array (or number) per argument, in argument order;
        they are broadcast against each other. ``mode`` is the EvalMode: 0 the
        value, 1 with the gradient, 2 with the Hessian. Returns an
        ``Evaluation``. Raises ``CallError`` for the first point whose call the
        module refuses.
        """
        result, refused = self._evaluate(n, coords, mode)
        if refused:
            raise refused[0][1]
        return result

    def _function(self, n):
        if n not in self.functions:
            raise ValueError(f"{self.directory} has no function {n}")
        return self.functions[n]

    def _evaluate(self, n, coords, mode):
        """The ``Evaluation`` (with NaN at the refused points) and the refused
        calls, (index into the broadcast shape, CallError) each."""
        export = self._function(n)["export"]
        if export is None:
            raise ValueError(f"function {n} cannot be evaluated: the load wrote \"Oops, unknown "
                             f"format detected for iFun = {n}.\" and every call of it is refused")
        arrays = np.broadcast_arrays(*[np.asarray(c, dtype=np.float64) for c in coords])
        shape = arrays[0].shape if arrays else ()
        d = len(coords)
        nargs = d + 1
        points = np.empty(shape + (nargs,))
        for k, a in enumerate(arrays):
            points[..., k] = a
        points[..., d] = n
        records, refused = self._run(export, mode, points.reshape(-1, nargs))
        value = records[:, 0].reshape(shape)
        gradient = records[:, 1:1 + d].reshape(shape + (d,)) if mode >= 1 else None
        hessian = (records[:, 1 + nargs:].reshape(-1, nargs, nargs)[:, :d, :d]
                   .reshape(shape + (d, d)) if mode >= 2 else None)
        refused = [(np.unravel_index(k, shape), e) for k, e in refused]
        return Evaluation(value, gradient, hessian), refused

    def _next_record(self):
        """The next record tag, skipping the module's own lines; at the end
        of the worker's output (None, the last line it wrote)."""
        out = self._worker.stdout
        line = ""
        while True:
            tag = out.read(1)
            if not tag:
                return None, line
            if tag >= b" ":
                line = (tag + out.readline()).decode("latin-1").strip()
            else:
                return tag, line

    def _run(self, export, mode, points):
        """The records (f, g, h) of ``points``, NaN where a call was refused,
        and the refused calls, (index, CallError) each."""
        if self._worker is None:
            raise ValueError(f"the data set {self.directory} is closed")
        count, nargs = points.shape
        record = struct.Struct(f"={1 + nargs + nargs * nargs}d")
        records = np.full((count, record.size // 8), np.nan)
        refused = []
        request = _worker.REQUEST.pack(export.lower().encode(), mode, nargs, count)
        self._worker.stdin.write(request + points.tobytes())
        self._worker.stdin.flush()
        out = self._worker.stdout
        for k in range(count):
            tag, line = self._next_record()
            if tag == _worker.RESULT:
                records[k] = record.unpack(out.read(record.size))
            elif tag == _worker.REFUSED:
                _, calls = struct.unpack("=ii", out.read(8))
                message, codes = "", ()
                for _ in range(calls):
                    *codes, length = struct.unpack("=iiB", out.read(9))
                    message = out.read(length).decode("latin-1")
                refused.append((k, CallError(message, tuple(codes), tuple(points[k, :-1]))))
            else:
                raise RuntimeError(f"the worker of {self.directory} ended: {line}")
        self._next_record()  # END
        return records, refused


def _end_worker(process):
    process.stdin.close()
    process.wait()
    process.stdout.close()
