#!/usr/bin/env bash
# The command-line tool as the README shows it: the bundled example table is
# the one its generator makes, and the README's first command selects the
# planted genes from it.
set -euo pipefail
cd "$(dirname "$0")/../.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 examples/make_expression.py "$work/expression.tsv"
if ! cmp -s "$work/expression.tsv" examples/expression.tsv; then
  echo "examples/expression.tsv differs from what examples/make_expression.py writes" >&2
  exit 1
fi

build/varnolith examples/expression.tsv --graph "$work/graph.txt" >"$work/selected.txt"
planted=$(grep -c '^group' "$work/selected.txt" || true)
total=$(wc -l <"$work/selected.txt")
echo "example: $total genes selected, $planted of the 100 planted ones"
if [ "$planted" -ne 100 ] || [ $((total - planted)) -gt 10 ]; then
  echo "the example run did not select the planted genes" >&2
  exit 1
fi
[ -s "$work/graph.txt" ] || { echo "the example run wrote no graph" >&2; exit 1; }
