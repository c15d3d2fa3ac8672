#!/usr/bin/python3
"""Remote targets: brindle against rclone sync (and rsync over ssh) on the same loopback
servers, side by side in one run.

    bench/run_remote.sh [--files 20000] [--threads 4] [--big-mib 1024] [--results bench/RESULTS.md]

Scenarios, on an SFTP server (sshd, internal-sftp) and an FTP server (pyftpdlib), both
started from tests/servers/ on 127.0.0.1:
  initial   upload of FILES small files (1-16 KiB, 200 folders) to an empty folder
  nochange  the same again with nothing to do
  big       one file of BIG-MIB MiB, against `curl -T` (FTP) and OpenSSH `sftp put` (SFTP)
brindle runs the task headlessly with ThreadNumber = THREADS; rclone gets the same
number of parallel transfers (--transfers and --checkers); rsync -a --delete runs over ssh
(one stream, it has no parallel transfers). Wall-clock seconds, best of --reps runs.
"""
import argparse
import os
import platform
import random
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from run_bench import machine_facts, write_section  # noqa: E402

SERVERS = os.path.join(ROOT, "tests", "servers")
TASK_ID = "0001"


class Server:
    def __init__(self, argv):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.info = {}
        self.keys = []
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            if line == "READY":
                break
            key, _, value = line.partition(" ")
            if key == "KEY":
                self.keys.append(value)
            else:
                self.info[key] = value
        if "PORT" not in self.info:
            raise SystemExit("a test server did not start: " + " ".join(argv))
        self.port = int(self.info["PORT"])

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def make_tree(root, files, seed=7):
    rnd = random.Random(seed)
    folders = max(1, files // 100)
    for i in range(files):
        d = os.path.join(root, "d%03d" % (i % folders))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%05d.dat" % i), "wb") as f:
            f.write(rnd.randbytes(rnd.randint(1024, 16384)))


def make_big(path, mib):
    chunk = random.Random(3).randbytes(1 << 20)
    with open(path, "wb") as f:
        for i in range(mib):
            f.write(chunk[i % 7:] + chunk[:i % 7])


def empty_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def timed(argv, env=None, cwd=None):
    start = time.perf_counter()
    r = subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if r.returncode != 0:
        raise SystemExit("failed (%d): %s\n%s" % (r.returncode, " ".join(argv), r.stderr[-2000:]))
    return wall


def count_files(root):
    return sum(len(f) for _, _, f in os.walk(root))


class Brindle:
    def __init__(self, binary, state, threads):
        self.binary, self.state, self.threads = binary, state, threads
        self.home = os.path.join(state, "home")
        self.config = os.path.join(state, "config")
        os.makedirs(os.path.join(self.home, ".ssh"), exist_ok=True)
        os.makedirs(os.path.join(self.config, "Task Groups"), exist_ok=True)

    def trust(self, sftp, ftp_host):
        with open(os.path.join(self.home, ".ssh", "known_hosts"), "w") as f:
            f.write(sftp.info["HOSTKEY"] + "\n")
        shutil.copy(sftp.keys[0], os.path.join(self.home, ".ssh", "id_ed25519"))
        os.chmod(os.path.join(self.home, ".ssh", "id_ed25519"), 0o600)
        netrc = os.path.join(self.home, ".netrc")
        with open(netrc, "w") as f:
            f.write("machine %s login tester password secret\n" % ftp_host)
        os.chmod(netrc, 0o600)

    def run(self, source, target_url):
        snapshot = os.path.join(self.config, "Snapshot")
        keys = [("ID", TASK_ID), ("Name", "Remote benchmark"), ("SyncMethod", "2"),
                ("SourceFolder0", source), ("TargetFolder0", target_url), ("UseServ", "1"),
                ("ExcludeHidden", "0"), ("ExcludeSystem", "1"), ("DaysOlder", "0"),
                ("ThreadNumber", str(self.threads)), ("UseRecyclebin", "0"), ("LogType", "1"),
                ("LogFilePath", os.path.join(self.state, "run.log")), ("LogOnlyLastSync", "1")]
        with open(os.path.join(self.config, "Task Groups", TASK_ID + ".task"), "w") as f:
            f.write("[%s]\n" % TASK_ID + "".join("%s=%s\n" % kv for kv in keys))
        env = {"HOME": self.home, "PATH": "/usr/bin:/bin", "LANG": "C",
               "QUILLMERE_CONFIG_DIR": self.config, "XDG_RUNTIME_DIR": self.state}
        wall = timed([self.binary, "/type=1", "/id=" + TASK_ID, "/mode=2"], env=env, cwd=self.home)
        return wall

    def forget(self):
        shutil.rmtree(os.path.join(self.config, "Snapshot"), ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--brindle", default=os.path.join(ROOT, "build", "release", "bin", "brindle"))
    p.add_argument("--files", type=int, default=20000)
    p.add_argument("--threads", type=int, default=4)
    p.add_argument("--big-mib", type=int, default=1024)
    p.add_argument("--reps", type=int, default=1)
    p.add_argument("--work", default=os.environ.get("QM_BENCH_DIR", "/tmp"))
    p.add_argument("--results", help="write the table into this results file")
    p.add_argument("--section", default="Remote targets")
    args = p.parse_args()
    args.brindle = os.path.abspath(args.brindle)

    work = os.path.join(args.work, "qm-remote-bench-%d" % os.getpid())
    os.makedirs(work)
    facts = machine_facts(work)
    servers = []
    try:
        src = os.path.join(work, "src")
        make_tree(src, args.files)
        big_src = os.path.join(work, "big-src")
        os.makedirs(big_src)
        make_big(os.path.join(big_src, "big.bin"), args.big_mib)
        state = os.path.join(work, "sftp-state")
        os.makedirs(state)
        sftp = Server(["/usr/bin/python3", os.path.join(SERVERS, "sftp_server.py"), "--state", state])
        servers.append(sftp)
        # rsync needs a shell on the server: a second sshd, used by rsync alone.
        shell_state = os.path.join(work, "ssh-state")
        os.makedirs(shell_state)
        shell = Server(["/usr/bin/python3", os.path.join(SERVERS, "sftp_server.py"), "--state", shell_state,
                        "--allow-shell"])
        servers.append(shell)
        ftp_root = os.path.join(work, "ftp-root")
        os.makedirs(ftp_root)
        ftp_state = os.path.join(work, "ftp-state")
        os.makedirs(ftp_state)
        ftp = Server(["/usr/bin/python3", os.path.join(SERVERS, "ftp_server.py"), "--root", ftp_root,
                      "--state", ftp_state])
        servers.append(ftp)
        sftp_root = os.path.join(work, "sftp-root")
        os.makedirs(sftp_root)

        b = Brindle(args.brindle, os.path.join(work, "brindle"), args.threads)
        b.trust(sftp, "127.0.0.1")
        key = sftp.keys[0]
        known = os.path.join(b.home, ".ssh", "known_hosts")
        user = sftp.info["USER"]
        shell_known = os.path.join(work, "ssh-known_hosts")
        with open(shell_known, "w") as f:
            f.write(shell.info["HOSTKEY"] + "\n")
        ssh = "ssh -p %d -i %s -o UserKnownHostsFile=%s -o BatchMode=yes" % (shell.port, shell.keys[0], shell_known)
        obscured = subprocess.run(["rclone", "obscure", "secret"], capture_output=True, text=True).stdout.strip()
        rclone_conf = os.path.join(work, "rclone.conf")
        open(rclone_conf, "w").close()
        par = ["--transfers", str(args.threads), "--checkers", str(args.threads)]
        remotes = {
            "sftp": (":sftp,host=127.0.0.1,port=%d,user=%s,key_file=%s,known_hosts_file=%s:" % (sftp.port, user, key, known),
                     lambda sub: os.path.join(sftp_root, sub),
                     lambda sub: "sftp://%s@127.0.0.1:%d%s" % (user, sftp.port, os.path.join(sftp_root, sub))),
            "ftp": (":ftp,host=127.0.0.1,port=%d,user=tester,pass=%s:" % (ftp.port, obscured),
                    lambda sub: os.path.join(ftp_root, sub),
                    lambda sub: "ftp://tester@127.0.0.1:%d/%s" % (ftp.port, sub)),
        }

        rows = []  # (protocol, scenario, tool, seconds)

        def best(fn, prepare=None):
            times = []
            for _ in range(args.reps):
                if prepare:
                    prepare()
                times.append(fn())
            return min(times)

        for proto in ("sftp", "ftp"):
            rc_remote, on_disk, url = remotes[proto]
            rc_path = (lambda sub: on_disk(sub)) if proto == "sftp" else (lambda sub: "/" + sub)
            # brindle
            def b_initial():
                empty_folder(on_disk("brindle"))
                b.forget()
            rows.append((proto, "initial", "brindle", best(lambda: b.run(src, url("brindle")), b_initial)))
            assert count_files(on_disk("brindle")) == args.files, "brindle did not copy everything"
            rows.append((proto, "nochange", "brindle", best(lambda: b.run(src, url("brindle")))))
            # rclone sync
            rc = ["rclone", "--config", rclone_conf, "sync", src, rc_remote + rc_path("rclone")] + par
            rows.append((proto, "initial", "rclone sync", best(lambda: timed(rc), lambda: empty_folder(on_disk("rclone")))))
            assert count_files(on_disk("rclone")) == args.files
            rows.append((proto, "nochange", "rclone sync", best(lambda: timed(rc))))
            if proto == "sftp":
                rs = ["rsync", "-a", "--delete", "-e", ssh, src + "/", "%s@127.0.0.1:%s/" % (user, on_disk("rsync"))]
                rows.append((proto, "initial", "rsync -a --delete -e ssh",
                             best(lambda: timed(rs), lambda: empty_folder(on_disk("rsync")))))
                rows.append((proto, "nochange", "rsync -a --delete -e ssh", best(lambda: timed(rs))))

            # One big file.
            def big_prepare():
                empty_folder(on_disk("big"))
                b.forget()
            rows.append((proto, "big", "brindle", best(lambda: b.run(big_src, url("big")), big_prepare)))
            if proto == "ftp":
                netrc = os.path.join(b.home, ".netrc")
                cmd = ["curl", "-s", "--netrc-file", netrc, "-T", os.path.join(big_src, "big.bin"),
                       "ftp://127.0.0.1:%d/big/big.bin" % ftp.port]
                rows.append((proto, "big", "curl -T", best(lambda: timed(cmd), lambda: empty_folder(on_disk("big")))))
            else:
                batch = os.path.join(work, "sftp-batch")
                with open(batch, "w") as f:
                    f.write("put %s %s\n" % (os.path.join(big_src, "big.bin"), os.path.join(on_disk("big"), "big.bin")))
                cmd = ["sftp", "-q", "-b", batch, "-i", key, "-o", "UserKnownHostsFile=" + known, "-P",
                       str(sftp.port), "%s@127.0.0.1" % user]
                rows.append((proto, "big", "sftp put", best(lambda: timed(cmd), lambda: empty_folder(on_disk("big")))))
            for tool in ("rclone",):
                cmdr = ["rclone", "--config", rclone_conf, "sync", big_src, rc_remote + rc_path("big")] + par
                rows.append((proto, "big", "rclone sync", best(lambda: timed(cmdr), lambda: empty_folder(on_disk("big")))))
            for sub in ("brindle", "rclone", "rsync", "big"):
                shutil.rmtree(on_disk(sub), ignore_errors=True)

        m = facts
        out = ["Machine: %s, %s cores, %s, %s; load %s before the run. "
               "Loopback servers on the same machine; %s; %s." %
               (m["cpu"], m["nproc"], m["memory"], m["file system"], m["load_before"], m["rclone"], m["rsync"]),
               "Trees: %d files of 1-16 KiB in %d folders; one file of %d MiB. brindle ThreadNumber %d, "
               "rclone --transfers %d --checkers %d; best of %d run(s), wall-clock seconds." %
               (args.files, max(1, args.files // 100), args.big_mib, args.threads, args.threads, args.threads,
                args.reps), "",
               "| server | scenario | tool | seconds | vs brindle |", "|---|---|---|---|---|"]
        for proto, scen, tool, wall in rows:
            bw = next(w for p2, s2, t2, w in rows if p2 == proto and s2 == scen and t2 == "brindle")
            out.append("| %s | %s | %s | %.2f | %s |" % (proto, scen, tool, wall,
                                                        "" if tool == "brindle" else "%.2f×" % (wall / bw)))
        text = "\n".join(out) + "\n"
        print(text)
        if args.results:
            write_section(args.results, args.section, text)
    finally:
        for s in servers:
            s.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
