#!/usr/bin/env bash
# The front ends side by side: every row of tests/parity/cases.tsv through
# the tool, the Python package and the R package, each installed from this
# repository; they must accept with the same selection or refuse with the
# core's words.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/front-ends.sh
python=${VARNOLITH_PYTHON3:-/usr/bin/python3}
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
  export LC_ALL=C.UTF-8
fi

tool=$(built_tool build-parity-tool)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- Python package"
install_python_package "$python" "$work/env" "$work/pip.log"
echo "-- R package"
install_r_package "$work" "$work/library"

echo "-- parity table"
R_LIBS=$work/library "$work/env/bin/python" tests/parity/check_parity.py --tool "$tool"
