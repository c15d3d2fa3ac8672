"""What the test servers share: a free port on the loopback, and stopping when the test
that started them stops them or goes away."""
import signal
import socket
import sys
import threading


def free_port(host="127.0.0.1"):
    s = socket.socket()
    s.bind((host, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def stop_with_parent(stop):
    """Calls stop() on SIGTERM or SIGINT, or once standard input closes (the process that
    started the server, holding the other end, has ended)."""
    signal.signal(signal.SIGTERM, lambda *_: stop())
    signal.signal(signal.SIGINT, lambda *_: stop())

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(1):
                pass
        except Exception:
            pass
        stop()
    threading.Thread(target=watch_stdin, daemon=True).start()
