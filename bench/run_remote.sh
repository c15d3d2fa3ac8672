#!/usr/bin/env bash
# Remote targets: installs the peers, builds brindle (release) and runs bench/remote_bench.py
# (brindle against rclone sync and rsync over ssh on loopback SFTP and FTP servers).
#   bench/run_remote.sh                     20,000 small files, one file of 1 GiB
#   bench/run_remote.sh --results bench/RESULTS.md
# Every other option: bench/run_remote.sh --help. Trees go to $QM_BENCH_DIR (default /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --bench
./scripts/build.sh release >/dev/null
exec /usr/bin/python3 bench/remote_bench.py "$@"
