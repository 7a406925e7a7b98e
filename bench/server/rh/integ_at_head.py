#!/usr/bin/env python3
"""Times an integrate whose targets the workspace has at head (nothing is
delivered; each target's path is checked by the client before it is
opened), for one build beside another, on copies of one root in
alternating rounds, everything on 127.0.0.1:

  integ //depot/src/... //depot/dst/...   (FILES targets, then revert -k)
  integ -n of the same                   (a preview asks the client nothing)

The root: FILES source files in folders of 100, branched to dst and
submitted, every source edited once more; the workspace synced.

  integ_at_head.py --qxd QXD --qxrun QXRUN --baseline-qxd QXD
                   --baseline-qxrun QXRUN [--files 2000] [--rounds 5]

Each build runs with its own client, as a user would have both. Each time
includes starting the client (5-10 ms).
"""
import os
import shutil
import statistics
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchutil import (bench_env, paired_builds_options, paired_roots,  # noqa: E402
                       whole_depot_client, write_workspace_files)

opts, names = paired_builds_options(2000)

W = tempfile.mkdtemp(prefix="qxintegathead.")
env = bench_env(W)
procs = []


def seed(qx, p, R):
    qx(p, "ws", "ws", "user", "-f", "-i", inp="User: bench\nEmail: bench@example\nFullName: bench\n")
    whole_depot_client(qx, p, R)
    write_workspace_files(R, names, "1\n")
    for i in range(0, len(names), 1000):
        qx(p, "ws", "ws", "add", *names[i:i + 1000])
    qx(p, "ws", "ws", "submit", "-d", "src")
    qx(p, "ws", "ws", "integ", "//depot/src/...", "//depot/dst/...")
    qx(p, "ws", "ws", "submit", "-d", "dst")
    qx(p, "ws", "ws", "edit", "src/...")
    write_workspace_files(R, names, "2\n")
    qx(p, "ws", "ws", "submit", "-d", "src 2")


def main():
    state = paired_roots(opts, W, env, procs, seed)

    steps = [("integ %d at head" % opts.files, ["integ", "//depot/src/...", "//depot/dst/..."]),
             ("integ -n %d" % opts.files, ["integ", "-n", "//depot/src/...", "//depot/dst/..."])]
    times, outputs = {}, {}
    for r in range(opts.rounds):
        order = list(state) if r % 2 == 0 else list(reversed(list(state)))
        for tag in order:
            qx, p, _ = state[tag]
            for label, args in steps:
                t0 = time.perf_counter()
                out = qx(p, "ws", "ws", *args)
                times.setdefault((label, tag), []).append(time.perf_counter() - t0)
                outputs.setdefault((label, tag), len(out.splitlines()))
                if "-n" not in args:
                    qx(p, "ws", "ws", "revert", "-k", "//depot/dst/...")

    print("files %d, rounds %d, load %s" % (opts.files, opts.rounds,
                                           " ".join("%.1f" % x for x in os.getloadavg())))
    for label, _ in steps:
        a, b = times[(label, "after")], times[(label, "before")]
        ratios = sorted(x / y for x, y in zip(a, b))
        lines = (outputs[(label, "after")], outputs[(label, "before")])
        same = "same output" if lines[0] == lines[1] else "OUTPUT DIFFERS (%d, %d lines)" % lines
        print("%-22s after %.3f s  before %.3f s  ratio %.2fx [%.2f-%.2f]  %s" % (
            label, statistics.median(a), statistics.median(b), statistics.median(ratios),
            ratios[0], ratios[-1], same))


try:
    main()
finally:
    for p in procs:
        p.terminate()
        p.wait(timeout=30)
    shutil.rmtree(W, ignore_errors=True)
