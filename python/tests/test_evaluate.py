"""Loading and evaluating: the bits of teskhost, shapes, refusals, loads that
stop, and one registry per data set."""

import itertools

import numpy as np
import pytest

import tesk
from conftest import EXAMPLES, call_text, teskhost_eval


def sample_points(function):
    """Points across and beyond each axis (only inside the box of the nodes
    for scattered data, which are refused beyond every radius)."""
    inside = function["kind"] == "scattered"
    per_axis = []
    for axis in function["axes"]:
        low, high = axis["min"], axis["max"]
        width = high - low
        fractions = (0, 0.37, 1) if inside else (-0.3, 0, 0.37, 1, 1.2)
        per_axis.append([low + f * width for f in fractions])
    return list(itertools.product(*per_axis))


def test_values_have_the_bits_of_teskhost(examples):
    for n, function in examples.functions.items():
        points = sample_points(function)
        d = function["dimension"]
        expected = teskhost_eval(EXAMPLES, [call_text(function["export"], p, n) for p in points])
        got = examples.evaluate(n, *np.array(points).T)
        for k, (rc, exact) in enumerate(expected):
            nargs = d + 1
            h = np.array(exact[1 + nargs:]).reshape(nargs, nargs)[:d, :d]
            want = [exact[0]] + exact[1:1 + d] + list(h.ravel())
            have = [got.value[k]] + list(got.gradient[k]) + list(got.hessian[k].ravel())
            assert rc == 0
            assert [float.hex(v) for v in have] == [float.hex(v) for v in want], (n, points[k])


def test_coordinates_broadcast_and_modes_leave_out_what_they_do_not_ask(examples):
    x = np.array([0.5, 1.5, 2.5])
    y = np.array([0.0, 1.0, 2.0, 2.5])
    grid = examples.evaluate(2, x[:, None], y[None, :])
    assert grid.value.shape == (3, 4)
    assert grid.gradient.shape == (3, 4, 2)
    assert grid.hessian.shape == (3, 4, 2, 2)
    one = examples.evaluate(2, x[2], y[1])
    assert one.value.shape == () and one.value == grid.value[2, 1]
    assert np.array_equal(one.hessian, grid.hessian[2, 1])
    value_only = examples.evaluate(2, x[:, None], y, mode=0)
    assert value_only.gradient is None and value_only.hessian is None
    assert np.array_equal(value_only.value, grid.value)
    gradient = examples.evaluate(2, x[:, None], y, mode=1)
    assert gradient.hessian is None and np.array_equal(gradient.gradient, grid.gradient)


@pytest.mark.parametrize("n, coords, text, codes, point, index", [
    (1, ([0.5, 2e12, 1e13],), "PCSX: |x| > 1e12", (1, 4), (2e12,), (1,)),
    (3, (0.5, np.nan), "PCSXYS: |y| > 1e12 (y is NaN)", (1, 4), (0.5, np.nan), ()),
    (3, ([[0.5, 2.0], [np.nan, 1.0]], [1.0, 2e12]), "PCSXYS: |y| > 1e12", (1, 4),
     (2.0, 2e12), (0, 1)),
    (3, ([[0.5, 2.0], [np.nan, 1.0]], [1.0, 2.0]), "PCSXYS: |x| > 1e12 (x is NaN)", (1, 4),
     (np.nan, 1.0), (1, 0)),
    (3, ([1.0, 2e12], np.nan), "PCSXYS: |y| > 1e12 (y is NaN)", (1, 4), (1.0, np.nan), (0,)),
    (3, (2e12, [1.0, np.nan]), "PCSXYS: |x| > 1e12", (1, 4), (2e12, 1.0), (0,)),
    (9, (0.5, 1.5, 0.5, -1e13), "PCSWXYZ: |z| > 1e12", (1, 4), (0.5, 1.5, 0.5, -1e13), ()),
    (3, ([1.5, 1e11], [1.5, 0.0]), "Interpolation with XY-scattered data failed during "
     "evaluation. Argument is not within the radius for any node.", (1, 4), (1e11, 0.0), (1,)),
])
def test_refused_calls_raise_the_library_message_codes_and_index(examples, n, coords, text,
                                                                 codes, point, index):
    with pytest.raises(tesk.CallError) as refused:
        examples.evaluate(n, *coords)
    # The library's own text stays as it is; only str() says which coordinate was NaN.
    assert (str(refused.value), refused.value.codes) == (text, codes)
    assert refused.value.message == text.split(" (")[0]
    assert np.array_equal(refused.value.point, point, equal_nan=True)
    assert refused.value.index == index


def test_refused_nan_gives_nan_and_the_codes_and_the_other_points_their_bits(examples):
    x = np.array([[0.5, 1.5], [1e11, np.nan], [3.0, 2e12]])
    y = np.array([1.5, 2.0])
    evaluation, codes = examples.evaluate(3, x, y, refused="nan")
    refused = np.array([[False, False], [True, True], [False, True]])
    assert codes.shape == (3, 2, 2) and codes.dtype == np.int32
    assert np.array_equal(codes[refused], [(1, 4)] * 3)
    assert not codes[~refused].any()
    assert np.isnan(evaluation.value[refused]).all()
    assert np.isnan(evaluation.hessian[refused]).all()
    for i, j in zip(*np.nonzero(~refused)):
        alone = examples.evaluate(3, x[i, j], y[j])
        for got, want in zip(evaluation, alone):
            assert got[i, j].tobytes() == want.tobytes()


def test_large_calls_keep_each_point_in_its_place(examples):
    # Many batches, refusals in the later ones: the bits of small calls, and
    # the first refused point found where it lies.
    rng = np.random.default_rng(5)
    x, y = rng.uniform(-0.5, 3.5, 150_001), rng.uniform(-0.5, 2.5, 150_001)
    x[[100_000, 149_000]] = [np.nan, 3e12]
    whole, codes = examples.evaluate(2, x, y, refused="nan")
    assert np.array_equal(np.nonzero(codes[:, 1])[0], [100_000, 149_000])
    for start in range(0, x.size, 10_000):
        part, _ = examples.evaluate(2, x[start:start + 10_000], y[start:start + 10_000],
                                    refused="nan")
        for got, want in zip(whole, part):
            assert got[start:start + 10_000].tobytes() == want.tobytes()
    with pytest.raises(tesk.CallError, match=r"PCSXYG: \|x\| > 1e12 \(x is NaN\)") as refused:
        examples.evaluate(2, x, y, mode=0)
    assert refused.value.index == (100_000,)


def test_empty_coordinates_give_empty_results(examples):
    empty = examples.evaluate(8, [], [], [])
    assert [a.shape for a in empty] == [(0,), (0, 3), (0, 3, 3)]


def test_a_whole_function_number_of_any_numeric_type_names_its_function(examples):
    # GAMS passes the number as a double; numpy gives its own scalar types.
    expected = examples.evaluate(2, [0.5, 1.5], 1.0)
    for n in (2.0, np.float64(2), np.int32(2)):
        got = examples.evaluate(n, [0.5, 1.5], 1.0)
        assert all(np.array_equal(a, b) for a, b in zip(got, expected)), n


def test_function_facts_are_public(examples):
    facts = examples.function(6)
    assert (facts["kind"], facts["export"], facts["dimension"]) == ("monotone bicubic",
                                                                    "PCHXYG", 2)
    assert [a["knots"] for a in facts["axes"]] == [[0, 1, 2, 3, 4], [0, 1.5, 3, 4.5]]
    assert facts["values"]["count"] == 20 and facts["values"]["min"] < facts["values"]["max"]
    assert facts["direction"] == ["increasing", "not monotone"]
    with pytest.raises(ValueError, match="has no function 10"):
        examples.function(10)


@pytest.mark.parametrize("n, coords, options, message", [
    (2, (1.0,), {}, r"function 2 \(PCSXYG\) takes 2 coordinates \(x, y\), not 1"),
    (1, (1.0, 1.0), {}, r"function 1 \(PCSX\) takes 1 coordinate \(x\), not 2"),
    (9, (), {}, r"function 9 \(PCSWXYZG\) takes 4 coordinates \(w, x, y, z\), not 0"),
    (42, (1.0,), {}, "has no function 42"),
    (2.5, (1.0, 1.0), {}, "has no function 2.5"),
    (2, ([1.0, 2.0], [1.0, 2.0, 3.0]), {}, "shape mismatch"),
    (1, (1.0,), {"mode": 3}, "mode must be 0, 1 or 2, not 3"),
    (1, (1.0,), {"refused": "skip"}, "refused must be 'raise' or 'nan', not 'skip'"),
])
def test_a_malformed_call_is_a_value_error_before_anything_runs(n, coords, options, message):
    # On a closed data set: anything that reached the worker would raise WorkerError.
    data = tesk.load(EXAMPLES)
    data.close()
    with pytest.raises(ValueError, match=message):
        data.evaluate(n, *coords, **options)
    with pytest.raises(tesk.WorkerError, match="is closed"):
        data.evaluate(1, 1.0)


def write_data(directory, rows, records):
    directory.mkdir()
    (directory / "$teskfun.par").write_text("tesk.gms\n" + "\n".join(rows) + "\n")
    (directory / "tesk.gms").write_text(
        "parameter fun_data_(*,fun_s_,*) /\n" + "\n".join(records) + "\n/;\n")
    return directory


@pytest.mark.parametrize("rows, records, line", [
    (["1"], ["1.0.X 1", "1.1.X 3", "1.2.X 2", "1.0.F 0", "1.1.F 1", "1.2.F 2"],
     "[TESK] X-knots are not stricly ascending for function 1 at X=  3.00000000000000E+0000"),
    (["", "", "1"], ["1.0.X 0", "1.1.X 1", "1.2.X 2", "1.0.F 0", "1.1.F 1", "1.2.F 2"],
     "[TESK] Input data must be 1-dimensional with at least 4 points."),
])
def test_a_load_that_stops_raises_load_error_and_python_lives_on(tmp_path, examples, rows,
                                                                 records, line):
    with pytest.raises(tesk.LoadError) as stopped:
        tesk.load(write_data(tmp_path / "data", rows, records))
    assert stopped.value.line == line
    assert examples.evaluate(1, 2.5).value == teskhost_eval(EXAMPLES, ["PCSX(2.5, 1)"])[0][1][0]


def test_every_data_set_keeps_its_own_registry(tmp_path, examples):
    line = write_data(tmp_path / "line", ["1"], ["1.0.X 0", "1.1.X 1", "1.0.F 0", "1.1.F 10"])
    before = examples.evaluate(1, 0.5).value
    with tesk.load(line) as other:
        assert other.evaluate(1, 0.5).value == 5.0
        assert examples.evaluate(1, 0.5).value == before != 5.0
        assert other.functions[1]["axes"][0]["count"] == 2


def test_the_package_has_the_version_of_the_library_and_the_tools():
    status, out, err = tesk.run_tool("teskhost", "--version")
    assert status == 0, err
    assert out.strip() == "Tesk-for-Gams Extrinsic Functions Package Version " + tesk.__version__
