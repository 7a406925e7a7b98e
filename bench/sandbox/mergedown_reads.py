#!/usr/bin/env python3
"""The broker's merge down of every file of the tree, with two builds, every
server on 127.0.0.1: each build gets a central qxd holding the benchmark
tree (bench/make-tree.py), a sandbox whose first mirror of it is
//streams/main and a development stream //streams/dev populated from it,
the workspace on dev. Each round central edits every file (one change), the
sandbox pulls it, and the merge down is timed: its merge and resolve write
every file of the workspace again. The two builds go in alternating order;
a ratio is taken within its round.

After the rounds, one more round of each build with its broker traced
(strace, not timed): the bytes the broker's processes read from the
workspace's files during the merge down, and how many times they opened
one to read (its resolve reads each file it merges, its submit each file
it sends).

  mergedown_reads.py --qxd QXD --qxrun QXRUN --qxsandbox QXSANDBOX
                     --baseline-qxd QXD --baseline-qxsandbox QXSANDBOX
                     [--files 2000] [--rounds 3]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import shutil
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchutil import (build_arguments, in_turn, make_tree, central_stream, qx_runner, run, sandbox_folders,  # noqa: E402
                       sandbox_init, seed_tree, start_central, tear_down)

ap = argparse.ArgumentParser()
build_arguments(ap, baseline_required=True)
ap.add_argument("--files", type=int, default=2000)
ap.add_argument("--rounds", type=int, default=3)
opts = ap.parse_args()
if opts.files <= 0 or opts.files % 100:
    sys.exit("--files: a multiple of 100")


class Setup:
    def __init__(self, W, name, qxd, qxsandbox, tree, files):
        self.R = os.path.join(W, name)
        self.procs = []
        self.files = files
        self.edits = 0
        bindir, self.env = sandbox_folders(self.R, qxd, qxsandbox, xdg=True)
        self.sandbox = os.path.join(bindir, "qxsandbox")
        central, self.C = start_central(qxd, self.R)
        self.procs.append(central)
        self.qx = qx_runner(opts.qxrun, self.R, self.env)
        central_stream(self.qx, self.C)
        seed_tree(self.qx, self.C, self.R, tree, files)
        self.B = sandbox_init(self.sandbox, self.R, self.C, self.env)
        self.local("remote", "-p", self.C)
        self.local("integ", "//remote/depot/main/...", "//streams/main/...")
        # The populate makes the child of the mirror.
        self.local("populate", "//streams/main/...", "//streams/dev/...")
        self.local("switch", "//streams/dev")

    def local(self, *a, **k):
        return self.qx(self.B, "bench-ws", "ws", *a, **k)

    def central(self, *a, **k):
        return self.qx(self.C, "cws", "cws", *a, **k)

    def central_edit(self):
        """Central's change of every file, pulled into the mirror."""
        self.edits += 1
        paths = [os.path.join("tree", p) for p in self.files]
        for i in range(0, len(paths), 5000):
            self.central("edit", *paths[i:i + 5000])
        for p in paths:
            with open(os.path.join(self.R, "cws", p), "a") as out:
                out.write("central edit %d\n" % self.edits)
        self.central("submit", "-d", "edit %d" % self.edits)
        self.local("pull")

    def broker_pids(self):
        return subprocess.run(["pgrep", "-f", "^%s( |$)" % self.sandbox], text=True,
                              stdout=subprocess.PIPE).stdout.split()

    def mergedown(self):
        t0 = time.perf_counter()
        out = self.local("mergedown")
        took = time.perf_counter() - t0
        submitted = re.search(r"Change \d+ submitted", out)
        if not submitted:
            sys.exit("mergedown: nothing submitted\n%s" % out[-800:])
        return took

    def traced_reads(self):
        """(bytes read, opens to read) of the workspace's files by the
        broker's processes during one merge down."""
        log = os.path.join(self.R, "strace.log")
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-y", "-e", "trace=openat,read,pread64", "-e",
                                   "signal=none", "-o", log] + sum((["-p", p] for p in self.broker_pids()), []),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)  # strace takes a moment to attach
        self.mergedown()
        tracer.send_signal(2)
        try:
            tracer.wait(timeout=30)
        except subprocess.TimeoutExpired:
            # A tracer left waiting on a tracee's read detaches no more.
            tracer.kill()
            tracer.wait()
        ws = os.path.join(self.R, "ws") + "/"
        read_bytes, opened = 0, 0
        with open(log, errors="replace") as f:
            for line in f:
                m = re.search(r"(?:read|pread64)\(\d+<([^>]*)>.*\) = (\d+)$", line)
                if m and m.group(1).startswith(ws) and "/.qxsandbox" not in m.group(1):
                    read_bytes += int(m.group(2))
                    continue
                m = re.search(r'openat\([^,]*, "([^"]*)", (O_RDONLY[^)]*)\) = \d+', line)
                if m and m.group(1).startswith(ws) and "O_DIRECTORY" not in m.group(2) and "O_PATH" not in m.group(2):
                    opened += 1
        return read_bytes, opened

    def close(self):
        tear_down(self.sandbox, self.R, self.env, self.procs, remove=False)


W = tempfile.mkdtemp(prefix="qxmergedownreads.")
setups = []
try:
    tree = os.path.join(W, "tree")
    files = make_tree(tree, opts.files)
    setups = [Setup(W, "this", opts.qxd, opts.qxsandbox, tree, files),
              Setup(W, "base", opts.baseline_qxd, opts.baseline_qxsandbox, tree, files)]
    t = {"this": [], "base": []}
    for r in range(opts.rounds):
        for name, s in in_turn(list(zip(("this", "base"), setups)), r):
            s.central_edit()
            t[name].append(s.mergedown())
            print("  round %d %s: %.3f s" % (r + 1, name, t[name][-1]), file=sys.stderr)
    reads = {}
    for i, s in enumerate(setups):
        s.central_edit()
        reads["this" if i == 0 else "base"] = s.traced_reads()
    ratios = [a / b for a, b in zip(t["this"], t["base"])]
    med = statistics.median
    print("%d files, mergedown: this %.3f s [%.3f-%.3f], baseline %.3f s [%.3f-%.3f], this / baseline %.2fx "
          "[%.2f-%.2f]" % (len(files), med(t["this"]), min(t["this"]), max(t["this"]), med(t["base"]),
                           min(t["base"]), max(t["base"]), med(ratios), min(ratios), max(ratios)))
    for name in ("this", "base"):
        print("%d files, mergedown, %s: %d bytes of the workspace's files read by the broker, %d opens of "
              "them to read" % (len(files), "this build" if name == "this" else "baseline", reads[name][0],
                                  reads[name][1]))
finally:
    for s in setups:
        s.close()
    shutil.rmtree(W, ignore_errors=True)
