#!/usr/bin/env bash
# Configures and builds one flavour: `release` (the main job, benchmarks) or
# `asan` (tests, with AddressSanitizer and UndefinedBehaviorSanitizer).
# Usage: scripts/build.sh release|asan [extra cmake -D options]
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true
case "$flavour" in
  release) opts=(-DCMAKE_BUILD_TYPE=Release -DQM_SANITIZE=OFF) ;;
  asan) opts=(-DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON) ;;
  *) echo "usage: $0 release|asan" >&2; exit 2 ;;
esac
dir=${QM_BUILD_DIR:-build/$flavour}
cmake -S . -B "$dir" -G Ninja "${opts[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
