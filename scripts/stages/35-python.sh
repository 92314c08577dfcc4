#!/usr/bin/env bash
# The Python package as a user installs it: a fresh virtual environment over
# Debian's Python packages, pip building ./python offline with the project's
# CMake description, then the package's pytest tests, which compare its files
# with those of the command-line tool.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

# Debian's interpreter, whose site packages hold numpy, pandas and the rest;
# another python3 earlier on PATH would not see them.
python=${VARNOLITH_PYTHON3:-/usr/bin/python3}
if ! "$python" -c 'import numpy, pytest, pybind11' 2>/dev/null; then
  echo "35-python: $python lacks numpy, pytest or pybind11; scripts/setup installs them" >&2
  exit 1
fi

# The tool to compare with: the plain build that scripts/test made, else our own.
tool=$root/build/varnolith
if [ ! -x "$tool" ]; then
  cmake -S . -B build-python-tool -DVARNOLITH_TESTS=OFF >/dev/null
  cmake --build build-python-tool -j "${VARNOLITH_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target varnolith_cli
  tool=$root/build-python-tool/varnolith
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- pip install --no-build-isolation ./python"
"$python" -m venv --system-site-packages "$work/env"
# The binding is held to the developer build's rule: warnings are errors.
CMAKE_ARGS="-DVARNOLITH_WERROR=ON" CMAKE_BUILD_PARALLEL_LEVEL=${VARNOLITH_JOBS:-$(nproc 2>/dev/null || echo 2)} \
  "$work/env/bin/pip" install --no-build-isolation --no-index ./python >"$work/pip.log" 2>&1 || {
  cat "$work/pip.log" >&2
  exit 1
}
tail -n 1 "$work/pip.log"

echo "-- pytest"
# From outside the repository, so that the installed package is the one tested.
cd "$work"
VARNOLITH_TOOL=$tool "$work/env/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
