# Sourced by the test stages: the tool, the Python package and the R package
# built and installed from this repository into a stage's own folders.

jobs=${VARNOLITH_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The tool to compare with: the plain build that scripts/test made, else a
# build of its own in build-DIR. Prints its path.
built_tool() {  # built_tool DIR
  local root=$PWD
  if [ -x "$root/build/varnolith" ]; then
    echo "$root/build/varnolith"
    return
  fi
  cmake -S . -B "$1" -DVARNOLITH_TESTS=OFF >/dev/null
  cmake --build "$1" -j "$jobs" --target varnolith_cli >/dev/null
  echo "$root/$1/varnolith"
}

# A fresh virtual environment with Debian's packages and ./python installed
# offline; the binding is held to the developer build's rule, warnings are
# errors.
install_python_package() {  # install_python_package PYTHON ENV LOG
  "$1" -m venv --system-site-packages "$2"
  CMAKE_ARGS="-DVARNOLITH_WERROR=ON" CMAKE_BUILD_PARALLEL_LEVEL=$jobs \
    "$2/bin/pip" install --no-build-isolation --no-index ./python >"$3" 2>&1 || {
    cat "$3" >&2
    return 1
  }
  tail -n 1 "$3"
}

# The R package built from this repository into WORK and installed into
# LIBRARY; r_tarball names the package file.
install_r_package() {  # install_r_package WORK LIBRARY
  mkdir -p "$2"
  # The package's sources compile in parallel, unless MAKEFLAGS says otherwise.
  r_tarball=$(MAKEFLAGS="${MAKEFLAGS:--j$jobs}" r/build-package --out "$1" --install --library "$2" 2>"$1/build.log" | tail -n 1) || {
    cat "$1/build.log" >&2
    return 1
  }
  echo "$(basename "$r_tarball") installed"
}
