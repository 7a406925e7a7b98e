#!/usr/bin/env python3
"""Times the copy of a central folder into a new mirror less one of its
files beside the copy of the same folder whole, in the same run: a fresh
central qxd holding the benchmark tree (bench/make-tree.py) under the
classic //depot/big, a fresh "qxsandbox init" and "remote" for each, then
the wizard's two steps, each timed:

  copy //remote/depot/big/... //streams/mirror/depot/big/... [-//remote/depot/big/<a file>]
  copy //streams/mirror/... //streams/local/...

The two kinds run in alternating order every round; the ratio (less one
file / whole) is taken within its round. Each copy is one change, which is
checked, as are the files the mirror and the local stream hold.

  exclusion_copy.py --qxd QXD --qxrun QXRUN --qxsandbox QXSANDBOX
                    [--files 10000] [--rounds 3]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # bench/, for benchutil
from benchutil import (make_tree, qx_runner, sandbox_folders, sandbox_init,  # noqa: E402
                       start_central, tear_down)

ap = argparse.ArgumentParser()
for program in ("--qxd", "--qxrun", "--qxsandbox"):
    ap.add_argument(program, type=os.path.abspath, required=True)
ap.add_argument("--files", type=int, default=10000)
ap.add_argument("--rounds", type=int, default=3)
opts = ap.parse_args()
if opts.files <= 0 or opts.files % 100:
    sys.exit("--files: a multiple of 100")
KINDS = ("whole", "less one")
STEPS = ("mirror", "local")


def one_round(W, tree, files, r, kind):
    R = os.path.join(W, "r%d-%s" % (r, kind.replace(" ", "")))
    bindir, env = sandbox_folders(R, opts.qxd, opts.qxsandbox, xdg=True)
    sandbox = os.path.join(bindir, "qxsandbox")
    central_proc = None
    took = {}
    try:
        central_proc, C = start_central(opts.qxd, R)
        qx = qx_runner(opts.qxrun, R, env)
        c = lambda *a, **k: qx(C, "cws", "cws", *a, **k)
        c("user", "-f", "-i", inp="User: bench\nEmail: bench@central.example\nFullName: bench\n")
        c("client", "-i", inp="Client: cws\nOwner: bench\nRoot: %s\nView:\n\t//depot/... //cws/...\n"
          % os.path.join(R, "cws"))
        shutil.copytree(tree, os.path.join(R, "cws", "big"))
        for i in range(0, len(files), 5000):
            c("add", *[os.path.join("big", p) for p in files[i:i + 5000]])
        c("submit", "-d", "seed")

        B = sandbox_init(sandbox, R, C, env)
        local = lambda *a: qx(B, "bench-ws", "ws", *a)
        local("remote", "-p", C)
        before = local("changes", "-s", "submitted").count("\n")
        leave = ["-//remote/depot/big/" + files[0]] if kind == "less one" else []
        for step, args in (("mirror", ["copy", "//remote/depot/big/...", "//streams/mirror/depot/big/..."] + leave),
                           ("local", ["copy", "//streams/mirror/...", "//streams/local/..."])):
            t0 = time.perf_counter()
            local(*args)
            took[step] = time.perf_counter() - t0
        want = len(files) - len(leave)
        for stream in ("mirror", "local"):
            got = local("files", "-e", "//streams/%s/..." % stream).count("\n")
            if got != want:
                sys.exit("%s: //streams/%s holds %d files, not %d" % (kind, stream, got, want))
        changes = local("changes", "-s", "submitted").count("\n") - before
        if changes != 2:
            sys.exit("%s: %d sandbox changes, not 2" % (kind, changes))
    finally:
        tear_down(sandbox, R, env, [central_proc])
    return took


W = tempfile.mkdtemp(prefix="qxexclusion.")
try:
    tree = os.path.join(W, "tree")
    files = make_tree(tree, opts.files)
    times = {}
    for r in range(opts.rounds):
        for kind in (KINDS if r % 2 == 0 else KINDS[::-1]):
            took = one_round(W, tree, files, r, kind)
            for step, s in took.items():
                times.setdefault((kind, step), []).append(s)
            print("round %d %s: %s" % (r + 1, kind, ", ".join("%s %.3f s" % kv for kv in took.items())),
                  file=sys.stderr)
    print("%d files, %d rounds, seconds median [range]" % (opts.files, opts.rounds))
    for step in STEPS + ("both",):
        for kind in KINDS:
            s = sorted(times[(kind, step)] if step != "both" else
                       [a + b for a, b in zip(times[(kind, "mirror")], times[(kind, "local")])])
            print("  %-7s %-9s %.3f [%.3f-%.3f]" % (step, kind, statistics.median(s), s[0], s[-1]))
        pair = (lambda k: times[(k, step)]) if step != "both" else (
            lambda k: [a + b for a, b in zip(times[(k, "mirror")], times[(k, "local")])])
        q = sorted(a / b for a, b in zip(pair("less one"), pair("whole")))
        print("  %-7s less one / whole within rounds %.2fx [%.2f-%.2f]" % (step, statistics.median(q), q[0], q[-1]))
finally:
    shutil.rmtree(W, ignore_errors=True)
