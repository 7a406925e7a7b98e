#!/usr/bin/env python3
"""Times a pull with nothing new on central: each build's central qxd
holding the benchmark tree (bench/make-tree.py), a sandbox of it whose
mirror //streams/main was copied and pulled once, then the same pull again
and again, the builds in alternating order every round, the ratio taken
within its round. What a no-op pull asks of central is the cost of every
contact's checks (central's identity, the login, the central client).

  noop_pull.py --qxd QXD --qxrun QXRUN --qxsandbox QXSANDBOX
               [--baseline-qxd QXD --baseline-qxsandbox QXSANDBOX]
               [--files 1000] [--rounds 30]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # bench/, for benchutil
from benchutil import (build_arguments, builds, central_stream, in_turn, make_tree, qx_runner,  # noqa: E402
                       sandbox_folders, sandbox_init, seed_tree, start_central, tear_down)


ap = argparse.ArgumentParser()
build_arguments(ap)
ap.add_argument("--files", type=int, default=1000)
ap.add_argument("--rounds", type=int, default=30)
opts = ap.parse_args()
BUILDS = builds(opts, ("this", "baseline"))
if opts.files <= 0 or opts.files % 100:
    sys.exit("--files: a multiple of 100")


def set_up(W, tree, files, name, qxd, qxsandbox):
    """One build's central and sandbox, its mirror pulled: (pull, stop)."""
    R = os.path.join(W, name)
    os.makedirs(R)
    bindir, env = sandbox_folders(R, qxd, qxsandbox, xdg=True)
    sandbox = os.path.join(bindir, "qxsandbox")
    central_proc, C = start_central(qxd, R)
    try:
        qx = qx_runner(opts.qxrun, R, env)
        central_stream(qx, C)
        seed_tree(qx, C, R, tree, files)
        B = sandbox_init(sandbox, R, C, env)
        local = lambda *a, **k: qx(B, "bench-ws", "ws", *a, **k)
        local("remote", "-p", C)
        local("integ", "//remote/depot/main/...", "//streams/main/...")
        got = local("files", "//streams/main/...")
        if got.count("\n") != len(files):
            sys.exit("%s: the mirror has %d files, not %d" % (name, got.count("\n"), len(files)))
        # The first pull records what it pulled; the ones timed find nothing.
        local("pull", "//streams/main", ok=(0, 1))
    except BaseException:
        tear_down(sandbox, R, env, [central_proc])
        raise

    def pull():
        t0 = time.perf_counter()
        out = local("pull", "//streams/main", ok=(0, 1))
        took = time.perf_counter() - t0
        if "Copying" in out:
            sys.exit("%s: a pull with nothing new copied:\n%s" % (name, out))
        return took
    return pull, lambda: tear_down(sandbox, R, env, [central_proc])


W = tempfile.mkdtemp(prefix="qxnooppull.")
stops = []
try:
    tree = os.path.join(W, "tree")
    files = make_tree(tree, opts.files)
    pulls = {}
    for name, qxd, qxs in BUILDS:
        pulls[name], stop = set_up(W, tree, files, name, qxd, qxs)
        stops.append(stop)
    times = {}
    for r in range(opts.rounds):
        for name, _, _ in in_turn(BUILDS, r):
            times.setdefault(name, []).append(pulls[name]())
    print("no-op pull, %d files, %d rounds, seconds median [range]" % (opts.files, opts.rounds))
    for name, _, _ in BUILDS:
        s = sorted(times[name])
        print("  %-8s %.4f [%.4f-%.4f]" % (name, statistics.median(s), s[0], s[-1]))
    if opts.baseline_qxd:
        q = sorted(a / b for a, b in zip(times["this"], times["baseline"]))
        print("  this / baseline within rounds %.2fx [%.2f-%.2f]" % (statistics.median(q), q[0], q[-1]))
finally:
    for stop in stops:
        stop()
    shutil.rmtree(W, ignore_errors=True)
