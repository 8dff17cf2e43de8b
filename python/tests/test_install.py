"""Where the package finds the module and the tools: build tree, install,
TESK_TOOLS, PATH, and the error that names every place; the package as
cmake --install and pip install lay it out."""

import importlib.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import tesk
from conftest import EXAMPLES

TOOLS = Path(os.environ["TESK_TOOLS"]).resolve() if "TESK_TOOLS" in os.environ else None
EXE = ".exe" if os.name == "nt" else ""


def touch(path):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"")
    return path


@pytest.mark.parametrize("module, tools", [
    ("build/src", "build/tools"),  # a build tree
    ("P/lib", "P/bin"),            # an install
])
def test_the_tools_are_found_beside_the_module(tmp_path, monkeypatch, module, tools):
    monkeypatch.delenv("TESK_TOOLS", raising=False)
    monkeypatch.setenv("PATH", str(tmp_path / "nothing"))
    library = touch(tmp_path / module / "libteskdclib-nf.so")
    teskhost = touch(tmp_path / tools / f"teskhost{EXE}")
    assert tesk.tool_path("teskhost", library) == teskhost
    # TESK_TOOLS comes first.
    first = touch(tmp_path / "mine" / f"teskhost{EXE}")
    monkeypatch.setenv("TESK_TOOLS", str(first.parent))
    assert tesk.tool_path("teskhost", library) == first


def test_a_missing_tool_or_module_names_every_place_looked_at(tmp_path, monkeypatch):
    monkeypatch.setenv("TESK_TOOLS", str(tmp_path / "empty"))
    monkeypatch.setenv("PATH", str(tmp_path / "nothing"))
    monkeypatch.delenv("TESK_MODULE", raising=False)
    library = touch(tmp_path / "P" / "lib" / "libteskdclib-nf.so")
    with pytest.raises(FileNotFoundError) as missing:
        tesk.tool_path("teskgrid", library)
    places = [tmp_path / "empty", tmp_path / "P" / "tools", tmp_path / "P" / "bin"]
    assert str(missing.value) == (f"no teskgrid{EXE} in {', '.join(map(str, places))}, the PATH: "
                                  "set TESK_TOOLS to the directory that holds it")
    monkeypatch.setattr(tesk, "_ROOT", tmp_path / "tree")
    with pytest.raises(FileNotFoundError) as missing:
        tesk.module_path()
    looked = [tmp_path / "tree" / "build" / "src" / tesk._MODULE_FILE,
              (tmp_path / "bin" if os.name == "nt" else tmp_path / "tree") / tesk._MODULE_FILE]
    assert str(missing.value) == (f"no {tesk._MODULE_FILE}: looked at "
                                  f"{', '.join(map(str, looked))}; give its path or set "
                                  "TESK_MODULE")


def run_outside(tmp_path, pythonpath, env=None):
    """A Python in tmp_path that imports tesk from pythonpath and evaluates
    the examples; its output: where tesk came from, then PCSX(2.5, 1)."""
    script = ("import tesk\n"
              "print(tesk.__file__)\n"
              f"with tesk.load({str(EXAMPLES)!r}) as data:\n"
              "    print(float(data.evaluate(1, 2.5).value).hex())\n")
    clean = {k: v for k, v in os.environ.items() if not k.startswith("TESK_")}
    clean.update(PYTHONPATH=str(pythonpath), PATH=os.defpath, **(env or {}))
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=clean,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


@pytest.mark.skipif(TOOLS is None or shutil.which("cmake") is None,
                    reason="needs the build tree (TESK_TOOLS) and cmake")
def test_cmake_install_puts_the_package_beside_the_tools(tmp_path, examples):
    prefix = tmp_path / "P"
    done = subprocess.run(["cmake", "--install", str(TOOLS.parent), "--prefix", str(prefix)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    # No TESK_* variables and no tools on the PATH: found from the package's own place.
    where, value = run_outside(tmp_path, prefix / "lib" / "python")
    assert Path(where).is_relative_to(prefix)
    assert float.fromhex(value) == examples.evaluate(1, 2.5).value


@pytest.mark.skipif(TOOLS is None, reason="needs the build tree (TESK_TOOLS)")
def test_pip_installs_the_package_offline(tmp_path, examples):
    if not all(importlib.util.find_spec(name) for name in ("pip", "setuptools")):
        pytest.skip("needs pip and setuptools")
    # From a copy, so that the build leaves nothing in the source tree.
    source = tmp_path / "source"
    shutil.copytree(Path(tesk.__file__).parents[1], source,
                    ignore=shutil.ignore_patterns("__pycache__", "tests"))
    target = tmp_path / "target"
    done = subprocess.run([sys.executable, "-m", "pip", "install", "--no-index",
                           "--no-build-isolation", "--no-deps", "--quiet", "--target",
                           str(target), str(source)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    where, value = run_outside(tmp_path, target, {"TESK_TOOLS": str(TOOLS)})
    assert Path(where).is_relative_to(target)
    assert float.fromhex(value) == examples.evaluate(1, 2.5).value
