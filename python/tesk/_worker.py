"""The worker process of one data set: it loads the module, runs the coldstart
and evaluates batches of points through the module's exports.

Run as ``python -I -S _worker.py MODULE`` with the data directory as its
current directory; the parent (tesk.DataSet) speaks to it over standard input
and output. It imports nothing but the standard library, so that it starts
quickly, and it never imports tesk.

Standard output carries both the module's own lines (the banner, the
unknown-format lines, a stop line) and the worker's records. A record begins
with a tag byte below 0x20, which no line of the module begins with:

    READY                           the coldstart has finished
    RESULT  f, g[nargs], h[nargs*nargs]   one point, doubles in native order
    REFUSED rc, count, (code1, code2, length, text) * count
    END                             the batch is done
    STOPPED                         the module stopped at the next point

A batch runs in a forked child where the platform can fork: a stop ends the
child, and the worker reports STOPPED and waits for the rest of the batch.
Without fork (Windows) a stop ends the worker itself.
"""

import ctypes
import os
import struct
import sys

READY, RESULT, REFUSED, END, STOPPED = b"\x01", b"\x02", b"\x03", b"\x04", b"\x05"
REQUEST = struct.Struct("=16siiq")  # export name, EvalMode, nargs, number of points


def open_module(path):
    """The module and the callback type, in the platform's calling convention:
    stdcall on 32-bit Windows, the C convention everywhere else."""
    if os.name == "nt" and struct.calcsize("P") == 4:
        return ctypes.WinDLL(path), ctypes.WINFUNCTYPE
    return ctypes.CDLL(path), ctypes.CFUNCTYPE


def read_exactly(stream, size):
    data = stream.read(size)
    return data if len(data) == size else None


def main():
    if os.name == "nt":
        import msvcrt

        msvcrt.setmode(1, os.O_BINARY)
    out = 1
    module, functype = open_module(sys.argv[1])
    callback_type = functype(ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p,
                             ctypes.c_void_p)
    calls = []  # what the error callback saw during the current call

    def on_error(code1, code2, message, _):
        length = ctypes.string_at(message, 1)[0]
        calls.append((code1, code2, ctypes.string_at(message + 1, length)))
        return 1

    callback = callback_type(on_error)
    double_array = ctypes.POINTER(ctypes.c_double)
    evaluation_arguments = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, double_array,
                            double_array, double_array, double_array, callback_type,
                            ctypes.c_void_p]
    message = ctypes.create_string_buffer(256)
    module.libinit.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p]
    module.libinit.restype = ctypes.c_int32
    if module.libinit(0, 1, message) != 0:
        sys.exit("libinit refused client version 1")
    handle = ctypes.c_void_p()
    module.xcreate(ctypes.byref(handle))
    os.write(out, READY)

    stdin = sys.stdin.buffer
    while True:
        header = read_exactly(stdin, REQUEST.size)
        if header is None:
            break
        name, mode, nargs, count = REQUEST.unpack(header)
        points = read_exactly(stdin, 8 * nargs * count)
        export = getattr(module, name.rstrip(b"\0").decode())
        export.argtypes = evaluation_arguments
        export.restype = ctypes.c_int32
        x = (ctypes.c_double * max(nargs, 1))()
        f = (ctypes.c_double * 1)()
        g = (ctypes.c_double * max(nargs, 1))()
        h = (ctypes.c_double * max(nargs * nargs, 1))()

        def run():
            for k in range(count):
                ctypes.memmove(x, points[8 * nargs * k:8 * nargs * (k + 1)], 8 * nargs)
                del calls[:]
                rc = export(None, mode, nargs, x, f, g, h, callback, None)
                if rc != 0:
                    record = [REFUSED, struct.pack("=ii", rc, len(calls))]
                    for code1, code2, text in calls:
                        record.append(struct.pack("=iiB", code1, code2, len(text)) + text)
                    os.write(out, b"".join(record))
                    return
                os.write(out, RESULT + bytes(f) + bytes(g)[:8 * nargs] +
                         bytes(h)[:8 * nargs * nargs])

        if hasattr(os, "fork"):
            pid = os.fork()
            if pid == 0:
                try:
                    run()
                finally:
                    os._exit(0)
            _, status = os.waitpid(pid, 0)
            os.write(out, END if status == 0 else STOPPED)
        else:
            run()
            os.write(out, END)
    module.xfree(ctypes.byref(handle))


if __name__ == "__main__":
    main()
