#!/usr/bin/env bash
# The one command of the benchmark kit: installs the peers, builds brindle and the kit's
# tools (release), then runs the whole-run benchmarks and prints the table.
#   bench/run.sh            full run (well under 30 minutes on an idle 8-core machine)
#   bench/run.sh --quick    smaller trees, fewer runs (a few minutes)
# Every other option: bench/run.sh --help. Trees go to $QM_BENCH_DIR (default /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --bench
./scripts/build.sh release -DQM_BUILD_BENCH=ON >/dev/null
exec /usr/bin/python3 bench/run_bench.py "$@"
