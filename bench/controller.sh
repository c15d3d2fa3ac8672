#!/usr/bin/env bash
# What `quillmere run` adds to a run's wall time: hyperfine compares starting brindle
# directly with running the same task through quillmere (response service, message
# endpoint, progress lines), on a no-change rerun of a small tree, where the run itself is
# short and any overhead shows. Builds the release flavour first. Never part of the tests.
#   bench/controller.sh [FILES] [RUNS]    defaults: 1000 files, 40 runs
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000}
runs=${2:-40}
./scripts/setup.sh --bench
./scripts/build.sh release >/dev/null
bin=$PWD/build/release/bin
mkdir -p build
work=$(mktemp -d "$PWD/build/bench-controller.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QUILLMERE_CONFIG_DIR="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$work/run" "$work/src" "$work/dst" "$QUILLMERE_CONFIG_DIR/Task Groups"
for ((i = 0; i < files; i++)); do
  d="$work/src/d$((i % 20))"
  mkdir -p "$d"
  printf 'file %d\n' "$i" > "$d/f$i.txt"
done
cat > "$QUILLMERE_CONFIG_DIR/Task Groups/0001.task" <<TASK
[0001]
Name=Bench
SyncMethod=0
SourceFolder0=$work/src/
TargetFolder0=$work/dst/
LogType=0
ThreadNumber=2
TASK
"$bin/quillmere" run 0001 >/dev/null  # the first sync; every timed run changes nothing
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores," \
  "$(df -T "$work" | awk 'NR==2 {print $2}'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tree: $files files in 20 folders, no-change rerun; $runs runs each after 3 warm-ups"
hyperfine --warmup 3 --runs "$runs" -N --export-json "$work/times.json" \
  -n "brindle /type=1 /mode=2" "$bin/brindle /type=1 /id=0001 /mode=2" \
  -n "quillmere run" "$bin/quillmere run 0001"
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
b, q = r["brindle /type=1 /mode=2"], r["quillmere run"]
print("quillmere run adds: mean %.1f ms, median %.1f ms" %
      ((q["mean"] - b["mean"]) * 1000, (q["median"] - b["median"]) * 1000))
PY
