"""The worker process of one data set: it loads the module, runs the coldstart
and evaluates batches of points through the module's exports.

Run as ``python -I -S _worker.py MODULE`` with the data directory as its
current directory; the parent (tesk.DataSet) speaks to it over standard input
and output. It imports nothing but the standard library, so that it starts
quickly, and it never imports tesk.

A request is REQUEST (export name, EvalMode, nargs, number of points, and
whether to go on after a stop) followed by the points, nargs doubles each.

Standard output carries both the module's own lines (the banner, the
unknown-format lines, a stop line) and the worker's records. A record begins
with a tag byte below 0x20, which no line of the module begins with:

    READY    the coldstart has finished
    RESULT   one point: f, g[nargs], h[nargs*nargs], doubles in native order
    REFUSED  rc, count, then (code1, code2, length, text) per callback call;
             the batch ends there
    STOPPED  the module stopped at the next point, after writing its line
    END      the batch is done

Where the platform can fork, a batch runs in a forked child: a stop ends the
child, the worker reports STOPPED and, if asked to, goes on with the next
point in a new child. Without fork (Windows) a stop ends the worker itself.
"""

import ctypes
import mmap
import os
import struct
import sys

READY, RESULT, REFUSED, STOPPED, END = b"\x01", b"\x02", b"\x03", b"\x04", b"\x05"
REQUEST = struct.Struct("=16siiqi")
OUT = 1


def open_module(path):
    """The module and the function type of its calling convention: stdcall on
    32-bit Windows, the C convention everywhere else."""
    if os.name == "nt" and struct.calcsize("P") == 4:
        return ctypes.WinDLL(path), ctypes.WINFUNCTYPE
    return ctypes.CDLL(path), ctypes.CFUNCTYPE


def read_exactly(stream, size):
    data = stream.read(size)
    return data if len(data) == size else None


class Module:
    """The module after libinit and xcreate, with one evaluation call."""

    def __init__(self, path):
        self.lib, functype = open_module(path)
        callback_type = functype(ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                 ctypes.c_void_p, ctypes.c_void_p)
        self.calls = []  # what the error callback saw during the current call
        self.callback = callback_type(self.on_error)
        double_array = ctypes.POINTER(ctypes.c_double)
        self.arguments = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, double_array,
                          double_array, double_array, double_array, callback_type,
                          ctypes.c_void_p]
        self.lib.libinit.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p]
        self.lib.libinit.restype = ctypes.c_int32
        if self.lib.libinit(0, 1, ctypes.create_string_buffer(256)) != 0:
            sys.exit("libinit refused client version 1")
        self.handle = ctypes.c_void_p()
        self.lib.xcreate(ctypes.byref(self.handle))

    def on_error(self, code1, code2, message, _):
        length = ctypes.string_at(message, 1)[0]
        self.calls.append((code1, code2, ctypes.string_at(message + 1, length)))
        return 1

    def run(self, name, mode, nargs, points, start, progress):
        """Evaluates the points from ``start`` on, writing one record each,
        until the end or the first refusal; ``progress`` holds the index of
        the point being evaluated."""
        export = getattr(self.lib, name)
        export.argtypes = self.arguments
        export.restype = ctypes.c_int32
        x = (ctypes.c_double * max(nargs, 1))()
        f = (ctypes.c_double * 1)()
        g = (ctypes.c_double * max(nargs, 1))()
        h = (ctypes.c_double * max(nargs * nargs, 1))()
        size = 8 * nargs
        for k in range(start, len(points) // size):
            struct.pack_into("=q", progress, 0, k)
            ctypes.memmove(x, points[size * k:size * (k + 1)], size)
            del self.calls[:]
            rc = export(None, mode, nargs, x, f, g, h, self.callback, None)
            if rc != 0:
                record = [REFUSED, struct.pack("=ii", rc, len(self.calls))]
                for code1, code2, text in self.calls:
                    record.append(struct.pack("=iiB", code1, code2, len(text)) + text)
                os.write(OUT, b"".join(record))
                return
            os.write(OUT, RESULT + bytes(f) + bytes(g)[:size] + bytes(h)[:size * nargs])


def serve(module, name, mode, nargs, points, go_on):
    """One batch, in forked children where the platform can fork."""
    progress = mmap.mmap(-1, 8)
    if not hasattr(os, "fork"):
        module.run(name, mode, nargs, points, 0, progress)
        return
    start = 0
    while True:
        pid = os.fork()
        if pid == 0:
            try:
                module.run(name, mode, nargs, points, start, progress)
            finally:
                os._exit(0)
        if os.waitpid(pid, 0)[1] == 0:
            return
        os.write(OUT, STOPPED)
        if not go_on:
            return
        start = struct.unpack_from("=q", progress)[0] + 1


def main():
    if os.name == "nt":
        import msvcrt

        msvcrt.setmode(OUT, os.O_BINARY)
    module = Module(sys.argv[1])
    os.write(OUT, READY)
    stdin = sys.stdin.buffer
    while True:
        header = read_exactly(stdin, REQUEST.size)
        if header is None:
            break
        name, mode, nargs, count, go_on = REQUEST.unpack(header)
        points = read_exactly(stdin, 8 * nargs * count)
        serve(module, name.rstrip(b"\0").decode(), mode, nargs, points, go_on)
        os.write(OUT, END)
    module.lib.xfree(ctypes.byref(module.handle))


if __name__ == "__main__":
    main()
