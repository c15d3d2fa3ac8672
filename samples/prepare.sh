#!/usr/bin/env bash
# Lays out the sample: two folders under the work folder and the sample task file,
# with its folder placeholders replaced by those folders.
set -euo pipefail
work=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/source/docs/notes" "$work/target" "$QUILLMERE_CONFIG_DIR/Task Groups"
printf 'Quarterly figures\n' > "$work/source/docs/report.txt"
printf 'Remember the milk\n' > "$work/source/docs/notes/todo.txt"
printf 'Hello from the sample source\n' > "$work/source/readme.txt"
sed -e "s|@SOURCE@|$work/source/|g" -e "s|@TARGET@|$work/target/|g" \
  "$here/0001.task" > "$QUILLMERE_CONFIG_DIR/Task Groups/0001.task"
echo "Sample task: $QUILLMERE_CONFIG_DIR/Task Groups/0001.task"
