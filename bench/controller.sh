#!/usr/bin/env bash
# What `quillmere run` adds to a run's wall time: hyperfine compares starting brindle
# directly with running the same task through quillmere (response service, message
# endpoint, progress lines), on a no-change rerun of a small tree, where the run itself is
# short and any overhead shows. Builds the release flavour first. Never part of the tests.
#   bench/controller.sh [FILES] [RUNS] [ROUNDS]    defaults: 1000 files, 20 runs, 5 rounds
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000}
runs=${2:-20}
rounds=${3:-5}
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
echo "tree: $files files in 20 folders, no-change rerun; $rounds rounds of $runs runs each, the two commands in turn"
# Rounds in turn, so that a change of the machine's load hits both commands alike.
for ((r = 0; r < rounds; r++)); do
  hyperfine --warmup 2 --runs "$runs" -N --style none --export-json "$work/round$r.json" \
    -n "brindle" "$bin/brindle /type=1 /id=0001 /mode=2" \
    -n "quillmere run" "$bin/quillmere run 0001" >/dev/null
done
/usr/bin/python3 - "$work"/round*.json <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[1:]:
    for x in json.load(open(path))["results"]:
        times.setdefault(x["command"], []).extend(x["times"])
b, q = times["brindle"], times["quillmere run"]
for name, t in (("brindle /type=1 /id=0001 /mode=2", b), ("quillmere run 0001", q)):
    print("%-34s median %6.1f ms  mean %6.1f ms  min %6.1f ms  (%d runs)" %
          (name, statistics.median(t) * 1000, statistics.mean(t) * 1000, min(t) * 1000, len(t)))
print("quillmere run adds: median %.1f ms, mean %.1f ms, min %.1f ms" %
      ((statistics.median(q) - statistics.median(b)) * 1000, (statistics.mean(q) - statistics.mean(b)) * 1000,
       (min(q) - min(b)) * 1000))
PY
