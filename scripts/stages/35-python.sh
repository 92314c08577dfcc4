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
source scripts/lib/front-ends.sh
tool=$(built_tool build-python-tool)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- pip install --no-build-isolation ./python"
install_python_package "$python" "$work/env" "$work/pip.log"

echo "-- pytest"
# From outside the repository, so that the installed package is the one tested.
cd "$work"
VARNOLITH_TOOL=$tool "$work/env/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
