#!/usr/bin/env bash
# The schedule service benchmark: builds corvale and brindle (release) and runs
# bench/service_bench.py (options: --help). Never part of the test run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh release >/dev/null
exec /usr/bin/python3 bench/service_bench.py "$@"
