#!/usr/bin/env bash
# The R host: .C tests of the built library, then the varnolith R package
# built from this repository (with its vignette), installed into a temporary
# library, tested, and checked with R CMD check --as-cran (no network, no PDF
# manual). Any failure, and any ERROR, WARNING or NOTE of R CMD check other
# than those that come from the machine it runs on (listed below), fails the
# stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

for tool in R Rscript; do
  if ! command -v "$tool" >/dev/null; then
    echo "30-r: $tool is missing; scripts/setup --test installs r-base-core and r-cran-testthat" >&2
    exit 1
  fi
done

# The package is UTF-8. In a session that is not (no LANG, as in containers
# and fresh minimal systems, or a LANG whose locale is not generated), R CMD
# check switches to en_US.UTF-8 to parse the R files and warns when that
# locale is missing; C.UTF-8 is always there.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
  export LC_ALL=C.UTF-8
fi

# The library: the plain build that scripts/test made, else a build of our own.
lib=$root/build/Varnolith.so
if [ ! -f "$lib" ]; then
  cmake -S . -B build-r -DVARNOLITH_WERROR=ON -DVARNOLITH_TESTS=OFF -DVARNOLITH_CLI=OFF >/dev/null
  cmake --build build-r -j "${VARNOLITH_JOBS:-$(nproc 2>/dev/null || echo 2)}"
  lib=$root/build-r/Varnolith.so
fi

# The package's sources compile in parallel (VARNOLITH_JOBS, else 5 jobs).
export MAKEFLAGS="-j${VARNOLITH_JOBS:-5}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rlib=$work/library

echo "-- package: build and install"
source scripts/lib/front-ends.sh
install_r_package "$work" "$rlib"
tarball=$r_tarball

echo "-- .C tests"
VARNOLITH_R_LIBRARY=$rlib r/tests-dotC/run "$lib"

echo "-- package tests"
# The tests that compare the package with the tool run it from here.
R_LIBS=$rlib VARNOLITH_TOOL=$(built_tool build-r-tool) Rscript -e 'testthat::test_dir(commandArgs(TRUE)[1], package = "varnolith",
  load_package = "installed", stop_on_failure = TRUE,
  reporter = testthat::ProgressReporter$new(show_praise = FALSE))' \
  "$root/r/varnolith/tests/testthat"

echo "-- R CMD check --as-cran"
# Without the network, the check of file timestamps cannot learn the time.
allowed='for future file timestamps'
# Debian's R compiles packages with -g: the debug information takes the
# library to some 4.6 MB and the package past the check's 5 MB (stripped,
# the library is 0.3 MB).
allowed="$allowed|installed package size"
(
  cd "$work"
  _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_FORCE_SUGGESTS_=false \
    R CMD check --as-cran --no-manual "$(basename "$tarball")" >check.out 2>&1
) || { cat "$work/check.out" >&2; exit 1; }
log=$work/varnolith.Rcheck/00check.log
status=$(grep '^Status:' "$log" || true)
echo "R CMD check: ${status:-no status line}"
findings=$(grep -E '^\* checking .* \.\.\. *(\[[^]]*\] )?(NOTE|WARNING|ERROR)' "$log" || true)
unexpected=$(grep -vE "checking ($allowed) \.\.\." <<<"$findings" || true)
if [ -z "$status" ] || [ -n "$unexpected" ] || grep -q "ERROR\|WARNING" <<<"$status"; then
  cat "$log" >&2
  echo "30-r: R CMD check found: $unexpected" >&2
  exit 1
fi
if [ -n "$findings" ]; then
  echo "notes of the environment, allowed:"
  sed 's/^/  /' <<<"$findings"
fi
