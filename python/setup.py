"""Builds the tovrel wheel from this source tree.

    /usr/bin/python3 -m pip wheel --no-build-isolation --no-deps ./python -w dist

builds libtovrel.so with CMake (Release, in build/python-wheel, or in the CMake
build directory named by TOVREL_BUILD_DIR, relative to the tree's top), puts it inside the package and
compiles the threaded batch helper. Debian's setuptools, numpy and pandas
suffice; nothing is fetched.
"""
import os
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise SystemExit("no project version in CMakeLists.txt")
    return match.group(1)


def build_library() -> Path:
    """The path of a freshly built libtovrel.so.N from this tree."""
    build = os.environ.get("TOVREL_BUILD_DIR")
    if build:
        # pip runs this file from python/, so a relative name is taken from the tree's top.
        build_dir = (ROOT / build).resolve()
        if not (build_dir / "CMakeCache.txt").exists():
            raise SystemExit(f"TOVREL_BUILD_DIR={build}: no CMake build directory")
    else:
        build_dir = ROOT / "build" / "python-wheel"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                        "-DTOVREL_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    jobs = os.environ.get("TOVREL_BUILD_JOBS", str(os.cpu_count() or 1))
    subprocess.run(["cmake", "--build", str(build_dir), "--target", "tovrel_shared", "-j", jobs],
                   check=True)
    major = project_version().split(".")[0]
    library = build_dir / "libtovrel" / f"libtovrel.so.{major}"
    if not library.exists():
        raise SystemExit(f"{library} was not built")
    return library.resolve()


class BuildPyWithLibrary(build_py):
    """Copies the library built from this tree into the package."""

    def run(self) -> None:
        super().run()
        library = build_library()
        major = project_version().split(".")[0]
        target = Path(self.build_lib) / "tovrel" / f"libtovrel.so.{major}"
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(library, target)
        os.chmod(target, 0o755)


native = Extension(
    "tovrel._native",
    sources=["tovrel/_native.c"],
    include_dirs=[str(ROOT / "libtovrel" / "include")],
    extra_compile_args=["-std=c11", "-Wall", "-Wextra", "-pthread"],
    extra_link_args=["-pthread"],
)

setup(
    name="tovrel",
    version=project_version(),
    description="Case-mix grouping of inpatient rehabilitation assessments for Python, pandas and Dask",
    packages=["tovrel"],
    package_data={"tovrel": ["py.typed", "_native.pyi"]},
    ext_modules=[native],
    cmdclass={"build_py": BuildPyWithLibrary},
    python_requires=">=3.9",
    install_requires=["numpy", "pandas"],
    extras_require={"dask": ["dask[dataframe]", "distributed"]},
    zip_safe=False,
)
