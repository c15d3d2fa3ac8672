#!/usr/bin/python3
"""Whole-run benchmarks: brindle against rsync, unison and rclone on the same trees.

Every tool synchronises fresh copies of the same deterministic trees, in alternation,
several times; each run is measured (wall time, peak memory of its process tree) and its
result is verified (the target must equal the source afterwards), so a tool that does
nothing is reported as "did not sync", never as fast. The lower bounds are measured in
the same run on the same trees: the bare walk of both trees and `cp -a`.

Started by bench/run.sh, which builds the tools first; see bench/README.md.
"""

import argparse
import datetime
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Tree sizes and repetitions. Quick mode shrinks the trees (same shapes) and repeats less.
FULL = {
    "overrides": {"small": [], "many": [], "big": [], "million": []},
    "reps": {"small-initial": 3, "small-nochange": 5, "small-changes": 3, "many-nochange": 3,
             "big-initial": 3, "million-nochange": 3, "one-file-startup": 1},
    "timeout": 600,
}
QUICK = {
    "overrides": {
        "small": ["files=5000"],
        "many": ["files=50000"],
        "big": ["large_files=3", "large_min_size=67108864", "large_max_size=100663296"],
        "million": ["files=200000"],
    },
    "reps": {"small-initial": 2, "small-nochange": 3, "small-changes": 2, "many-nochange": 2,
             "big-initial": 2, "million-nochange": 1, "one-file-startup": 1},
    "timeout": 180,
}

# Scenario name, tree preset, kind. Kinds: "initial" (empty target), "nochange" (target
# already equal), "changes" (target equal to the tree before the change set), "startup"
# (a task of one file, timed by hyperfine against the bare process start).
SCENARIOS = [
    ("small-initial", "small", "initial"),
    ("small-nochange", "small", "nochange"),
    ("small-changes", "small", "changes"),
    ("many-nochange", "many", "nochange"),
    ("big-initial", "big", "initial"),
    ("million-nochange", "million", "nochange"),
    ("one-file-startup", "one", "startup"),
]

# brindle's columns: the task's sync method. "brindle" is the exact copy (like rsync --delete);
# the no-change scenarios also run the update and two-way methods, each with its own state.
BRINDLE_METHODS = {"brindle": 2, "brindle update": 0, "brindle two-way": 3}
# Suffix of the columns of another build (--baseline), run in alternation with this one.
BASELINE = " (baseline)"
PEERS = ("rsync -a", "rsync -a --delete", "rsync -an --delete", "unison", "rclone sync", "rclone bisync")

TASK_ID = "0001"
# The exclusion patterns a task saved by the product carries.
DEFAULT_EXCLUSION = ("thumbs.db;~*.tmp;~*.xlsx;*.tmp;~$*;%appdata%\\Quillmere\\Logs;"
                     "*.~$quillmere;*(Conflict-Source);*(Conflict-Target)")


STARTED = time.monotonic()


def log(msg):
    t = int(time.monotonic() - STARTED)
    print("[%2d:%02d] %s" % (t // 60, t % 60, msg), file=sys.stderr, flush=True)


class Tool:
    """One column of the table: how to run it and what its result must be."""

    def __init__(self, name, kind, argv, env=None, stateful=False, syncs=True, needs=None,
                 prepare=None):
        self.name = name          # label in the table
        self.kind = kind          # "engine", "baseline" (another build), "peer" or "bound"
        self.argv = argv          # function(ctx) -> argument vector
        self.env = env or (lambda ctx: {})
        self.stateful = stateful  # keeps state between runs (archive, snapshot, listings)
        self.syncs = syncs        # the target must equal the source afterwards
        self.needs = needs        # executable that must exist
        self.prepare = prepare    # function(ctx) run before each measured or setup run


class Ctx:
    """Paths of one tool's run: source, target and its private state folder."""

    def __init__(self, src, dst, state, scenario_kind, first_run):
        self.src, self.dst, self.state = src, dst, state
        self.kind = scenario_kind
        self.first_run = first_run  # no state yet: tools that need a first-run flag get it


def write_brindle_task(ctx, threads, method=2):
    config = os.path.join(ctx.state, "config")
    groups = os.path.join(config, "Task Groups")
    os.makedirs(groups, exist_ok=True)
    keys = [
        ("ID", TASK_ID), ("Name", "Benchmark"), ("RealTimeEnabled", "0"),
        ("SyncMethod", str(method)),  # 2, exact copy: the target becomes the source, like rsync --delete
        ("SourceFolder0", ctx.src.rstrip("/") + "/"), ("TargetFolder0", ctx.dst.rstrip("/") + "/"),
        ("Exclusion0", DEFAULT_EXCLUSION),
        ("ExcludeSystem", "1"), ("ExcludeHidden", "0"), ("ExcludeReadOnly", "0"),
        ("ExcludeEmptyFolder", "0"), ("NoExtFiles", "0"), ("ExcludeSubFolder", "0"),
        ("SmallerSize", "0"), ("GreaterSize", "0"), ("DateBeforeEnabled", "0"),
        ("DateAfterEnabled", "0"),
        ("DaysOlder", "0"),  # a missing key means 300 days: the old files would be skipped
        ("LogType", "1"), ("LogFilePath", ""), ("LogFolder", ""), ("LogOnlyLastSync", "0"),
        ("LogDynamicFilePath", ""), ("LogFileSizeLimitation", "0"), ("LogFileSize", "1000"),
        ("ThreadNumber", str(threads)), ("SourceNameConv", "0"), ("SourceNameRule", ""),
        ("TargetNameConv", "0"), ("TargetNameRule", ""), ("RenameInterval", "60"),
        ("TimeAccuracy", "0"),
        ("UseRecyclebin", "0"),  # deleted files would otherwise fill the Trash
        ("CopyPermission", "0"), ("Verification", "0"), ("ConflictOption", "4"),
        ("SpeedOption", "0"), ("RealtimeDelay", "500"), ("UseServ", "0"),
        ("ComparisonRule", "0"), ("NotifyCondition", "0"), ("NotifyOnSuccess", "0"),
        ("NotifyOnFailure", "0"), ("NotifyOnNoFile", "0"),
    ]
    with open(os.path.join(groups, TASK_ID + ".task"), "w", encoding="utf-8") as f:
        f.write("[%s]\n" % TASK_ID)
        for k, v in keys:
            f.write("%s=%s\n" % (k, v))


def make_tools(args):
    rclone_conf = lambda ctx: os.path.join(ctx.state, "rclone.conf")

    def touch_rclone_conf(ctx):
        open(rclone_conf(ctx), "a").close()

    def brindle_tool(name, method, bindir):
        return Tool(
            name, "engine" if bindir == args.bin else "baseline",
            lambda ctx: [os.path.join(bindir, "brindle"), "/type=1", "/id=" + TASK_ID, "/mode=2"],
            env=lambda ctx: {"QUILLMERE_CONFIG_DIR": os.path.join(ctx.state, "config")},
            stateful=True, needs=os.path.join(bindir, "brindle"),
            prepare=lambda ctx: write_brindle_task(ctx, args.brindle_threads, method))

    walk = os.path.join(args.bin, "qm_walk")
    tools = {name: brindle_tool(name, method, args.bin) for name, method in BRINDLE_METHODS.items()}
    if args.baseline:
        tools.update({name + BASELINE: brindle_tool(name + BASELINE, method, args.baseline)
                      for name, method in BRINDLE_METHODS.items()})
    tools.update({
        "rsync -a": Tool("rsync -a", "peer",
                         lambda ctx: ["rsync", "-a", ctx.src + "/", ctx.dst + "/"], needs="rsync"),
        "rsync -a --delete": Tool(
            "rsync -a --delete", "peer",
            lambda ctx: ["rsync", "-a", "--delete", ctx.src + "/", ctx.dst + "/"], needs="rsync"),
        "rsync -an --delete": Tool(
            "rsync -an --delete", "peer",
            lambda ctx: ["rsync", "-an", "--delete", ctx.src + "/", ctx.dst + "/"],
            syncs=False, needs="rsync"),
        "unison": Tool(
            "unison -batch -auto", "peer",
            lambda ctx: ["unison", ctx.src, ctx.dst, "-batch", "-auto", "-times", "-silent"],
            env=lambda ctx: {"UNISON": os.path.join(ctx.state, "unison")},
            stateful=True, needs="unison",
            prepare=lambda ctx: os.makedirs(os.path.join(ctx.state, "unison"), exist_ok=True)),
        "rclone sync": Tool(
            "rclone sync", "peer",
            lambda ctx: ["rclone", "--config", rclone_conf(ctx), "sync", ctx.src, ctx.dst],
            needs="rclone", prepare=touch_rclone_conf),
        "rclone bisync": Tool(
            "rclone bisync", "peer",
            lambda ctx: (["rclone", "--config", rclone_conf(ctx), "bisync", ctx.src, ctx.dst,
                          "--workdir", os.path.join(ctx.state, "bisync"), "--remove-empty-dirs"]
                         + (["--resync"] if ctx.first_run else [])),
            stateful=True, needs="rclone", prepare=touch_rclone_conf),
        "cp -a": Tool("cp -a", "bound", lambda ctx: ["cp", "-a", ctx.src + "/.", ctx.dst + "/"]),
        "cp -a + syncfs": Tool(
            "cp -a + syncfs", "bound",
            lambda ctx: ["sh", "-c", 'cp -a "$1/." "$2/" && sync -f "$2"', "sh", ctx.src, ctx.dst]),
        "walk": Tool("walk both trees", "bound", lambda ctx: [walk, ctx.src, ctx.dst], syncs=False),
        "walk -j": Tool("walk both trees, %d threads" % args.threads, "bound",
                        lambda ctx: [walk, "-j", str(args.threads), ctx.src, ctx.dst], syncs=False),
        "true": Tool("/bin/true", "bound", lambda ctx: ["/bin/true"], syncs=False),
    })
    return tools


def tools_for(kind, preset, args):
    if kind == "initial":
        names = ["brindle", "rsync -a", "unison", "rclone sync", "rclone bisync", "cp -a", "cp -a + syncfs"]
        bound = "cp -a"
    elif kind == "nochange":
        names = list(BRINDLE_METHODS) + ["rsync -a --delete", "rsync -an --delete", "unison", "rclone sync",
                                         "rclone bisync", "walk", "walk -j"]
        bound = "walk"
    elif kind == "startup":
        names = ["brindle", "true"]
        bound = "true"
    else:
        names = ["brindle", "rsync -a --delete", "unison", "rclone sync", "rclone bisync", "walk", "walk -j"]
        bound = "walk"
    if preset == "million" and not args.slow_peers:
        # Their first run on a million files takes longer than this whole benchmark may.
        names = [n for n in names if n not in ("unison", "rclone bisync")]
    if args.no_peers:
        names = [n for n in names if n not in PEERS]
    if args.baseline:
        names = [m for n in names for m in ([n, n + BASELINE] if n in BRINDLE_METHODS else [n])]
    return names, bound


class Runner:
    def __init__(self, args):
        self.args = args
        self.bin = args.bin
        self.results = {}  # (scenario, tool name) -> runs and status

    # --- helpers -------------------------------------------------------------------------
    def treegen(self, *argv):
        out = subprocess.run([os.path.join(self.bin, "qm_treegen")] + list(argv),
                             capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError("qm_treegen %s: %s" % (" ".join(argv), out.stderr.strip()))
        return out.stdout

    def compare(self, src, dst, contents):
        argv = [os.path.join(self.bin, "qm_walk"), "--compare", "-j", str(self.args.threads)]
        if not contents:
            argv.append("--no-content")
        out = subprocess.run(argv + [src, dst], capture_output=True, text=True)
        return out.returncode == 0, (out.stdout + out.stderr).strip()

    def settle(self, path):
        # Write back what earlier runs left dirty, so it is not billed to the next run.
        subprocess.run(["sync", "-f", path], check=False)

    def each_entry(self, path, argv_of):
        """Runs argv_of(entry) for every top-level entry of path, a few at a time."""
        running = []
        for name in sorted(os.listdir(path)):
            running.append(subprocess.Popen(argv_of(os.path.join(path, name))))
            if len(running) >= self.args.threads:
                if running.pop(0).wait() != 0:
                    raise RuntimeError("setup command failed under " + path)
        for p in running:
            if p.wait() != 0:
                raise RuntimeError("setup command failed under " + path)

    def copy_tree(self, src, dst):
        # Set-up only (not measured): top-level entries in parallel.
        os.makedirs(dst)
        self.each_entry(src, lambda entry: ["cp", "-a", entry, dst + "/"])

    def remove(self, path):
        # Many files at a time: where freed blocks are discarded synchronously (this
        # machine's ext4), a plain rm -rf of a large tree takes many minutes.
        self.treegen("remove", path, "-j", "32")

    def measure(self, tool, ctx, label):
        os.makedirs(ctx.state, exist_ok=True)
        if tool.prepare:
            tool.prepare(ctx)
        env = dict(os.environ)
        env.update(tool.env(ctx))
        logfile = os.path.join(ctx.state, "%s.log" % label)
        argv = [os.path.join(self.bin, "qm_measure"), "--timeout", str(self.args.timeout),
                "--log", logfile, "--"] + tool.argv(ctx)
        out = subprocess.run(argv, capture_output=True, text=True, env=env)
        if out.returncode != 0:
            return {"error": out.stderr.strip() or "could not start"}
        fields = dict(kv.split("=", 1) for kv in out.stdout.split())
        m = {"wall": float(fields["wall"]), "cpu": float(fields["cpu"]),
             "rss_kib": int(fields["rss_kib"]), "exit": int(fields["exit"]),
             "signal": int(fields["signal"]), "timeout": fields["timeout"] == "1", "log": logfile}
        return m

    def failure_of(self, m):
        if "error" in m:
            return "could not run"
        if m["timeout"]:
            return "timeout (> %d s)" % self.args.timeout
        if m["exit"] != 0:
            return "failed (exit %d)" % m["exit"] if m["signal"] == 0 else "failed (signal %d)" % m["signal"]
        return None

    def entry(self, scenario, tool):
        return self.results.setdefault((scenario, tool.name), {"walls": [], "rss": [], "cpu": [],
                                                               "status": None, "tool": tool})

    def fail(self, scenario, tool, status, detail=""):
        e = self.entry(scenario, tool)
        e["status"] = status
        log("    %-28s %s %s" % (tool.name, status, detail))

    def record(self, scenario, tool, rep, m):
        e = self.entry(scenario, tool)
        e["walls"].append(m["wall"])
        e["rss"].append(m["rss_kib"])
        e["cpu"].append(m["cpu"])
        log("    %-28s rep %d: %.3f s, %.1f MiB" % (tool.name, rep + 1, m["wall"], m["rss_kib"] / 1024))

    def check_available(self, scenario, tool):
        if tool.kind == "engine" and self.args.brindle == "skip":
            self.fail(scenario, tool, "not yet")
            return False
        if tool.needs and not (os.path.exists(tool.needs) or shutil.which(tool.needs)):
            self.fail(scenario, tool, "not installed")
            return False
        return True

    def run_and_verify(self, scenario, tool, ctx, label, contents, rep=None, settle=True):
        """One run; True when it ran and (for syncing tools) left target == source."""
        if settle:
            self.settle(ctx.dst)
        m = self.measure(tool, ctx, label)
        failure = self.failure_of(m)
        if failure:
            self.fail(scenario, tool, failure, "(%s)" % m.get("log", m.get("error", "")))
            return False
        if tool.syncs:
            ok, detail = self.compare(ctx.src, ctx.dst, contents)
            if not ok:
                shown = detail.splitlines()[:4]
                self.fail(scenario, tool, "did not sync", "".join("\n      " + l.strip() for l in shown))
                return False
        if rep is not None:
            self.record(scenario, tool, rep, m)
        return True

    def make_one_file_tree(self, tree):
        os.makedirs(tree)
        with open(os.path.join(tree, "one.txt"), "w") as f:
            f.write("one file\n")
        return 1

    def hyperfine(self, scenario, tools, ctxs, runs):
        """Times each tool's command with hyperfine (no shell, warm-up runs first); one
        entry per timed run, in seconds."""
        out_json = os.path.join(self.work, "hyperfine-%s.json" % scenario)
        env = dict(os.environ)
        argv = ["hyperfine", "-N", "--warmup", "5", "--runs", str(runs), "--export-json", out_json]
        for t, ctx in zip(tools, ctxs):
            if t.prepare:
                t.prepare(ctx)
            env.update(t.env(ctx))
            argv.append(" ".join(shlex.quote(a) for a in t.argv(ctx)))
        res = subprocess.run(argv, capture_output=True, text=True, env=env)
        if res.returncode != 0:
            raise RuntimeError("hyperfine: %s" % res.stderr.strip()[-500:])
        with open(out_json) as f:
            return [r["times"] for r in json.load(f)["results"]]

    # --- scenarios -----------------------------------------------------------------------
    def run_scenario(self, scenario, preset, kind, tree, work, files):
        tools_all = make_tools(self.args)
        names, bound = tools_for(kind, preset, self.args)
        tools = [tools_all[n] for n in names]
        reps = self.args.reps or self.mode["reps"][scenario]
        log("== %s (%d files, %d runs each)" % (scenario, files, reps))
        active = [t for t in tools if self.check_available(scenario, t)]
        overrides = self.mode["overrides"].get(preset, [])
        dst = os.path.join(work, "target")
        state_root = os.path.join(work, "state")

        if kind == "nochange":
            # One target shared by all tools: no run changes it. Each syncing tool first
            # repairs a perturbed copy (proof that it synchronises, and its state for the rerun).
            self.copy_tree(tree, dst)
            for t in list(active):
                if not t.syncs:
                    continue
                ctx = Ctx(tree, dst, os.path.join(state_root, slug(t.name)), kind, True)
                self.treegen("perturb", preset, dst, *overrides)
                if not self.run_and_verify(scenario, t, ctx, "setup", contents=False):
                    active.remove(t)
            self.settle(dst)  # nothing below writes, so once is enough
            for rep in range(reps):
                for t in rotate(active, rep):
                    if self.entry(scenario, t)["status"]:
                        continue
                    ctx = Ctx(tree, dst, os.path.join(state_root, slug(t.name)), kind, False)
                    self.run_and_verify(scenario, t, ctx, "run%d" % rep, contents=False, rep=rep,
                                        settle=False)
            self.remove(dst)
            self.remove(state_root)

        elif kind == "initial":
            for rep in range(reps):
                for t in rotate(active, rep):
                    if self.entry(scenario, t)["status"]:
                        continue
                    state = os.path.join(state_root, slug(t.name))
                    self.remove(dst)
                    self.remove(state)
                    os.makedirs(dst)
                    ctx = Ctx(tree, dst, state, kind, True)
                    self.run_and_verify(scenario, t, ctx, "run%d" % rep, contents=True, rep=rep)
                    self.remove(dst)
                    self.remove(state)

        elif kind == "startup":
            # The whole run of a task with one file, nothing to do, against the bare process
            # start; hyperfine repeats each many times, so one repetition here is enough.
            self.copy_tree(tree, dst)
            ctxs = [Ctx(tree, dst, os.path.join(state_root, slug(t.name)), kind, True) for t in active]
            for t, ctx in zip(list(active), list(ctxs)):
                if t.syncs and not self.run_and_verify(scenario, t, ctx, "setup", contents=True):
                    ctxs.remove(ctx)
                    active.remove(t)
            if not shutil.which("hyperfine"):
                for t in active:
                    self.fail(scenario, t, "hyperfine not installed")
            else:
                for rep in range(reps):
                    for t, times in zip(active, self.hyperfine(scenario, active, ctxs, self.args.startup_runs)):
                        m = self.measure(t, ctxs[active.index(t)], "rss%d" % rep)
                        e = self.entry(scenario, t)
                        e["walls"].extend(times)
                        e["rss"].append(m.get("rss_kib", 0))
                        log("    %-28s median of %d: %.1f ms" % (t.name, len(times),
                                                               1000 * statistics.median(times)))
            self.remove(dst)
            self.remove(state_root)

        else:  # changes
            # Each syncing tool keeps its own target; the source moves on by one change-set
            # generation per repetition, so no tree has to be copied or removed between runs.
            targets = {}
            for t in list(active):
                if not t.syncs:
                    continue
                targets[t.name] = os.path.join(work, "targets", slug(t.name))
                self.copy_tree(tree, targets[t.name])
                if t.stateful:
                    # The tool's own sync of the unchanged trees gives it the state a user
                    # has on the day after.
                    ctx = Ctx(tree, targets[t.name], os.path.join(state_root, slug(t.name)), kind, True)
                    if not self.run_and_verify(scenario, t, ctx, "setup", contents=False):
                        active.remove(t)
            walk_target = next(iter(targets.values()), None)
            if walk_target is None:
                walk_target = os.path.join(work, "targets", "walk")
                self.copy_tree(tree, walk_target)
            for rep in range(reps):
                self.treegen("change", preset, tree, *overrides, "-g", str(rep + 1))
                for t in rotate(active, rep):
                    if self.entry(scenario, t)["status"]:
                        continue
                    ctx = Ctx(tree, targets.get(t.name, walk_target),
                              os.path.join(state_root, slug(t.name)), kind, False)
                    self.run_and_verify(scenario, t, ctx, "run%d" % rep, contents=True, rep=rep)
            self.remove(os.path.join(work, "targets"))
            self.remove(state_root)
        return [t.name for t in tools], tools_all[bound].name

    def run(self, mode):
        self.mode = mode
        self.args.timeout = self.args.timeout or mode["timeout"]
        work_root = self.args.dir
        os.makedirs(work_root, exist_ok=True)
        work = tempfile.mkdtemp(prefix="qm-bench-", dir=work_root)
        self.work = work
        self.facts = machine_facts(work)
        self.order = []
        self.files = {}
        self.bounds = {}
        started = time.monotonic()
        try:
            by_preset = {}
            for name, preset, kind in SCENARIOS:
                if self.args.scenarios and name not in self.args.scenarios:
                    continue
                by_preset.setdefault(preset, []).append((name, kind))
            for preset, scenarios in by_preset.items():
                tree = os.path.join(work, preset)
                if preset == "one":
                    files = self.make_one_file_tree(tree)
                else:
                    overrides = self.mode["overrides"][preset]
                    desc = dict(l.split("=", 1) for l in self.treegen("describe", preset, *overrides).split())
                    files = int(desc["total_files"])
                    log("== generating %s: %s files in %s folders" % (preset, files, desc["folders"]))
                    self.treegen("make", preset, tree, *overrides)
                for name, kind in scenarios:
                    self.files[name] = files
                    columns, bound = self.run_scenario(name, preset, kind, tree,
                                                       os.path.join(work, "run"), files)
                    self.order.append((name, columns))
                    self.bounds[name] = bound
                self.remove(tree)
        finally:
            if self.args.keep:
                log("trees kept in %s" % work)
            else:
                self.remove(work)
        self.facts["load_after"] = load_average()
        self.facts["duration"] = "%.1f min" % ((time.monotonic() - started) / 60)


def rotate(items, n):
    if not items:
        return []
    n %= len(items)
    return items[n:] + items[:n]


def slug(name):
    return "".join(c if c.isalnum() else "_" for c in name)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def command_output(argv):
    try:
        out = subprocess.run(argv, capture_output=True, text=True, timeout=30)
        return (out.stdout or out.stderr).strip().splitlines()[0]
    except (OSError, IndexError, subprocess.TimeoutExpired):
        return "not installed"


def machine_facts(path):
    mem = "?"
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                mem = "%.1f GiB" % (int(line.split()[1]) / 1024 / 1024)
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    # Only the type: the report names no path, device or mount option of the machine.
    fs = command_output(["findmnt", "-n", "-o", "FSTYPE", "-T", path])
    return {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "cpu": cpu,
        "nproc": str(os.cpu_count()),
        "memory": mem,
        "file system": fs,
        "load_before": load_average(),
        "rsync": command_output(["rsync", "--version"]),
        "unison": command_output(["unison", "-version"]),
        "rclone": command_output(["rclone", "version"]),
        "cp": command_output(["cp", "--version"]),
    }


# --- report ----------------------------------------------------------------------------
def fmt_s(v):
    if v < 0.1:
        return "%.1f ms" % (v * 1000)
    return ("%.3f s" % v) if v < 10 else ("%.2f s" % v) if v < 100 else ("%.0f s" % v)


def fmt_mib(kib):
    return "%.1f MiB" % (kib / 1024) if kib < 1024 * 1024 else "%.2f GiB" % (kib / 1024 / 1024)


def fmt_ratio(r):
    return "%.2f×" % r


def summarise(runner):
    """Per (scenario, tool): median wall, median peak RSS, or the failure status."""
    table = {}
    for (scenario, name), e in runner.results.items():
        if e["status"] or not e["walls"]:
            table[(scenario, name)] = {"status": e["status"] or "no runs", "kind": e["tool"].kind}
        else:
            table[(scenario, name)] = {"wall": statistics.median(e["walls"]),
                                       "rss": statistics.median(e["rss"]),
                                       "runs": len(e["walls"]), "kind": e["tool"].kind}
    return table


def render(runner, mode_name, command):
    table = summarise(runner)
    lines = []
    f = runner.facts
    lines.append("Measured %s, %s mode (`%s`), %s." % (f["date"], mode_name, command, f["duration"]))
    lines.append("")
    lines.append("| machine | |")
    lines.append("|---|---|")
    for key in ("cpu", "nproc", "memory", "file system"):
        lines.append("| %s | %s |" % (key, f[key]))
    lines.append("| load average (before / after) | %s / %s |" % (f["load_before"], f["load_after"]))
    for key in ("rsync", "unison", "rclone", "cp"):
        lines.append("| %s | %s |" % (key, f[key]))
    lines.append("")
    lines.append("| scenario | tool | median wall | peak RSS | RSS per file | × lower bound | × best peer | runs |")
    lines.append("|---|---|--:|--:|--:|--:|--:|--:|")
    for scenario, columns in runner.order:
        files = runner.files[scenario]
        bound = table.get((scenario, runner.bounds[scenario]), {})
        peers = [table[(scenario, c)]["wall"] for c in columns
                 if table.get((scenario, c), {}).get("kind") == "peer" and "wall" in table[(scenario, c)]
                 and not c.startswith("rsync -an")]
        best = min(peers) if peers else None
        for c in columns:
            r = table.get((scenario, c))
            if r is None:
                continue
            if "wall" not in r:
                lines.append("| %s | %s | %s | – | – | – | – | – |" % (scenario, c, r["status"]))
                continue
            lb = fmt_ratio(r["wall"] / bound["wall"]) if "wall" in bound and bound["wall"] > 0 else "–"
            bp = fmt_ratio(r["wall"] / best) if best else "–"
            per_file = "%.0f B" % (r["rss"] * 1024 / files) if files else "–"
            lines.append("| %s | %s | %s | %s | %s | %s | %s | %d |" % (
                scenario, c, fmt_s(r["wall"]), fmt_mib(r["rss"]), per_file, lb, bp, r["runs"]))
    lines.append("")
    lines.append("Lower bound: `cp -a` for the copies, the bare walk of both trees (one thread) for the "
                 "reruns. Best peer: the fastest rsync, unison or rclone run that synchronised "
                 "(the dry run `rsync -an` is not a sync and is not counted).")
    lines.append("")
    lines.extend(targets(runner, table))
    return "\n".join(lines) + "\n"


def targets(runner, table):
    def get(scenario, tool):
        return table.get((scenario, tool), {})

    def status(scenario):
        b = get(scenario, "brindle")
        if not b:
            return None, "not measured"
        if "wall" not in b:
            return None, b["status"]
        return b, None

    out = ["| target for brindle | status |", "|---|---|"]

    b, why = status("many-nochange")
    if b:
        peers = [get("many-nochange", c)["wall"] for c in ("rsync -a --delete", "unison -batch -auto",
                                                             "rclone sync", "rclone bisync")
                 if "wall" in get("many-nochange", c)]
        walk = get("many-nochange", "walk both trees").get("wall")
        if not peers:
            why = "not measured (no peer ran)"
        else:
            ok = all(b["wall"] < p for p in peers) and walk and b["wall"] <= 2 * walk
            why = "%s (%.2f× walk)" % ("met" if ok else "missed", b["wall"] / walk if walk else 0)
    out.append("| no-change rerun of many: faster than every peer, within 2× of walking both trees | %s |" % why)

    b, why = status("small-initial")
    if b:
        rs = get("small-initial", "rsync -a").get("wall")
        cp = get("small-initial", "cp -a").get("wall")
        if not rs:
            why = "not measured (rsync did not run)"
        else:
            ok = cp and b["wall"] <= rs and b["wall"] <= 1.5 * cp
            why = "%s (%.2f× rsync, %.2f× cp -a)" % ("met" if ok else "missed", b["wall"] / rs,
                                                    b["wall"] / cp if cp else 0)
    out.append("| initial copy of small: no slower than rsync, within 1.5× of cp -a | %s |" % why)

    b, why = status("big-initial")
    if b:
        cp = get("big-initial", "cp -a").get("wall")
        ok = cp and b["wall"] <= 1.2 * cp
        why = "%s (%.2f× cp -a)" % ("met" if ok else "missed", b["wall"] / cp if cp else 0)
    out.append("| copy of big: within 1.2× of cp | %s |" % why)

    b, why = status("million-nochange")
    if b:
        per_file = b["rss"] * 1024 / runner.files["million-nochange"]
        why = "%s (%.0f B per file)" % ("met" if per_file < 250 else "missed", per_file)
    out.append("| no-change run of million: peak memory under 250 bytes per file | %s |" % why)

    walk_j = "walk both trees, %d threads" % runner.args.threads
    for scenario in ("small-nochange", "many-nochange", "million-nochange"):
        walk = get(scenario, walk_j).get("wall")
        for name in BRINDLE_METHODS:
            b = get(scenario, name)
            if not b:
                continue
            if "wall" in b and walk:
                r = b["wall"] / walk
                why = "%s (%.2f× the %d-thread walk)" % ("met" if r <= 2 else "missed", r, runner.args.threads)
            else:
                why = b.get("status", "not measured")
            out.append("| %s, %s: within 2× of walking both trees with %d threads | %s |" % (
                scenario, name, runner.args.threads, why))
    b, why = status("small-changes")
    if b:
        walk = get("small-changes", walk_j).get("wall")
        r = b["wall"] / walk if walk else 0
        why = "%s (%.2f× the %d-thread walk)" % ("met" if walk and r <= 3 else "missed", r, runner.args.threads)
    out.append("| small-changes: within 3× of walking both trees with %d threads | %s |" % (runner.args.threads, why))
    b, why = status("one-file-startup")
    if b:
        bare = get("one-file-startup", "/bin/true").get("wall")
        if bare is None:
            why = "not measured"
        else:
            above = (b["wall"] - bare) * 1000
            why = "%s (%.1f ms above /bin/true, medians)" % ("met" if above < 10 else "missed", above)
    out.append("| run of a one-file task: under 10 ms above /bin/true | %s |" % why)

    if runner.args.baseline:
        # Another build in the same run: the ratio of the medians (below 1 is faster).
        for scenario, _ in runner.order:
            for name in BRINDLE_METHODS:
                b, base = get(scenario, name), get(scenario, name + BASELINE)
                if "wall" in b and "wall" in base:
                    out.append("| %s, %s: against the baseline build | %.2f× (%s against %s) |" % (
                        scenario, name, b["wall"] / base["wall"], fmt_s(b["wall"]), fmt_s(base["wall"])))
    return out


def write_section(path, title, body):
    """Writes body as the section "## title" of the results file, keeping every other
    section (other benchmarks write theirs into the same file)."""
    heading = "## " + title
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        lines = ["# Benchmark results", ""]
    section = [heading, ""] + body.rstrip("\n").splitlines() + [""]
    if heading in lines:
        start = lines.index(heading)
        end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
        lines[start:end] = section
    else:
        if lines and lines[-1] != "":
            lines.append("")
        lines.extend(section)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines).rstrip("\n") + "\n")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "bin"),
                   help="folder with brindle and the qm_* tools")
    p.add_argument("--quick", action="store_true", help="smaller trees, fewer runs (a few minutes)")
    p.add_argument("--scenarios", nargs="+", choices=[s[0] for s in SCENARIOS], help="run only these")
    p.add_argument("--reps", type=int, default=0, help="runs per tool and scenario (default: by tree)")
    p.add_argument("--brindle", choices=["run", "skip"], default="run",
                   help="skip: report the brindle column as 'not yet'")
    p.add_argument("--brindle-threads", type=int, default=2, help="ThreadNumber of the task (product default 2)")
    p.add_argument("--baseline", metavar="BINDIR",
                   help="also run the brindle of another build (its bin folder), in alternation, "
                   "as the columns \"brindle ... (baseline)\"")
    p.add_argument("--no-peers", action="store_true", help="leave rsync, unison and rclone out")
    p.add_argument("--threads", type=int, default=os.cpu_count() or 1,
                   help="threads of the parallel walk and of the result checks")
    p.add_argument("--slow-peers", action="store_true",
                   help="also run unison and rclone bisync on the million tree (tens of minutes)")
    p.add_argument("--timeout", type=int, default=0, help="limit per run in seconds")
    p.add_argument("--startup-runs", type=int, default=50, help="hyperfine runs per command in one-file-startup")
    p.add_argument("--dir", default=os.environ.get("QM_BENCH_DIR", "/tmp"),
                   help="folder for the trees (default $QM_BENCH_DIR or /tmp)")
    p.add_argument("--keep", action="store_true", help="keep the trees afterwards")
    p.add_argument("--results", help="also write the report to this markdown file, as one section "
                   "(the file's other sections are kept)")
    p.add_argument("--section", default="Whole runs",
                   help="title of that section (default: Whole runs)")
    args = p.parse_args()

    mode_name = "quick" if args.quick else "full"
    runner = Runner(args)
    runner.run(QUICK if args.quick else FULL)
    shown, skip = [], False
    for a in sys.argv[1:]:
        if skip:
            skip = False
        elif a in ("--results", "--bin", "--dir", "--section", "--baseline"):
            skip = True
        elif not a.startswith(("--results=", "--bin=", "--dir=", "--section=", "--baseline=")):
            shown.append(a)
    report = render(runner, mode_name, " ".join(["bench/run.sh"] + shown))
    print(report)
    if args.results:
        write_section(args.results, args.section, report)


if __name__ == "__main__":
    main()
