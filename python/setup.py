"""Builds the extension module with the project's own CMake description.

The module is a target of the repository's CMakeLists.txt (python/ is a
folder of that repository), so the library's sources are listed once. pip
builds a local folder in place, so the repository above this folder is
still there during the build.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_root() -> Path:
    if not (ROOT / "CMakeLists.txt").is_file() or not (ROOT / "python" / "CMakeLists.txt").is_file():
        sys.exit(
            f"The Varnolith Python package builds from inside the project's repository, "
            f"but {ROOT} holds no CMakeLists.txt. Install it with "
            f"'pip install --no-build-isolation ./python' from the repository's top folder."
        )
    return ROOT


def library_version() -> str:
    text = (project_root() / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*Varnolith\s+VERSION\s+([0-9][0-9.]*)", text)
    if not found:
        sys.exit("The project's CMakeLists.txt states no version in its project() line.")
    return found.group(1)


def _forget_other_source(build_dir: Path) -> None:
    """Empties a build folder left by a copy of the repository elsewhere,
    which CMake would refuse to reuse."""
    cache = build_dir / "CMakeCache.txt"
    if not cache.is_file():
        return
    found = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", cache.read_text(), re.MULTILINE)
    if found and Path(found.group(1)).resolve() != project_root():
        shutil.rmtree(build_dir)


class CMakeExtension(Extension):
    def __init__(self, name: str, target: str) -> None:
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        if not isinstance(ext, CMakeExtension):
            return super().build_extension(ext)
        destination = Path(self.get_ext_fullpath(ext.name)).resolve()
        build_dir = Path(self.build_temp).resolve() / "cmake"
        _forget_other_source(build_dir)
        build_dir.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(project_root()), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVARNOLITH_PYTHON=ON",
            "-DVARNOLITH_TESTS=OFF",
            "-DVARNOLITH_CLI=OFF",
            "-DVARNOLITH_BENCH=OFF",
            f"-DVARNOLITH_PYTHON_OUTPUT_DIR={destination.parent}",
            f"-DPYTHON_EXECUTABLE={sys.executable}",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        # More CMake options, as other Python build tools take them.
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        try:
            import pybind11

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake looks for pybind11-dev's files itself
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(configure, check=True)
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", ext.target, "-j", jobs], check=True
        )
        if not destination.is_file():
            sys.exit(f"CMake built no module at {destination}.")


setup(
    version=library_version(),
    ext_modules=[CMakeExtension("varnolith._varnolith", target="_varnolith")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
