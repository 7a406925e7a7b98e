#!/usr/bin/env python3
"""annotate of one file as its history grows, beside the baseline build and
git blame of the same history. One file, one line appended per change,
REVS changes (10,000 by default) submitted through this build's qxd; the
server root is then copied for the baseline build, so both serve the same
tables and archives. Each round times, per size N (1, 1,000, 10,000 by
default), `annotate -q //depot/f.txt#N` (its first N revisions: what a
file of N revisions costs) on each build, and `git blame` of the commit of
the same N lines, wall time of the client, output discarded. The builds
take turns each round. Prints medians [range] and the ratios.

  annotate_history.py --qxd QXD --qxrun QXRUN [--baseline-qxd QXD]
                      [--sizes 1,1000,10000] [--rounds 3]
                      [--baseline-rounds-at-largest 1]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # bench/
from benchutil import BareServer, free_port, in_turn, run, wait_port  # noqa: E402

ap = argparse.ArgumentParser()
ap.add_argument("--qxd", type=os.path.abspath, required=True)
ap.add_argument("--qxrun", type=os.path.abspath, required=True)
ap.add_argument("--baseline-qxd", type=os.path.abspath)
ap.add_argument("--sizes", default="1,1000,10000")
ap.add_argument("--rounds", type=int, default=3)
# The baseline is quadratic: a minute or more a run at 10,000.
ap.add_argument("--baseline-rounds-at-largest", type=int, default=1)
# Seeds this build's server only and leaves it serving (for a profiler).
ap.add_argument("--keep", action="store_true")
opts = ap.parse_args()
sizes = [int(s) for s in opts.sizes.split(",")]
revs = max(sizes)


def line(k):
    return "line %d of the history, appended by change %d\n" % (k, k)


def seed(server):
    wait_port(server.port)
    ws = os.path.join(server.dir, "ws")
    server.qx("ws", "client", "-i", inp="Client: ws\nOwner: bench\nRoot: %s\nView:\n\t//depot/... //ws/...\n" % ws)
    path = os.path.join(ws, "f.txt")
    with open(path, "w") as f:
        f.write(line(1))
    server.qx("ws", "add", "f.txt")
    server.qx("ws", "submit", "-d", "1")
    for k in range(2, revs + 1):
        server.qx("ws", "edit", "f.txt")
        with open(path, "a") as f:
            f.write(line(k))
        server.qx("ws", "submit", "-d", str(k))


def git_history(G):
    """G holds a repository of the same history; the commit of each size."""
    os.makedirs(G)
    run(["git", "init", "-q", G])
    text = ""
    stream = []
    for k in range(1, revs + 1):
        text += line(k)
        data = text.encode()
        stream.append(b"commit refs/heads/main\nmark :%d\ncommitter b <b@b> %d +0000\ndata 1\n%d\n"
                      % (k, 1700000000 + k, k % 10))
        if k > 1:
            stream.append(b"from :%d\n" % (k - 1))
        stream.append(b"M 100644 inline f.txt\ndata %d\n%s\n" % (len(data), data))
    subprocess.run(["git", "-C", G, "fast-import", "--quiet"], input=b"".join(stream), check=True)
    marks = {}
    for n in sizes:
        marks[n] = run(["git", "-C", G, "rev-list", "-n1", "--skip=%d" % (revs - n), "main"]).strip()
    return marks


def timed(cmd, env=None, cwd=None):
    t = time.perf_counter()
    r = subprocess.run(cmd, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - t
    if r.returncode:
        sys.exit("%s failed: %s" % (" ".join(cmd), r.stderr.decode()[-500:]))
    return took


W = tempfile.mkdtemp(prefix="annotate-bench-")
servers = {}
try:
    this = BareServer(opts.qxd, opts.qxrun, "this", W, ("ws",))
    servers["this"] = this
    t0 = time.time()
    seed(this)
    print("seeded %d revisions in %.0f s" % (revs, time.time() - t0), flush=True)
    if opts.keep:
        print("serving %s on 127.0.0.1:%d (pid %d)" % (this.dir, this.port, this.proc.pid), flush=True)
        os._exit(0)
    builds = [("this build", this)]
    if opts.baseline_qxd:
        this.stop()
        del servers["this"]
        shutil.copytree(os.path.join(W, "this"), os.path.join(W, "baseline"))
        os.unlink(os.path.join(W, "baseline", "qxd.log"))
        for name, qxd in (("this", opts.qxd), ("baseline", opts.baseline_qxd)):
            # A server on the root made above: BareServer would make a new one.
            s = BareServer.__new__(BareServer)
            s.qxrun = opts.qxrun
            s.dir = os.path.join(W, name)
            s.home = os.path.join(s.dir, "home")
            s.env = dict(this.env, HOME=s.home, QXTICKETS=os.path.join(s.home, ".tickets"))
            s.port = free_port()
            s.log = os.path.join(s.dir, "qxd.log")
            s.proc = subprocess.Popen([qxd, "-r", os.path.join(s.dir, "root"), "-p", "127.0.0.1:%d" % s.port,
                                       "-L", s.log], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            servers[name] = s
            wait_port(s.port)
        builds = [("this build", servers["this"]), ("main", servers["baseline"])]
    marks = git_history(os.path.join(W, "git")) if shutil.which("git") else {}
    got = {}
    for r in range(opts.rounds):
        for n in sizes:
            for label, s in in_turn(builds, r):
                if label == "main" and n == revs and r >= opts.baseline_rounds_at_largest:
                    continue
                cmd = [s.qxrun, "-s", "-p", "127.0.0.1:%d" % s.port, "-u", "bench", "-c", "ws",
                       "annotate", "-q", "//depot/f.txt#%d" % n]
                got.setdefault((n, label), []).append(timed(cmd, env=s.env, cwd=os.path.join(s.dir, "ws")))
            if marks:
                got.setdefault((n, "git blame"), []).append(
                    timed(["git", "-C", os.path.join(W, "git"), "blame", marks[n], "--", "f.txt"]))
        print("round %d done" % (r + 1), flush=True)

    def fmt(v):
        return "%.3f s [%.3f-%.3f] (%d)" % (statistics.median(v), min(v), max(v), len(v))

    labels = [b[0] for b in builds] + (["git blame"] if marks else [])
    print("| revisions | " + " | ".join(labels) + " | this / " + " | this / ".join(labels[1:]) + " |")
    for n in sizes:
        row = [fmt(got[(n, lb)]) for lb in labels]
        mine = statistics.median(got[(n, "this build")])
        ratios = ["%.3f" % (mine / statistics.median(got[(n, lb)])) for lb in labels[1:]]
        print("| %s | %s | %s |" % ("{:,}".format(n), " | ".join(row), " | ".join(ratios)))
finally:
    for s in servers.values():
        s.stop()
    shutil.rmtree(W, ignore_errors=True)
