#!/usr/bin/env bash
# quillmere list over 1,000 tasks against reading their task files with cat (hyperfine).
# Builds quillmere (release) in build/release, makes the tasks with "quillmere new" in a
# temporary configuration folder ($QM_BENCH_DIR, default the system's temporary folder),
# prints hyperfine's table and the ratio, and removes the folder.
#   bench/controller_list.sh [--tasks N] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
tasks=1000
runs=40
while [[ $# -gt 0 ]]; do
  case $1 in
    --tasks) tasks=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--tasks N] [--runs N]" >&2; exit 2 ;;
  esac
done
./scripts/setup.sh --bench >/dev/null
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_SANITIZE=OFF >/dev/null
cmake --build build/release --target quillmere -j "${QM_JOBS:-$(nproc)}" >/dev/null
quillmere=$PWD/build/release/bin/quillmere

work=$(mktemp -d "${QM_BENCH_DIR:-${TMPDIR:-/tmp}}/qm-list-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QUILLMERE_CONFIG_DIR=$work/config
mkdir -p "$work/src" "$work/dst"
for ((i = 1; i <= tasks; i++)); do
  id=$("$quillmere" new "Task $i" --source "$work/src" --target "$work/dst" --method mirror --exclude '*.bak')
  # Every tenth task has a schedule, as a real set of tasks would.
  if ((i % 10 == 0)); then "$quillmere" schedule "$id" --daily 03:00 >/dev/null; fi
done
echo "$tasks tasks in $QUILLMERE_CONFIG_DIR ($(du -sh "$QUILLMERE_CONFIG_DIR" | cut -f1))"

# Both commands run through the shell (the glob needs one), so both pay for it alike.
hyperfine --warmup 5 --runs "$runs" --export-markdown "$work/result.md" \
  -n "cat of the $tasks task files" "cat '$QUILLMERE_CONFIG_DIR/Task Groups/'*.task >/dev/null" \
  -n "cat of every file of the tasks" "cat '$QUILLMERE_CONFIG_DIR/Task Groups/'*.task '$QUILLMERE_CONFIG_DIR/Schedule/'* '$QUILLMERE_CONFIG_DIR/Logs/'*.activity >/dev/null" \
  -n "quillmere list" "'$quillmere' list >/dev/null"
cat "$work/result.md"
