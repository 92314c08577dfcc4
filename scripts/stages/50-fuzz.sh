#!/usr/bin/env bash
# Every fuzz target for 60 seconds (all at once), after replaying the inputs
# that once broke them. FUZZ_SECONDS overrides the time per target.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec tests/fuzz/run "${FUZZ_SECONDS:-60}"
