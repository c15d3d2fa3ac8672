#!/usr/bin/env python3
"""The comparison engine's figures, side by side in one run (medians of alternating runs).

  bench/compare_engine.py listing SRC DST [--reps N]
      listing both sides of two equal trees: qm_list (default read-ahead threads and none)
      against the bare walk (qm_walk SRC DST: getdents64 + fstatat, one thread) and
      rsync -a -n --delete SRC/ DST/.
  bench/compare_engine.py million SRC DST [--reps N] [--state DIR]
      listing + planning of the million tree, exact copy (no snapshot) and two-way (a
      rerun that loads the snapshot of every pair): planning CPU and peak RSS per item.

Needs the release build with -DQM_BUILD_BENCH=ON (qm_list, qm_walk, qm_measure).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build", "release", "bin")


def fields(text):
    return {k: float(v) for k, v in re.findall(r"(\w+)=([0-9.]+)", text)}


def measured(cmd):
    out = subprocess.run([os.path.join(BIN, "qm_measure"), "--"] + cmd, capture_output=True, text=True, check=True)
    return fields(out.stdout.strip().splitlines()[-1])


def qm_list(args):
    out = subprocess.run([os.path.join(BIN, "qm_list")] + args, capture_output=True, text=True, check=True)
    return fields(out.stdout)


def median_table(rows, runs):
    for name, keys in rows:
        values = {k: statistics.median(r[k] for r in runs[name]) for k in keys}
        print(f"{name:<44}" + "  ".join(f"{k}={v:.3f}" if v < 1000 else f"{k}={v:.0f}" for k, v in values.items()))


def listing(a):
    src, dst = a.src.rstrip("/"), a.dst.rstrip("/")
    tools = {
        "bare walk (qm_walk, 1 thread)": lambda: measured([os.path.join(BIN, "qm_walk"), src, dst]),
        "listing, read-ahead threads (qm_list)": lambda: qm_list([src, dst]),
        "listing, one thread (qm_list -j 0)": lambda: qm_list(["-j", "0", src, dst]),
        "rsync -a -n --delete": lambda: measured(["rsync", "-a", "-n", "--delete", src + "/", dst + "/"]),
    }
    runs = {name: [] for name in tools}
    names = list(tools)
    for rep in range(a.reps):
        for name in names[rep % len(names):] + names[:rep % len(names)]:
            runs[name].append(tools[name]())
    print(f"medians of {a.reps} alternating runs; load average {os.getloadavg()[0]:.1f}")
    median_table([(names[0], ["wall", "cpu"]), (names[1], ["list_wall", "list_cpu", "items"]),
                  (names[2], ["list_wall", "list_cpu"]), (names[3], ["wall", "cpu"])], runs)
    walk = statistics.median(r["wall"] for r in runs[names[0]])
    for name in names[1:3]:
        print(f"{name}: {statistics.median(r['list_wall'] for r in runs[name]) / walk:.2f} x the bare walk")


def million(a):
    state = a.state or tempfile.mkdtemp(prefix="qm-compare-")
    snapshot = os.path.join(state, "0001.snapshot")
    src, dst = a.src.rstrip("/"), a.dst.rstrip("/")
    qm_list(["--plan", "3", "--snapshot", snapshot, "--write-snapshot", src, dst])  # the previous run
    runs = {"exact copy (list + plan)": [], "two-way rerun (list + snapshot + plan)": []}
    for _ in range(a.reps):
        runs["exact copy (list + plan)"].append(qm_list(["--plan", "2", src, dst]))
        runs["two-way rerun (list + snapshot + plan)"].append(qm_list(["--plan", "3", "--snapshot", snapshot, src, dst]))
    os.unlink(snapshot)
    if not a.state:
        os.rmdir(state)
    print(f"medians of {a.reps} runs; load average {os.getloadavg()[0]:.1f}")
    keys = ["items", "list_wall", "list_cpu", "plan_wall", "plan_cpu", "rss_kib", "rss_per_item"]
    median_table([(name, keys) for name in runs], runs)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("what", choices=["listing", "million"])
    p.add_argument("src")
    p.add_argument("dst")
    p.add_argument("--reps", type=int, default=5)
    p.add_argument("--state")
    a = p.parse_args()
    (listing if a.what == "listing" else million)(a)


if __name__ == "__main__":
    sys.exit(main())
