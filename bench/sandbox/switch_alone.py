#!/usr/bin/env python3
"""Times the broker's switch alone with two builds, every server on
127.0.0.1: each build gets a central qxd holding the benchmark tree
(bench/make-tree.py), a sandbox whose workspace is switched onto its first
mirror (remote + integ + switch //streams/main), and an empty development
stream //streams/dev; then every round switches each build's workspace to
//streams/dev (every file deleted, a line each) and back to //streams/main
(every file added, a line each), the two builds in alternating order. A
ratio is taken within its round.

--same: //streams/dev is populated from //streams/main first, so both hold
the same files: each switch's sync replaces every file, and the switch drops
those lines (what copyup and the submit go through).

  switch_alone.py --qxd QXD --qxrun QXRUN --qxsandbox QXSANDBOX
                  --baseline-qxd QXD --baseline-qxsandbox QXSANDBOX
                  [--files 10000] [--rounds 5] [--same] [--perf DIR [--perf-freq HZ]]

--perf DIR: after the rounds, one more switch back of each build with its
broker under `perf record --call-graph dwarf` (DIR/this.data, DIR/base.data).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchutil import (build_arguments, make_tree, central_stream, qx_runner, sandbox_folders, sandbox_init,  # noqa: E402
                       seed_tree, start_central, tear_down)

ap = argparse.ArgumentParser()
build_arguments(ap, baseline_required=True)
ap.add_argument("--files", type=int, default=10000)
ap.add_argument("--rounds", type=int, default=5)
ap.add_argument("--same", action="store_true")
ap.add_argument("--perf")
ap.add_argument("--perf-freq", type=int, default=999)
opts = ap.parse_args()
if opts.files <= 0 or opts.files % 100:
    sys.exit("--files: a multiple of 100")


def run(cmd, cwd=None, env=None, ok=(0,)):
    r = subprocess.run(cmd, cwd=cwd, env=env, text=True, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    if r.returncode not in ok:
        sys.exit("%s: exit %d\n%s%s" % (" ".join(cmd[:8]), r.returncode, r.stdout[-2000:], r.stderr[-2000:]))
    return r.stdout


class Setup:
    def __init__(self, W, name, qxd, qxsandbox, tree, files):
        self.R = os.path.join(W, name)
        self.procs = []
        bindir, self.env = sandbox_folders(self.R, qxd, qxsandbox, xdg=True)
        self.sandbox = os.path.join(bindir, "qxsandbox")
        central, self.C = start_central(qxd, self.R, log=True)
        self.procs.append(central)
        self.qx = qx_runner(opts.qxrun, self.R, self.env, run=run)
        central_stream(self.qx, self.C)
        seed_tree(self.qx, self.C, self.R, tree, files)
        self.B = sandbox_init(self.sandbox, self.R, self.C, self.env, run=run)
        self.local("remote", "-p", self.C)
        self.local("integ", "//remote/depot/main/...", "//streams/main/...")
        self.local("switch", "//streams/main")
        self.local("stream", "-i", inp="Stream: //streams/dev\nOwner: bench\nName: dev\n"
                   "Parent: //streams/main\nType: development\nPaths:\n\tshare ...\n")
        if opts.same:
            # The populate leaves the workspace on the new stream.
            self.local("populate", "//streams/main/...", "//streams/dev/...")
            self.local("switch", "//streams/main")
        self.tree = tree

    def local(self, *a, **k):
        return self.qx(self.B, "bench-ws", "ws", *a, **k)

    def switch(self, stream, expect_files):
        t0 = time.perf_counter()
        out = self.local("switch", stream)
        took = time.perf_counter() - t0
        lines = out.count("#1 - ")
        if opts.same:
            # The replaced files are not told.
            expect_files = 0
            if "switched" not in out:
                sys.exit("switch %s: no switched message\n%s" % (stream, out[-500:]))
        if lines != expect_files:
            sys.exit("switch %s: %d file lines, %d files expected" % (stream, lines, expect_files))
        return took

    def close(self):
        tear_down(self.sandbox, self.R, self.env, self.procs, remove=False)


W = tempfile.mkdtemp(prefix="qxswitchalone.")
setups = []
try:
    tree = os.path.join(W, "tree")
    files = make_tree(tree, opts.files)
    setups = [Setup(W, "this", opts.qxd, opts.qxsandbox, tree, files),
              Setup(W, "base", opts.baseline_qxd, opts.baseline_qxsandbox, tree, files)]
    t = {"this": {"away": [], "back": []}, "base": {"away": [], "back": []}}
    for r in range(opts.rounds):
        order = [0, 1] if r % 2 == 0 else [1, 0]
        for i in order:
            s = setups[i]
            name = "this" if i == 0 else "base"
            t[name]["away"].append(s.switch("//streams/dev", len(files)))
            t[name]["back"].append(s.switch("//streams/main", len(files)))
            print("  round %d %s: away %.3f s, back %.3f s" % (r + 1, name, t[name]["away"][-1],
                                                            t[name]["back"][-1]), file=sys.stderr)
    if opts.perf:
        os.makedirs(opts.perf, exist_ok=True)
        for i, s in enumerate(setups):
            s.switch("//streams/dev", len(files))
            # The broker that listens; its processes of each connection
            # are its children.
            pids = subprocess.run(["pgrep", "-f", "^%s( |$)" % s.sandbox], text=True, stdout=subprocess.PIPE).stdout.split()
            perf = subprocess.Popen(["perf", "record", "--call-graph", "dwarf", "-F", str(opts.perf_freq), "-o",
                                     os.path.join(opts.perf, ("this" if i == 0 else "base") + ".data"),
                                     "-p", ",".join(pids)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1)  # perf takes a moment to attach
            s.switch("//streams/main", len(files))
            perf.send_signal(2)
            perf.wait()
    for step in ("away", "back"):
        ratios = [a / b for a, b in zip(t["this"][step], t["base"][step])]
        med = lambda v: statistics.median(v)
        print("%d files, switch %s: this %.3f s [%.3f-%.3f], baseline %.3f s [%.3f-%.3f], "
              "this / baseline %.2fx [%.2f-%.2f]" % (
                  len(files), ("to dev" if opts.same else "to the empty stream") if step == "away"
                  else "back onto the mirror",
                  med(t["this"][step]), min(t["this"][step]), max(t["this"][step]),
                  med(t["base"][step]), min(t["base"][step]), max(t["base"][step]),
                  med(ratios), min(ratios), max(ratios)))
finally:
    for s in setups:
        s.close()
    shutil.rmtree(W, ignore_errors=True)
