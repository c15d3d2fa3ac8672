#!/usr/bin/env bash
# The main job: builds the programs, loads the bundled sample task into a throw-away
# configuration folder, shows its plan and runs it with `quillmere run` (the progress
# line, then the outcome), then prints what the run did.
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
"$bin/quillmere" plan 0001
status=0
"$bin/quillmere" run 0001 || status=$?
./samples/report.sh "$work"
exit "$status"
