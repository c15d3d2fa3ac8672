#!/usr/bin/env bash
# The main job: builds brindle and synchronises the bundled sample task headlessly,
# in a throw-away configuration folder, then prints what the run did.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh release >/dev/null
bin=build/release/bin
mkdir -p build
work=$(mktemp -d "$PWD/build/sample.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QUILLMERE_CONFIG_DIR="$work/config"
mkdir -p "$QUILLMERE_CONFIG_DIR"
./samples/prepare.sh "$work"
QUILLMERE_PRINT_PLAN=1 "$bin/brindle" /type=1 /id=0001 /mode=2
./samples/report.sh "$work"
