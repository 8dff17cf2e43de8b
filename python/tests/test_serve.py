"""teskhost serve, the worker, spoken to directly: what it refuses, and a
batch's reply block."""

import struct
import subprocess

import numpy as np
import pytest

import tesk
from conftest import EXAMPLES, teskhost_eval


def serve(request):
    """Runs serve on the examples with the request as its whole input: exit
    status, standard output, standard error's last line."""
    done = subprocess.run([str(tesk.tool_path("teskhost")), "serve", "--dir", str(EXAMPLES)],
                          input=request, capture_output=True)
    lines = done.stderr.decode().strip().splitlines()
    return done.returncode, done.stdout, lines[-1] if lines else ""


def header(export, count, n=1, mode=2, d=1):
    return struct.pack("<16sqiii", export, count, n, mode, d)


@pytest.mark.parametrize("request_bytes, line", [
    (header(b"pcsq", 1) + bytes(8), "teskhost: serve: unknown function pcsq"),
    (header(b"pcsx", (1 << 20) + 1), "teskhost: serve: a request with count 1048577, mode 2, "
     "1 arguments"),
    (header(b"pcsx", 1, mode=3), "teskhost: serve: a request with count 1, mode 3, 1 arguments"),
    (header(b"pcsx", 1, d=9), "teskhost: serve: a request with count 1, mode 2, 9 arguments"),
    (header(b"pcsx", 2) + bytes(12), "teskhost: serve: the request ends early"),
    (header(b"pcsx", 2)[:20], "teskhost: serve: the request ends early"),
])
def test_a_malformed_request_ends_serve_with_one_line(request_bytes, line):
    status, out, last = serve(request_bytes)
    assert (status, out[:8], last) == (1, b"TESKSRV1", line)


def test_a_reply_holds_the_bits_of_eval_and_the_refused_points():
    x = np.array([2.5, 2e12, 0.5, np.nan])
    status, out, _ = serve(header(b"pcsx", 4) + x.tobytes())
    assert (status, out[:8]) == (0, b"TESKSRV1")
    _, refused, texts = struct.unpack_from("<qqi", out, 8)
    assert (refused, texts) == (2, 1)
    block = np.frombuffer(out, np.float64, 12, 28).reshape(3, 4)
    for k in (0, 2):
        _, exact = teskhost_eval(EXAMPLES, [f"PCSX({x[k]!r}, 1)"])[0]
        assert block[:, k].tobytes() == np.array(exact[:2] + exact[3:4]).tobytes()
    assert np.isnan(block[:, [1, 3]]).all()
    records = np.frombuffer(out, tesk._REFUSED, 2, 28 + 96)
    assert [tuple(r) for r in records] == [(1, 1, 1, 1, 4, 0), (3, 1, 1, 1, 4, 0)]
    assert out[28 + 96 + 56:] == b"\x10PCSX: |x| > 1e12"


def test_serve_takes_no_operands():
    done = subprocess.run([str(tesk.tool_path("teskhost")), "serve", "1"], capture_output=True,
                          text=True)
    assert (done.returncode, done.stderr) == (
        2, "teskhost: serve takes no calls or numbers (see teskhost --help)\n")
