"""What the Python benchmarks share: a free port on 127.0.0.1 and a bounded
wait until something listens on one."""

import random
import socket
import sys
import time


def free_port():
    """A free port outside the range outgoing connections take their local
    ends from, so a server stopped and started on it finds it free again."""
    low, high = 32768, 60999
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(w) for w in f.read().split())
    except (OSError, ValueError):
        pass
    first, last = (10000, low - 2) if low - 2 - 10000 >= 2000 else (high + 1, 65000)
    for _ in range(200):
        port = random.randint(first, last)
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        return port
    raise RuntimeError("no free port")


def wait_port(p, seconds=30, what=""):
    """Returns once 127.0.0.1:p accepts; ends the run after seconds."""
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", p), 0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit("nothing listens on %d%s" % (p, ": " + what if what else ""))
