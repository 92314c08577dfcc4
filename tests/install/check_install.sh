#!/usr/bin/env bash
# Installs the build into a new prefix, builds the consumer against the
# installed files twice, through find_package and through pkg-config, and
# checks that both select what the installed tool selects at the same
# arguments.
#   check_install.sh BUILD_DIR LIBDIR C_COMPILER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 libdir=$2 cc=$3
example=$here/../../examples/expression.tsv

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in include/varnolith.h "$libdir/Varnolith.so" bin/varnolith share/man/man1/varnolith.1 \
         "$libdir/cmake/Varnolith/VarnolithConfig.cmake" "$libdir/pkgconfig/varnolith.pc"; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done

cmake -S "$here" -B "$work/cmake-consumer" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
# grep -q on a pipe would end ldd early, and pipefail would count that SIGPIPE.
loaded=$(ldd "$work/cmake-consumer/consumer")
if ! grep -qF "$prefix/$libdir/Varnolith.so" <<<"$loaded"; then
  echo "the find_package consumer does not load the installed library" >&2
  exit 1
fi

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046  # pkg-config's output is a list of words
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$here/consumer.c" \
  $(pkg-config --cflags --libs varnolith) -o "$work/pkg-config-consumer"

# method k simulations pool fdr seed
runs=("pearson 10 5 1 5 1" "spearman 7 3 2 10 4")
for run in "${runs[@]}"; do
  read -r method k sims pool fdr seed <<<"$run"
  # The consumers call dbf_, whose null is the tool's classic one.
  tool_args=(--null classic --method "$method" -k "$k" --simulations "$sims" --pool "$pool" --fdr "$fdr" --seed "$seed")
  "$prefix/bin/varnolith" "$example" "${tool_args[@]}" -q >"$work/tool.txt"
  [ -s "$work/tool.txt" ] || { echo "the tool selected nothing at: $run" >&2; exit 1; }
  "$work/cmake-consumer/consumer" "$example" "$work/graph1.txt" $run >"$work/cmake.txt"
  LD_LIBRARY_PATH=$prefix/$libdir "$work/pkg-config-consumer" "$example" "$work/graph2.txt" $run \
    >"$work/pkg-config.txt"
  for consumer in cmake pkg-config; do
    if ! cmp -s "$work/tool.txt" "$work/$consumer.txt"; then
      echo "the $consumer consumer selects otherwise than the tool at: $run" >&2
      diff "$work/tool.txt" "$work/$consumer.txt" | head >&2
      exit 1
    fi
  done
  echo "$run: both consumers select the tool's $(wc -l <"$work/tool.txt") genes"
done
