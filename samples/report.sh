#!/usr/bin/env bash
# Prints the outcome of the sample run: both folder trees and any log written.
set -euo pipefail
work=$1
echo "--- source"; (cd "$work/source" && find . -mindepth 1 | sort)
echo "--- target"; (cd "$work/target" && find . -mindepth 1 | sort)
if [ -d "$QUILLMERE_CONFIG_DIR/Logs" ]; then
  for f in "$QUILLMERE_CONFIG_DIR"/Logs/*.log; do
    [ -f "$f" ] || continue
    echo "--- log $(basename "$f")"
    iconv -f UTF-16 -t UTF-8 "$f" | tr -d '\r'
  done
fi
