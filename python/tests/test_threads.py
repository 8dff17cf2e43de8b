"""One DataSet shared by threads: the bits of one thread, and a worker that
ends in the middle of a call."""

import re
import threading
import time

import numpy as np
import pytest

import tesk
from conftest import EXAMPLES

THREADS = 8


def calls_of(data):
    """Calls across the kinds, modes and sizes (batches of several requests
    among them), refused points included: (n, coords, mode) each."""
    rng = np.random.default_rng(11)
    calls = []
    for k, (n, function) in enumerate(sorted(data.functions.items())):
        size = (1, 700, 70_000)[k % 3] if function["dimension"] < 3 else 300
        coords = [rng.uniform(a["min"] - 0.2, a["max"] + 0.2, size) for a in function["axes"]]
        coords[0][size // 2] = np.nan
        calls.append((n, coords, k % 3))
    return calls


def bits(result):
    evaluation, codes = result
    return [None if a is None else a.tobytes() for a in evaluation] + [codes.tobytes()]


def run_threads(target, count=THREADS):
    threads = [threading.Thread(target=target, args=(k,)) for k in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert not any(t.is_alive() for t in threads), "a thread hangs"


def test_threads_sharing_a_data_set_get_the_bits_of_one_thread(examples):
    calls = calls_of(examples)
    alone = [bits(examples.evaluate(n, *c, mode=m, refused="nan")) for n, c, m in calls]
    got = [[] for _ in range(THREADS)]

    def work(k):
        # Each thread its own order of the same calls, three times over.
        for i in np.random.default_rng(k).permutation(3 * len(calls)) % len(calls):
            n, c, m = calls[i]
            got[k].append((i, bits(examples.evaluate(n, *c, mode=m, refused="nan"))))

    run_threads(work)
    for results in got:
        assert len(results) == 3 * len(calls)
        for i, b in results:
            assert b == alone[i], calls[i][0]


def start_long_calls(data, errors):
    """THREADS threads, each in or waiting for a call of about a second; the
    errors they end with go to errors."""
    x = np.linspace(0, 1, 40_000)

    def work(k):
        try:
            data.evaluate(9, x, 1.0, 0.5, 1.0)
        except Exception as e:  # noqa: BLE001 - the test looks at what each one got
            errors[k] = e

    threads = [threading.Thread(target=work, args=(k,)) for k in range(THREADS)]
    for t in threads:
        t.start()
    deadline = time.monotonic() + 30
    while not data._lock.locked():
        assert time.monotonic() < deadline, "no call started"
        time.sleep(0.001)
    time.sleep(0.05)
    return threads


@pytest.mark.parametrize("end, message", [
    ("kill", r"the worker of the data set .*examples ended \((killed by signal 9|with status 1)\)$"),
    ("close", r"the data set .*examples is closed$"),
])
def test_a_worker_ended_mid_call_gives_every_call_one_error_and_close_returns(end, message):
    data = tesk.load(EXAMPLES)
    errors = [None] * THREADS
    threads = start_long_calls(data, errors)
    if end == "kill":
        data._worker.process.kill()
    else:
        closer = threading.Thread(target=data.close)
        closer.start()
        closer.join(timeout=30)
        assert not closer.is_alive(), "close hangs"
    for t in threads:
        t.join(timeout=60)
    assert not any(t.is_alive() for t in threads), "a call hangs"
    assert all(isinstance(e, tesk.WorkerError) for e in errors), errors
    assert len({str(e) for e in errors}) == 1
    assert str(errors[0]) == str(errors[0]).strip() and len(str(errors[0]).splitlines()) == 1
    assert re.match(message, str(errors[0])), str(errors[0])
    with pytest.raises(tesk.WorkerError) as later:
        data.evaluate(1, 1.0)
    assert str(later.value) == str(errors[0])
    data.close()
    data.close()


def test_a_worker_that_died_between_calls_is_one_clear_error():
    data = tesk.load(EXAMPLES)
    assert data.evaluate(1, 2.5).value.shape == ()
    data._worker.process.kill()
    data._worker.process.wait()
    for _ in range(2):
        with pytest.raises(tesk.WorkerError, match="the worker of the data set "
                           f"{re.escape(str(EXAMPLES.resolve()))} ended"):
            data.evaluate(1, [2.5, 3.0])
    data.close()


def test_a_call_interrupted_halfway_leaves_nothing_for_the_next(monkeypatch):
    # The rest of the reply would be read as the next call's: the worker ends instead.
    data = tesk.load(EXAMPLES)
    worker = data._worker
    reads = []

    def interrupted(array):
        reads.append(len(reads))
        if len(reads) == 3:
            raise KeyboardInterrupt
        type(worker).read_into(worker, array)

    monkeypatch.setattr(worker, "read_into", interrupted)
    with pytest.raises(KeyboardInterrupt):
        data.evaluate(2, np.linspace(0, 3, 20_000), 1.0)
    with pytest.raises(tesk.WorkerError, match=r"ended \(a call was interrupted\)$"):
        data.evaluate(2, 1.0, 1.0)
    data.close()
