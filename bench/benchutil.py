"""What the Python benchmarks share: a free port on 127.0.0.1 and a bounded
wait until something listens on one."""

import socket
import sys
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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
