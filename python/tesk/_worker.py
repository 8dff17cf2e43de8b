"""The worker process of one data set: it loads the module, runs the coldstart
and evaluates batches of points through the module's exports.

Run as ``python -I -S _worker.py MODULE`` with the data directory as its
current directory; the parent (tesk.DataSet) speaks to it over standard input
and output. It imports nothing but the standard library, so that it starts
quickly, and it never imports tesk.

A request is REQUEST (export name, EvalMode, nargs, number of points)
followed by the points, nargs doubles each.

Standard output carries both the module's own lines (the banner and the
unknown-format lines of the coldstart, or the line of a coldstart that stops)
and the worker's records. A record begins with a tag byte below 0x20, which
no line of the module begins with:

    READY    the coldstart has finished
    RESULT   one point: f, g[nargs], h[nargs*nargs], doubles in native order
    REFUSED  one point the module refused: rc, number of callback calls, then
             (code1, code2, length, text) per call
    END      the batch is done
"""

import ctypes
import os
import struct
import sys

READY, RESULT, REFUSED, END = b"\x01", b"\x02", b"\x03", b"\x04"
REQUEST = struct.Struct("=16siiq")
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


def main():
    if os.name == "nt":
        import msvcrt

        msvcrt.setmode(OUT, os.O_BINARY)
    module, functype = open_module(sys.argv[1])
    callback_type = functype(ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p,
                             ctypes.c_void_p)
    calls = []  # what the error callback saw during the current call

    def on_error(code1, code2, message, _):
        length = ctypes.string_at(message, 1)[0]
        calls.append(struct.pack("=iiB", code1, code2, length) +
                     ctypes.string_at(message + 1, length))
        return 1

    callback = callback_type(on_error)
    doubles = ctypes.POINTER(ctypes.c_double)
    arguments = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, doubles, doubles, doubles,
                 doubles, callback_type, ctypes.c_void_p]
    module.libinit.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p]
    module.libinit.restype = ctypes.c_int32
    if module.libinit(0, 1, ctypes.create_string_buffer(256)) != 0:
        sys.exit("libinit refused client version 1")
    handle = ctypes.c_void_p()
    module.xcreate(ctypes.byref(handle))
    os.write(OUT, READY)

    stdin = sys.stdin.buffer
    while True:
        header = read_exactly(stdin, REQUEST.size)
        if header is None:
            break
        name, mode, nargs, count = REQUEST.unpack(header)
        points = read_exactly(stdin, 8 * nargs * count)
        export = getattr(module, name.rstrip(b"\0").decode())
        export.argtypes = arguments
        export.restype = ctypes.c_int32
        x = (ctypes.c_double * nargs)()
        f = (ctypes.c_double * 1)()
        g = (ctypes.c_double * nargs)()
        h = (ctypes.c_double * (nargs * nargs))()
        size = 8 * nargs
        for k in range(count):
            ctypes.memmove(x, points[size * k:size * (k + 1)], size)
            del calls[:]
            rc = export(None, mode, nargs, x, f, g, h, callback, None)
            if rc == 0:
                os.write(OUT, RESULT + bytes(f) + bytes(g) + bytes(h))
            else:
                os.write(OUT, REFUSED + struct.pack("=ii", rc, len(calls)) + b"".join(calls))
        os.write(OUT, END)
    module.xfree(ctypes.byref(handle))


if __name__ == "__main__":
    main()
