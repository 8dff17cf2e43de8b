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
    ``build/src/`` of the source tree this package sits in, else the install
    it sits in (``P/lib/python/tesk`` finds ``P/lib``, on Windows ``P/bin``),
    else where ``teskhost`` in ``TESK_TOOLS`` or on the ``PATH`` finds it
    (beside it, ``../lib``, ``../src``). The tools
    ``teskhost`` and ``teskgrid``: in the directory named by ``TESK_TOOLS``,
    else beside the module (``../tools`` of a build tree, ``../bin`` of an
    install), else on the ``PATH``. A tool or module that is not found raises
    ``FileNotFoundError`` naming every place looked at.

How a data set is loaded
    ``load`` first runs ``teskhost check`` on the directory in a child
    process. Its report gives ``functions`` and ``warnings``; a load that stops
    raises ``LoadError`` with the library's line, and the Python process is
    not touched. Then the data set starts its worker, ``teskhost serve``: it
    loads the module as a host does, runs the coldstart in the data directory
    and evaluates each ``evaluate`` call's points in batches through the
    exports, the doubles passing as raw bytes both ways.

One registry per process
    The library keeps one registry of loaded functions per process. Since
    every data set has its own worker process, any number of data sets can be
    open in one program, each with its own registry, and the current
    directory of the Python process never changes.

Threads
    Any number of threads may share a ``DataSet``: its calls take turns at
    the worker, so each gets the bits it gets alone. When the worker ends
    (killed, or its machine out of memory) every call, waiting or later,
    raises one ``WorkerError`` naming the data set. Close a data set
    (``close()`` or a ``with`` block) to end its worker.
"""

import json
import os
import shutil
import struct
import subprocess
import threading
import weakref
from collections import namedtuple
from pathlib import Path

import numpy as np

__all__ = ["load", "DataSet", "Evaluation", "LoadError", "CallError", "WorkerError",
           "module_path", "tool_path"]

__version__ = Path(__file__).with_name("VERSION").read_text(encoding="ascii").strip()

# The source tree this package sits in, or the P/lib of an install.
_ROOT = Path(__file__).resolve().parents[2]
_MODULE_FILE = "teskdclib-nf.dll" if os.name == "nt" else "libteskdclib-nf.so"


class LoadError(Exception):
    """The data set cannot be loaded: the coldstart stopped with ``line``."""

    def __init__(self, line):
        super().__init__(line)
        self.line = line


class CallError(Exception):
    """The module refused the call of a point through its error callback.

    Attributes
    ----------
    message : str
        The library's message ("PCSX: |x| > 1e12", ...). ``str(error)`` adds
        which coordinate was NaN when a NaN made the library refuse.
    codes : tuple of int
        The callback's two codes: (1, 1) for a malformed call, (1, 4) for an
        argument beyond 1e12 or a point the function does not reach.
    point : tuple of float
        The refused point's coordinates.
    index : tuple of int
        Where the first refused point lies in the broadcast shape of the
        coordinates: ``value[index]`` is its (NaN) value.
    """

    def __init__(self, message, codes, point, index, note=""):
        super().__init__(message + note)
        self.message, self.codes, self.point, self.index = message, codes, point, index


class WorkerError(ChildProcessError):
    """The worker process of a data set ended; the data set cannot evaluate."""


Evaluation = namedtuple("Evaluation", "value gradient hessian")
Evaluation.__doc__ = """What ``DataSet.evaluate`` returns: for coordinates of shape S, the
value (shape S), the gradient (S + (d,), None for mode 0) and the Hessian
(S + (d, d), None below mode 2)."""


def _tool_file(name):
    return name + (".exe" if os.name == "nt" else "")


def _find_tool(name, module):
    """The tool's path, or None; and every place looked at, for the error."""
    exe = _tool_file(name)
    places = []
    directory = os.environ.get("TESK_TOOLS")
    if directory:
        places.append(Path(directory))
    if module is not None:
        places += [module.parent.parent / "tools", module.parent.parent / "bin"]
    for place in places:
        if (place / exe).is_file():
            return place / exe, places
    found = shutil.which(exe)
    return (Path(found) if found else None), places


def module_path(module=None):
    """The module file.

    Parameters
    ----------
    module : path-like, optional
        The module file; default: $TESK_MODULE, else the build tree, else the
        install this package sits in, else where ``teskhost`` (in $TESK_TOOLS
        or on the PATH) looks for it: beside it, ``../lib``, ``../src``.

    Returns
    -------
    pathlib.Path
        The module's absolute path.

    Raises
    ------
    FileNotFoundError
        When there is no module file, naming every place looked at.
    """
    given = module or os.environ.get("TESK_MODULE")
    if given:
        path = Path(given)
        if not path.is_file():
            raise FileNotFoundError(f"no module {path}")
        return path.resolve()
    installed = _ROOT.parent / "bin" if os.name == "nt" else _ROOT
    candidates = [_ROOT / "build" / "src" / _MODULE_FILE, installed / _MODULE_FILE]
    teskhost, _ = _find_tool("teskhost", None)
    if teskhost is not None:
        # Where teskhost itself looks: beside it, ../lib of an install, ../src of a build tree.
        tools = teskhost.parent
        candidates += [place / _MODULE_FILE
                       for place in (tools, tools.parent / "lib", tools.parent / "src")]
    for path in candidates:
        if path.is_file():
            return path.resolve()
    raise FileNotFoundError(f"no {_MODULE_FILE}: looked at {', '.join(map(str, candidates))}; "
                            "give its path or set TESK_MODULE")


def tool_path(name, module=None):
    """A tool, ``teskhost`` or ``teskgrid``.

    Parameters
    ----------
    name : str
        The tool's name, without ".exe".
    module : path-like, optional
        The module whose tools are meant; default: ``module_path()``, if there
        is one.

    Returns
    -------
    pathlib.Path
        The tool: in $TESK_TOOLS, else beside the module (``../tools`` of a
        build tree, ``../bin`` of an install), else on the PATH.

    Raises
    ------
    FileNotFoundError
        When none of these holds it, naming every place looked at.
    """
    if module is None:
        try:
            module = module_path()
        except FileNotFoundError:
            pass
    found, places = _find_tool(name, None if module is None else Path(module).resolve())
    if found is None:
        looked = [str(p) for p in places] + ["the PATH"]
        raise FileNotFoundError(f"no {_tool_file(name)} in {', '.join(looked)}: set TESK_TOOLS "
                                "to the directory that holds it")
    return found


def run_tool(name, *args):
    """Runs a tool (see ``tool_path``) and waits for it.

    Parameters
    ----------
    name : str
        ``teskhost`` or ``teskgrid``.
    *args
        Its arguments, each passed as ``str(arg)``.

    Returns
    -------
    tuple
        (exit status, standard output, standard error), the texts decoded.

    Raises
    ------
    FileNotFoundError
        When the tool is not found.
    """
    done = subprocess.run([str(tool_path(name)), *map(str, args)], capture_output=True,
                          text=True)
    return done.returncode, done.stdout, done.stderr


def load(data_dir, module=None):
    """Loads a data directory.

    Parameters
    ----------
    data_dir : path-like
        The data directory: ``$teskfun.par``, the data file and grid files.
    module : path-like, optional
        The module file (see ``module_path``).

    Returns
    -------
    DataSet
        The loaded data set, its worker started.

    Raises
    ------
    LoadError
        With the library's line, when the coldstart stops.
    FileNotFoundError
        When the directory, the module or ``teskhost`` is missing.
    """
    directory = Path(data_dir).resolve()
    if not directory.is_dir():
        raise FileNotFoundError(f"no data directory {data_dir}")
    path = module_path(module)
    teskhost = tool_path("teskhost", path)
    done = subprocess.run([str(teskhost), "--module", str(path), "check", "--dir",
                           str(directory), "--json"], capture_output=True, text=True)
    if done.returncode not in (0, 1, 3) or not done.stdout.strip():
        raise LoadError(done.stderr.strip() or f"teskhost check ended with status "
                        f"{done.returncode}")
    report = json.loads(done.stdout)
    if report["status"] == "stopped":
        raise LoadError(report["stop"])
    return DataSet(directory, path, report, teskhost)


# The worker's protocol (tools/teskhost_serve.cpp), little-endian.
_READY = b"TESKSRV1"
_REQUEST = struct.Struct("<16sqiii")  # export, points, function number, mode, coordinates
_REPLY = struct.Struct("<qqi")  # nanoseconds in the exports, refused points, texts
_REFUSED = np.dtype([("point", "<i8"), ("rc", "<i4"), ("callbacks", "<i4"), ("code1", "<i4"),
                     ("code2", "<i4"), ("text", "<i4")])
# Points per request. The reply of one (up to 460 KB below four arguments)
# fits into a widened pipe, so that the worker computes the next batch while
# this process reads the last: 8192 with 1 MiB pipes took 47 ms and 108 ms
# for 10^6 points of PCSX and PCHXYG in mode 2 where 65536 with the default
# pipes took 63 ms and 145 ms (the module's time: 34 ms and 78 ms).
_BATCH = 8192


def _widen(pipe):
    """Lets a pipe hold 1 MiB where the system allows it (Linux)."""
    try:
        import fcntl
        fcntl.fcntl(pipe.fileno(), getattr(fcntl, "F_SETPIPE_SZ", 1031), 1 << 20)
    except (ImportError, OSError):
        pass


class _Worker:
    """``teskhost serve`` in the data directory: its pipes, and its standard
    error's last line, which a reader thread keeps so that the pipe never fills."""

    def __init__(self, teskhost, module, directory):
        self.process = subprocess.Popen(
            [str(teskhost), "--module", str(module), "serve", "--dir", str(directory)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
        for pipe in (self.process.stdin, self.process.stdout):
            _widen(pipe)
        self.last_line = ""
        self.reader = threading.Thread(target=self._read_errors, daemon=True)
        self.reader.start()

    def _read_errors(self):
        for line in self.process.stderr:
            if line.strip():
                self.last_line = line.decode("latin-1").strip()

    def write(self, data):
        view = memoryview(data).cast("B")
        while view:
            view = view[self.process.stdin.write(view):]

    def read_into(self, array):
        view = memoryview(array).cast("B")
        while view:
            got = self.process.stdout.readinto(view)
            if not got:
                raise EOFError("the worker's output ended")
            view = view[got:]

    def read(self, size):
        data = bytearray(size)
        self.read_into(data)
        return bytes(data)

    def end(self):
        """Ends the worker: at the end of its input it stops by itself; one
        that does not within seconds is killed. The last line it wrote."""
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()
        return self.last_line


class _Sender(threading.Thread):
    """Runs send in a thread of its own; join() raises what it raised."""

    def __init__(self, send):
        super().__init__(daemon=True)
        self.send, self.error = send, None
        self.start()

    def run(self):
        try:
            self.send()
        except OSError as e:
            self.error = e

    def join(self, quietly=False):
        super().join()
        if self.error is not None and not quietly:
            raise self.error


class _Batch:
    """One call's results, its refused points (records of _REFUSED, their
    callback texts) and the time the module took."""

    def __init__(self, function, columns, shape, evaluation, records, texts, seconds):
        self.function, self.columns, self.shape = function, columns, shape
        self.evaluation, self.records, self.texts, self.seconds = (evaluation, records, texts,
                                                                   seconds)

    def error(self, k):
        """The CallError of refused point k (in the order of the points)."""
        record = self.records[k]
        p = int(record["point"])
        point = tuple(float(c[p]) for c in self.columns)
        index = tuple(int(i) for i in np.unravel_index(p, self.shape))
        export = self.function["export"]
        if record["callbacks"] == 0:
            return CallError(f"{export} returned {int(record['rc'])} without a callback", (),
                             point, index)
        codes = (int(record["code1"]), int(record["code2"]))
        message = self.texts[record["text"]] if record["text"] >= 0 else ""
        note = ""
        if codes == (1, 4):
            # The library checks the arguments in order: the first beyond 1e12 is the one refused.
            first = next((k for k, v in enumerate(point) if not abs(v) <= 1e12), None)
            if first is not None and np.isnan(point[first]):
                note = f" ({self.function['axes'][first]['name']} is NaN)"
        return CallError(message, codes, point, index, note)

    def codes(self):
        """The callback codes of every point, shape S + (2,): (0, 0) where
        the point was evaluated."""
        codes = np.zeros((int(np.prod(self.shape, dtype=np.int64)), 2), dtype=np.int32)
        codes[self.records["point"], 0] = self.records["code1"]
        codes[self.records["point"], 1] = self.records["code2"]
        return codes.reshape(self.shape + (2,))


class DataSet:
    """One loaded data directory (see ``tesk.load``).

    Attributes
    ----------
    directory : pathlib.Path
        The data directory.
    module : pathlib.Path
        The module file its worker loaded.
    status : str
        "clean" or "warnings".
    functions : dict
        Function number -> its facts, as ``function(n)`` gives them.
    warnings : list of dict
        The load's warnings: file, line, text.
    """

    def __init__(self, directory, module, report, teskhost):
        self.directory = directory
        self.module = module
        self.status = report["status"]
        self.functions = {f["number"]: f for f in report["functions"]}
        self.warnings = report["warnings"]
        self._lock = threading.Lock()
        self._failure = None  # the WorkerError's text, once the worker has ended
        self._worker = _Worker(teskhost, module, directory)
        self._finalizer = weakref.finalize(self, self._worker.end)
        try:
            ready = self._worker.read(len(_READY))
        except (OSError, EOFError):
            ready = None
        if ready != _READY:
            line = self._worker.end()
            self._finalizer.detach()
            raise LoadError(line or f"teskhost serve ended with status "
                            f"{self._worker.process.returncode}")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Ends the worker; the data set cannot evaluate afterwards.

        Always returns: a call still running in another thread ends with
        ``WorkerError``.
        """
        closed = f"the data set {self.directory} is closed"
        if not self._lock.acquire(blocking=False):
            self._failure = self._failure or closed
            self._worker.process.kill()
            self._lock.acquire()
        try:
            self._failure = self._failure or closed
            self._finalizer()
        finally:
            self._lock.release()

    def function(self, n):
        """The facts of function ``n``.

        Parameters
        ----------
        n : int
            The function number.

        Returns
        -------
        dict
            As ``teskhost check`` reports them: number, kind, export,
            dimension, axes (name, count, min, max, knots each), values
            (count, min, max), direction (monotone kinds), grid_file, nodes,
            outside_fraction (scattered data).

        Raises
        ------
        ValueError
            When the data set has no function ``n``.
        """
        if n not in self.functions:
            raise ValueError(f"{self.directory} has no function {n}")
        return self.functions[n]

    def evaluate(self, n, *coords, mode=2, refused="raise"):
        """Evaluates function ``n`` at the points given by ``coords``.

        Parameters
        ----------
        n : int
            The function number.
        *coords : array_like
            One array (or number) per argument of the function, in argument
            order; they are broadcast against each other to the shape S.
        mode : {0, 1, 2}
            The EvalMode: 0 the value, 1 with the gradient, 2 with the Hessian.
        refused : {"raise", "nan"}
            What a point the module refuses does: "raise" raises CallError for
            the first one; "nan" gives NaN there and returns its codes.

        Returns
        -------
        Evaluation
            value, gradient and Hessian (None where the mode does not ask).
            With ``refused="nan"``: (Evaluation, codes), codes an int32 array
            of shape S + (2,) with the callback's codes of each refused point
            and (0, 0) elsewhere.

        Raises
        ------
        ValueError
            For an unknown function, a number of coordinates other than the
            function's arguments, coordinates that do not broadcast, or a mode
            or ``refused`` not listed; before anything is evaluated.
        CallError
            For the first point the module refuses (with ``refused="raise"``).
        WorkerError
            When the worker has ended or the data set is closed.
        """
        if refused not in ("raise", "nan"):
            raise ValueError(f"refused must be 'raise' or 'nan', not {refused!r}")
        batch = self._call(n, coords, mode)
        if refused == "nan":
            return batch.evaluation, batch.codes()
        if len(batch.records):
            raise batch.error(0)
        return batch.evaluation

    def _evaluate(self, n, coords, mode):
        """The ``Evaluation`` (with NaN at the refused points) and the refused
        calls, (index into the broadcast shape, CallError) each."""
        batch = self._call(n, coords, mode)
        refusals = [batch.error(k) for k in range(len(batch.records))]
        return batch.evaluation, [(e.index, e) for e in refusals]

    def _call(self, n, coords, mode):
        """Checks and runs one call: its _Batch."""
        function = self.function(n)
        if function["export"] is None:
            raise ValueError(f"function {n} cannot be evaluated: the load wrote \"Oops, unknown "
                             f"format detected for iFun = {n}.\" and every call of it is refused")
        d = function["dimension"]
        if len(coords) != d:
            names = ", ".join(axis["name"] for axis in function["axes"])
            raise ValueError(f"function {n} ({function['export']}) takes {d} coordinate"
                             f"{'s' if d > 1 else ''} ({names}), not {len(coords)}")
        if mode not in (0, 1, 2):
            raise ValueError(f"mode must be 0, 1 or 2, not {mode!r}")
        arrays = [np.asarray(c, dtype=np.float64) for c in coords]
        shape = np.broadcast_shapes(*(a.shape for a in arrays))
        columns = [np.ascontiguousarray(np.broadcast_to(a, shape)).reshape(-1) for a in arrays]
        count = columns[0].size
        value = np.empty(count)
        gradient = np.empty((count, d)) if mode >= 1 else None
        hessian = np.empty((count, d, d)) if mode >= 2 else None
        export = function["export"].lower().encode()
        with self._lock:
            # The report's number is an int, as the request packs it; n may be 2.0.
            records, texts, seconds = self._exchange(export, function["number"], int(mode),
                                                     columns, (value, gradient, hessian))
        evaluation = Evaluation(value.reshape(shape),
                                None if gradient is None else gradient.reshape(shape + (d,)),
                                None if hessian is None else hessian.reshape(shape + (d, d)))
        return _Batch(function, columns, shape, evaluation, records, texts, seconds)

    def _exchange(self, export, n, mode, columns, outputs):
        """Sends the points in batches and reads the results into outputs;
        the refused points' records, their texts and the module's seconds."""
        if self._failure is not None:
            raise WorkerError(self._failure)
        count, d = columns[0].size, len(columns)
        batches = [(start, min(start + _BATCH, count)) for start in range(0, count, _BATCH)]

        def send():
            for start, stop in batches:
                self._worker.write(_REQUEST.pack(export, stop - start, n, mode, d))
                for column in columns:
                    self._worker.write(column[start:stop])

        parts, texts, nanoseconds = [], [], 0
        # Several batches: a thread sends while this one reads, so that the
        # worker never waits for either and neither pipe can fill up both ways.
        sender = _Sender(send) if len(batches) > 1 else None
        try:
            if sender is None:
                send()
            for start, stop in batches:
                spent, refused, text_count = _REPLY.unpack(self._worker.read(_REPLY.size))
                nanoseconds += spent
                for output in outputs:
                    if output is not None:
                        self._worker.read_into(output[start:stop])
                if refused == 0:
                    continue
                records = np.frombuffer(self._worker.read(refused * _REFUSED.itemsize),
                                        _REFUSED).copy()
                local = []
                for _ in range(text_count):
                    text = self._worker.read(self._worker.read(1)[0]).decode("latin-1")
                    if text not in texts:
                        texts.append(text)
                    local.append(texts.index(text))
                records["point"] += start
                has_text = records["text"] >= 0
                records["text"][has_text] = np.array(local, dtype=np.int32)[
                    records["text"][has_text]]
                parts.append(records)
            if sender is not None:
                sender.join()
        except (OSError, EOFError) as e:
            raise WorkerError(self._fail(sender)) from e
        except BaseException:
            # Interrupted halfway (KeyboardInterrupt, ...): what the worker
            # sends next belongs to this call, so no later call may use it.
            self._fail(sender, "a call was interrupted")
            raise
        records = np.concatenate(parts) if parts else np.empty(0, _REFUSED)
        return records, texts, nanoseconds * 1e-9

    def _fail(self, sender, reason=None):
        """Ends the worker after a failed exchange; the text every later call raises."""
        self._worker.process.kill()
        if sender is not None:
            sender.join(quietly=True)  # its writes fail at once now
        line = self._finalizer() or ""
        if reason is None:
            status = self._worker.process.wait()
            reason = f"killed by signal {-status}" if status < 0 else f"with status {status}"
        if self._failure is None:
            self._failure = (f"the worker of the data set {self.directory} ended ({reason})"
                             f"{': ' + line if line.startswith('teskhost:') else ''}")
        return self._failure
