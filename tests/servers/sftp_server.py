#!/usr/bin/python3
"""An SFTP server for tests: OpenSSH's sshd with internal-sftp on a free port of
127.0.0.1, with its own configuration, host key and authorized_keys, all in --state.

    sftp_server.py --state DIR [--passphrase TEXT] [--port N] [--allow-shell]

With --port it listens there (a restart). It makes a host key, a client key without passphrase (client_ed25519) and, with
--passphrase, a second client key protected by it (client_locked); both are authorized.
Once sshd listens it prints "PORT <n>", "USER <login>", "HOSTKEY <known_hosts line>",
"FINGERPRINT <SHA256:...>" and "KEY <path>" lines on standard output. It stops sshd and
every session it started when it gets SIGTERM or SIGINT or its standard input closes.
"""
import argparse
import os
import pwd
import signal
import socket
import subprocess
import sys
import time

from serverlib import free_port, stop_with_parent

SSHD = "/usr/sbin/sshd"


def keygen(path, comment, passphrase=""):
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-C", comment, "-f", path],
                   check=True, stdin=subprocess.DEVNULL)


def fingerprint(pub):
    out = subprocess.run(["ssh-keygen", "-l", "-E", "sha256", "-f", pub], check=True,
                         capture_output=True, text=True).stdout
    return out.split()[1]


def descendants(root):
    """The processes below `root`, found by their parent ids."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2) as s:
            s.settimeout(2)
            return s.recv(4).startswith(b"SSH-")
    except OSError:
        return False


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--state", required=True)
    p.add_argument("--passphrase", default="")
    p.add_argument("--port", type=int, default=0)
    # Benchmarks: also let the user run commands (rsync over ssh), not only SFTP.
    p.add_argument("--allow-shell", action="store_true")
    args = p.parse_args()
    state = os.path.abspath(args.state)
    os.makedirs(state, exist_ok=True)
    if os.geteuid() == 0 and not os.path.isdir("/run/sshd"):
        sys.exit("sshd needs /run/sshd: run scripts/setup.sh")

    user = pwd.getpwuid(os.geteuid()).pw_name
    # A restart in the same state folder keeps its keys (a server started again).
    host_key = os.path.join(state, "host_ed25519")
    if not os.path.exists(host_key):
        keygen(host_key, "quillmere-test-host")
    client = os.path.join(state, "client_ed25519")
    if not os.path.exists(client):
        keygen(client, "quillmere-test-client")
    keys = [client]
    if args.passphrase:
        locked = os.path.join(state, "client_locked")
        if not os.path.exists(locked):
            keygen(locked, "quillmere-test-locked", args.passphrase)
        keys.append(locked)
    with open(os.path.join(state, "authorized_keys"), "w") as f:
        for k in keys:
            f.write(open(k + ".pub").read())

    proc = None
    for attempt in range(20):
        port = args.port or free_port()
        config = os.path.join(state, "sshd_config")
        with open(config, "w") as f:
            f.write("\n".join([
                "Port %d" % port,
                "ListenAddress 127.0.0.1",
                "HostKey " + host_key,
                "PidFile " + os.path.join(state, "sshd.pid"),
                "AuthorizedKeysFile " + os.path.join(state, "authorized_keys"),
                "StrictModes no",
                "UsePAM no",
                "PasswordAuthentication no",
                "KbdInteractiveAuthentication no",
                "PermitRootLogin prohibit-password",
                "AllowUsers " + user,
                "Subsystem sftp internal-sftp",
                "" if args.allow_shell else "ForceCommand internal-sftp",
                "MaxStartups 100:30:200",
                "MaxSessions 100",
                "LogLevel ERROR",
                ""]))
        proc = subprocess.Popen([SSHD, "-D", "-e", "-f", config], stdin=subprocess.DEVNULL,
                                stderr=open(os.path.join(state, "sshd.log"), "a"),
                                start_new_session=True)
        deadline = time.time() + 10
        while time.time() < deadline and proc.poll() is None and not listening(port):
            time.sleep(0.05)
        if proc.poll() is None and listening(port):
            break
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        proc = None
    if proc is None:
        sys.exit("sshd did not start; see " + os.path.join(state, "sshd.log"))

    pub = open(host_key + ".pub").read().split()
    print("PORT %d" % port)
    print("USER %s" % user)
    print("HOSTKEY [127.0.0.1]:%d %s %s" % (port, pub[0], pub[1]))
    print("FINGERPRINT %s" % fingerprint(host_key + ".pub"))
    for k in keys:
        print("KEY %s" % k)
    print("READY", flush=True)

    def stop():
        # sshd and every session it forked (sessions leave its process group).
        for pid in [proc.pid] + descendants(proc.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        os._exit(0)
    stop_with_parent(stop)
    proc.wait()
    stop()


if __name__ == "__main__":
    main()
