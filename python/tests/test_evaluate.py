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


@pytest.mark.parametrize("n, coords, message, codes, point", [
    (1, ([0.5, 2e12, 1e13],), "PCSX: |x| > 1e12", (1, 4), (2e12,)),
    (2, (1.0,), "PCSXYG needs three arguments", (1, 1), (1.0,)),
    (3, (0.5, np.nan), "PCSXYS: |y| > 1e12", (1, 4), (0.5, np.nan)),
    (9, (0.5, 1.5, 0.5, -1e13), "PCSWXYZ: |z| > 1e12", (1, 4), (0.5, 1.5, 0.5, -1e13)),
    (3, ([1.5, 1e11], [1.5, 0.0]), "Interpolation with XY-scattered data failed during "
     "evaluation. Argument is not within the radius for any node.", (1, 4), (1e11, 0.0)),
])
def test_refused_calls_raise_the_library_message_and_codes(examples, n, coords, message, codes,
                                                           point):
    with pytest.raises(tesk.CallError) as refused:
        examples.evaluate(n, *coords)
    assert (refused.value.message, refused.value.codes) == (message, codes)
    assert np.array_equal(refused.value.point, point, equal_nan=True)


def test_an_unknown_function_number_is_a_value_error(examples):
    with pytest.raises(ValueError, match="has no function 42"):
        examples.evaluate(42, 1.0)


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
