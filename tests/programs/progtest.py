"""What the program tests share: a free port on 127.0.0.1, a bounded wait
until something accepts on one, and a server stopped with its process group."""

import os
import random
import signal
import socket
import subprocess
import time


def _bindable(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


# Ports handed out stay held for this process's life under the names the
# C++ tests hold theirs by (tests/support/freeport.h): a test that stops its
# server and starts it again on the same port would otherwise find another
# test's server there. The names go with the process; nothing stays on disk.
_held = []


def _hold(port):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.bind(b"\0qx-tests-port-%d" % port)
    except OSError:
        s.close()
        return None
    return s


def free_ports(count):
    """The first of count consecutive free ports outside the range outgoing
    connections take their local ends from, so a server stopped and started
    on one finds it free again. The port after them is held too, as a
    sandbox gives it to its local server."""
    low, high = 32768, 60999
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(w) for w in f.read().split())
    except (OSError, ValueError):
        pass
    first, last = (10000, low - 2) if low - 2 - 10000 >= 2000 else (high + 1, 65000)
    for _ in range(200):
        port = random.randint(first, last - count)
        if not all(_bindable(port + k) for k in range(count + 1)):
            continue
        holds = [_hold(port + k) for k in range(count + 1)]
        if all(holds):
            _held.extend(holds)
            return port
        for h in holds:
            if h:
                h.close()
    raise RuntimeError("no free port")


def free_port():
    return free_ports(1)


def wait_accepts(port, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def stop_group(process):
    """Ends a process started with start_new_session=True, its children too."""
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
