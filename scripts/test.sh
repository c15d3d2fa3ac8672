#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer flavour and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh asan
dir=${QM_BUILD_DIR:-build/asan}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$dir" -j "$(( $(nproc) * 2 ))" --output-on-failure --timeout 600 "$@"
