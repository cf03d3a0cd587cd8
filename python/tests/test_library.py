"""Which library the package loads: the bundled one, or TOVREL_LIBRARY."""
from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import tovrel
from conftest import EXAMPLES

PROBE = ("import tovrel, sys; r = tovrel.group(open(sys.argv[1], 'rb').readline().rstrip(b'\\n'));"
         "print(tovrel.library_path()); print(tuple(r))")


def _run(env_library):
    env = dict(os.environ)
    env.pop("TOVREL_LIBRARY", None)
    if env_library is not None:
        env["TOVREL_LIBRARY"] = env_library
    return subprocess.run([sys.executable, "-c", PROBE, str(EXAMPLES / "records.txt")],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          cwd=Path(tovrel.__file__).parents[2])


def test_bundled_library_by_default():
    done = _run(None)
    assert done.returncode == 0, done.stderr
    path, result = done.stdout.splitlines()
    assert Path(path).parent == Path(tovrel.__file__).parent
    assert result.startswith("(0, 'B0105', '34.8', 23, 69, '2.60', '4.00'")


def test_library_named_by_the_environment(cli):
    built = (Path(cli).parent.parent / "libtovrel" / "libtovrel.so.4").resolve()
    assert built.exists(), built
    done = _run(str(built))
    assert done.returncode == 0, done.stderr
    path, result = done.stdout.splitlines()
    assert path == str(built)
    assert result == _run(None).stdout.splitlines()[1]


def test_a_library_that_cannot_be_used_is_named(tmp_path):
    done = _run(str(tmp_path / "missing.so"))
    assert done.returncode != 0 and "OSError: cannot load libtovrel from" in done.stderr
    # A library without the package's calls (here the C library alone).
    libc = "libc.so.6"
    done = _run(libc)
    assert done.returncode != 0 and "lacks TOVREL" in done.stderr
