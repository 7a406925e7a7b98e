#!/usr/bin/env python3
"""The server's own memory (RssAnon of /proc/PID/status, sampled every
5 ms) and time while a transaction's table pages and per-file lists wait
for its end: a first submit of N files (add, then submit -d, in the
connection's process) and a restore of that root's checkpoint that
journals what it restores (qxd -s -jr, the whole file one transaction under
every table's lock), for each build given (a folder holding its qxd and
qxrun), in the order given, each round again in that order (ours, base,
ours, base with two rounds); N a multiple of 10,000 (hard links to one copy
of bench/make-tree.py's tree side by side). Prints each round's MB and
seconds per build and N, then per N the median of the rounds and each
build's time over the baseline's (--baseline, the last build by default).

  held_pages.py --build LABEL=DIR [--build LABEL=DIR ...] [--files 10000,100000]
                [--rounds R] [--baseline LABEL]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # bench/, for benchutil
from benchutil import MemorySampler, free_port, parent_of, run, wait_children_end, wait_port  # noqa: E402

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

ap = argparse.ArgumentParser()
ap.add_argument("--build", action="append", required=True, help="LABEL=DIR")
ap.add_argument("--files", default="10000,100000")
ap.add_argument("--rounds", type=int, default=1)
ap.add_argument("--baseline")
opts = ap.parse_args()
sizes = [int(n) for n in opts.files.split(",")]
if any(n % 10000 for n in sizes):
    sys.exit("--files: multiples of 10,000")
builds = []
for b in opts.build:
    label, _, d = b.partition("=")
    d = os.path.abspath(d)
    builds.append((label, os.path.join(d, "qxd"), os.path.join(d, "qxrun")))
baseline = opts.baseline or builds[-1][0]


def one(W, tree, n, qxd, qxrun):
    """(submit MB, submit s, restore MB, restore s) of one build at n files."""
    R = os.path.join(W, "n%d" % n)
    qroot = os.path.join(R, "root")
    os.makedirs(qroot)
    qp = free_port()
    server = subprocess.Popen([qxd, "-r", qroot, "-p", "127.0.0.1:%d" % qp, "-L", os.path.join(R, "qxd.log")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    me = os.getpid()

    def kind(pid):
        # Known from its parent alone, so from its first sample: the restore
        # is this script's child other than the server (no qxrun runs then).
        parent = parent_of(int(pid))
        return "connection" if parent == server.pid else \
            "child" if parent == me and int(pid) != server.pid else None

    sampler = MemorySampler(kind, 0.005, settled=True)
    try:
        wait_port(qp, 20, "qxd")

        def qx(*args):
            return [qxrun, "-p", "127.0.0.1:%d" % qp, "-u", "bench", "-c", "ws",
                    "-d", os.path.join(R, "ws")] + list(args)

        os.makedirs(os.path.join(R, "ws"))
        spec = os.path.join(R, "ws.spec")
        with open(spec, "w") as f:
            f.write("Client:\tws\nOwner:\tbench\nRoot:\t%s\nView:\n\t//depot/... //ws/...\n"
                    % os.path.join(R, "ws"))
        run(qx("-i", spec, "client", "-i"))
        for k in range(n // 10000):
            part = os.path.join(R, "ws", "t%d" % k)
            run(["cp", "-al", tree, part])
            files = sorted(os.path.join(d, f) for d, _, fs in os.walk(part) for f in fs)
            run(qx("add", *files))
        # The adds' processes may still be ending: only the submit's is sampled.
        wait_children_end(server.pid, "qxd")
        sampler.step = ("submit",)
        start = time.monotonic()
        run(qx("submit", "-d", "import"))
        submit_s = time.monotonic() - start
        sampler.step = None
        server.terminate()
        server.wait()
        run([qxd, "-r", qroot, "-jc"])
        # Into a new root, journaled there: one transaction of every row.
        fresh = os.path.join(R, "fresh")
        os.makedirs(fresh)
        sampler.step = ("restore",)
        start = time.monotonic()
        p = subprocess.Popen([qxd, "-r", fresh, "-J", os.path.join(fresh, "journal"), "-s", "-jr",
                              os.path.join(qroot, "checkpoint.1")],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        err = p.communicate()[1]
        restore_s = time.monotonic() - start
        sampler.step = None
        if p.returncode != 0:
            sys.exit("restore failed (%d): %s" % (p.returncode, err[-2000:]))
    finally:
        sampler.close()
        if server.poll() is None:
            server.terminate()
            server.wait()
        shutil.rmtree(R, ignore_errors=True)
    own = sampler.peaks["RssAnon"]
    return (own.get(("submit", "connection"), 0) / 1024.0, submit_s,
            own.get(("restore", "child"), 0) / 1024.0, restore_s)


W = tempfile.mkdtemp(prefix="qxheld.")
try:
    tree = os.path.join(W, "tree")
    run([sys.executable, os.path.join(SRC, "bench", "make-tree.py"), tree])
    rows = []
    print("files   round build                 submit MB  submit s  restore MB  restore s", flush=True)
    for n in sizes:
        for r in range(opts.rounds):
            for label, qxd, qxrun in builds:
                got = one(W, tree, n, qxd, qxrun)
                rows.append((n, r, label) + got)
                print("%7d  %3d  %-20s %9.1f %9.1f %11.1f %10.2f" % ((n, r + 1, label) + got), flush=True)
    print("\nmedian of %d round(s); time / %s's in each round, median [range]" % (opts.rounds, baseline))
    for n in sizes:
        base = {r[1]: r for r in rows if r[0] == n and r[2] == baseline}
        for label, _, _ in builds:
            mine = [r for r in rows if r[0] == n and r[2] == label]
            line = "%7d  %-20s submit %7.1f MB %8.1f s  restore %7.1f MB %7.2f s" % (
                n, label, statistics.median(r[3] for r in mine), statistics.median(r[4] for r in mine),
                statistics.median(r[5] for r in mine), statistics.median(r[6] for r in mine))
            if label != baseline and base:
                for what, i in (("submit", 4), ("restore", 6)):
                    ratios = [r[i] / base[r[1]][i] for r in mine if r[1] in base and base[r[1]][i] > 0]
                    if ratios:
                        line += "  %s %.2fx [%.2f-%.2f]" % (what, statistics.median(ratios), min(ratios),
                                                           max(ratios))
            print(line)
finally:
    shutil.rmtree(W, ignore_errors=True)
