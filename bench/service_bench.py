#!/usr/bin/python3
"""The schedule service at rest and at work: an idle corvale with many scheduled tasks and
one real-time task over a large folder tree.

Measures: start-up time (until the scheduler reports it runs), CPU while idle, resident
memory, and the delay from the last write of a burst to the start of the run it causes
(which should be the task's RealtimeDelay plus a little). Uses the release build of
corvale and brindle (bench/service.sh builds them).

    bench/service.sh [--tasks 1000] [--folders 100000] [--idle 60] [--bursts 10]
                     [--results bench/RESULTS.md]
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_bench  # noqa: E402  (the machine facts every results section gives)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build", "release", "bin")
CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def make_world(base, tasks, folders, delay_ms):
    config = os.path.join(base, "config")
    small = os.path.join(base, "small")
    write(os.path.join(small, "a.txt"), "a")
    for i in range(tasks):
        tid = "%04d" % (1000 + i)
        write(os.path.join(config, "Task Groups", tid + ".task"),
              "[%s]\nID=%s\nName=Task %d\nSourceFolder0=%s\nTargetFolder0=%s\nDaysOlder=0\n"
              % (tid, tid, i, small, os.path.join(base, "out", tid)))
        # Daily at some time between 01:00 and 04:59, weekly on Sunday: nothing falls due
        # during the measurement unless it runs at night.
        minute = 60 + (i * 7) % 240
        write(os.path.join(config, "Schedule", tid),
              "[{%08d-0000-4000-8000-000000000000}]\nDailyEnabled=1\nDailyStartTime=%.15g\n"
              "WeeklyEnabled=1\nWeeklyStartTime=%.15g\nSunday=1\n"
              % (i, minute / 1440.0, minute / 1440.0))
    # The real-time task: a tree of `folders` folders, 100 wide at the top.
    tree = os.path.join(base, "tree")
    width = 100
    per = max(1, folders // width - 1)
    for a in range(width):
        top = os.path.join(tree, "d%03d" % a)
        os.makedirs(top)
        for b in range(per):
            os.mkdir(os.path.join(top, "s%04d" % b))
    count = width * (per + 1) + 1
    write(os.path.join(config, "Task Groups", "0001.task"),
          "[0001]\nID=0001\nName=Real time\nSourceFolder0=%s\nTargetFolder0=%s\nDaysOlder=0\n"
          "RealTimeEnabled=1\nRealtimeDelay=%d\n" % (tree, os.path.join(base, "rt-target"), delay_ms))
    return config, tree, count, per


class Corvale:
    def __init__(self, env):
        self.proc = subprocess.Popen([os.path.join(BIN, "corvale")], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True)
        self.lines = []  # (monotonic arrival, text)
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stderr:
            with self.cond:
                self.lines.append((time.monotonic(), line.rstrip("\n")))
                self.cond.notify_all()

    def wait_line(self, pattern, count=1, timeout=600):
        rx = re.compile(pattern)
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                hits = [t for t, l in self.lines if rx.search(l)]
                if len(hits) >= count:
                    return hits[count - 1]
                left = end - time.monotonic()
                if left <= 0:
                    raise RuntimeError("no line /%s/ (x%d); journal:\n%s" % (pattern, count, "\n".join(l for _, l in self.lines[-20:])))
                self.cond.wait(left)

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK

    def memory(self):
        out = {}
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    out[key] = int(value.split()[0]) * 1024
        return out

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout=120)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tasks", type=int, default=1000)
    ap.add_argument("--folders", type=int, default=100000)
    ap.add_argument("--idle", type=int, default=60, help="seconds of idle measurement")
    ap.add_argument("--bursts", type=int, default=10)
    ap.add_argument("--delay", type=int, default=500, help="the real-time task's RealtimeDelay (ms)")
    ap.add_argument("--dir", default=os.environ.get("QM_BENCH_DIR", "/dev/shm"),
                    help="where the world goes (default /dev/shm: removing 100,000 folders from a disk with discard takes minutes)")
    ap.add_argument("--results", help="append the section to this results file")
    args = ap.parse_args()

    base = tempfile.mkdtemp(prefix="qm-service-bench.", dir=args.dir)
    try:
        t0 = time.monotonic()
        config, tree, count, per = make_world(base, args.tasks, args.folders, args.delay)
        print("world: %d scheduled tasks, real-time tree of %d folders (%.1f s to make)"
              % (args.tasks, count, time.monotonic() - t0), flush=True)
        env = {"PATH": "/usr/bin:/bin", "HOME": base, "LANG": "C",
               "QUILLMERE_CONFIG_DIR": config, "XDG_RUNTIME_DIR": os.path.join(base, "run")}
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        start = time.monotonic()
        svc = Corvale(env)
        svc.wait_line(r"scheduler started")
        startup = time.monotonic() - start
        print("start-up: %.2f s" % startup, flush=True)
        # The first real-time run copies the tree's folders; wait for it so that the
        # service is at rest. (The start itself raised no run: nothing changed yet.)
        time.sleep(2)
        mem_start = svc.memory()

        cpu0, wall0 = svc.cpu_seconds(), time.monotonic()
        time.sleep(args.idle)
        cpu1, wall1 = svc.cpu_seconds(), time.monotonic()
        idle_pct = 100.0 * (cpu1 - cpu0) / (wall1 - wall0)
        mem_idle = svc.memory()
        print("idle: %.3f %% CPU over %d s, RSS %.1f MiB (peak %.1f MiB)"
              % (idle_pct, args.idle, mem_idle["VmRSS"] / 2**20, mem_idle["VmHWM"] / 2**20), flush=True)

        delays = []
        dirs = sorted(os.listdir(tree))
        for n in range(args.bursts):
            # A burst: 20 files over about 200 ms in folders spread over the tree.
            last = 0.0
            for k in range(20):
                sub = os.path.join(tree, dirs[(n * 20 + k) % len(dirs)], "s%04d" % ((n * 37 + k * 11) % min(50, per)))
                with open(os.path.join(sub, "burst%d-%d.txt" % (n, k)), "w") as f:
                    f.write("x" * 100)
                last = time.monotonic()
                time.sleep(0.01)
            started = svc.wait_line(r"task 0001 .* started \(real-time change\)", n + 1)
            delays.append((started - last) * 1000.0)
            svc.wait_line(r"task 0001 .* run ended", n + 1)
            print("burst %d: run started %.1f ms after the last write" % (n + 1, delays[-1]), flush=True)
        mem_end = svc.memory()
        code = svc.stop()
        runs = sum(1 for _, l in svc.lines if "started (" in l)

        facts = run_bench.machine_facts(base)
        over = [d - args.delay for d in delays]
        section = [
            "## Schedule service (corvale, release build)",
            "",
            "Machine: %s, %s cores, %s; world on %s; load before %s. `bench/service.sh`."
            % (facts["cpu"], facts["nproc"], facts["memory"], facts["file system"], facts["load_before"]),
            "",
            "| figure | value |",
            "|---|---|",
            "| tasks scheduled | %d (daily and weekly items) + 1 real-time task |" % args.tasks,
            "| folders watched in real time | %d |" % count,
            "| start-up (until the scheduler runs) | %.2f s |" % startup,
            "| CPU while idle (%d s) | %s |" % (args.idle, cpu_text(idle_pct, args.idle)),
            "| resident memory at rest | %.1f MiB |" % (mem_idle["VmRSS"] / 2**20),
            "| peak resident memory (start-up, %d runs) | %.1f MiB |" % (runs, mem_end["VmHWM"] / 2**20),
            "| RealtimeDelay | %d ms |" % args.delay,
            "| last write of a burst to the run's start, %d bursts | median %.1f ms, min %.1f ms, max %.1f ms |"
            % (len(delays), statistics.median(delays), min(delays), max(delays)),
            "| of which beyond RealtimeDelay | median %.1f ms, max %.1f ms |" % (statistics.median(over), max(over)),
            "| runs started | %d (one per burst) |" % runs,
            "| exit code after SIGTERM | %d |" % code,
            "",
        ]
        text = "\n".join(section)
        print()
        print(text)
        if args.results:
            replace_section(args.results, section[0], text)
    finally:
        shutil.rmtree(base, ignore_errors=True)


def cpu_text(pct, seconds):
    """The idle CPU figure; /proc counts in clock ticks, so no tick at all is a bound."""
    if pct == 0:
        return "below %.3f %% (not one clock tick of %d ms in %d s)" % (100.0 / CLK_TCK / seconds, 1000 // CLK_TCK, seconds)
    return "%.3f %%" % pct


def replace_section(path, title, text):
    """Writes `text` as the section `title` of the results file, keeping the other sections."""
    old = open(path).read() if os.path.exists(path) else "# Benchmark results\n"
    parts = re.split(r"(?m)^(?=## )", old)
    kept = [p for p in parts if not p.startswith(title)]
    body = "".join(kept).rstrip("\n") + "\n\n" + text
    with open(path, "w") as f:
        f.write(body.rstrip("\n") + "\n")


if __name__ == "__main__":
    sys.exit(main())
