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
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchutil import bench_env, qx_runner, start_central  # noqa: E402

ap = argparse.ArgumentParser()
for name in ("--qxd", "--qxrun", "--baseline-qxd", "--baseline-qxrun"):
    ap.add_argument(name, type=os.path.abspath, required=True)
ap.add_argument("--files", type=int, default=2000)
ap.add_argument("--rounds", type=int, default=5)
opts = ap.parse_args()
if opts.files < 100 or opts.files % 100:
    sys.exit("--files: a multiple of 100, at least 100")

W = tempfile.mkdtemp(prefix="qxintegathead.")
env = bench_env(W)
procs = []
names = ["src/dir%03d/file%03d.c" % (d, f) for d in range(opts.files // 100) for f in range(100)]


def client_spec(qx, p, R):
    qx(p, "ws", "ws", "client", "-i", inp="Client: ws\nOwner: bench\nRoot: %s\nView:\n"
       "\t//depot/... //ws/...\n" % os.path.join(R, "ws"))


def seed(qx, p, R):
    qx(p, "ws", "ws", "user", "-f", "-i", inp="User: bench\nEmail: bench@example\nFullName: bench\n")
    client_spec(qx, p, R)
    for text in ("1\n", "2\n"):
        for n in names:
            path = os.path.join(R, "ws", n)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if os.path.exists(path):
                os.chmod(path, 0o644)
            with open(path, "w") as out:
                out.write(text)
        if text == "1\n":
            for i in range(0, len(names), 1000):
                qx(p, "ws", "ws", "add", *names[i:i + 1000])
            qx(p, "ws", "ws", "submit", "-d", "src")
            qx(p, "ws", "ws", "integ", "//depot/src/...", "//depot/dst/...")
            qx(p, "ws", "ws", "submit", "-d", "dst")
            qx(p, "ws", "ws", "edit", "src/...")
    qx(p, "ws", "ws", "submit", "-d", "src 2")


def main():
    R0 = os.path.join(W, "seed")
    os.makedirs(os.path.join(R0, "central"))
    os.makedirs(os.path.join(R0, "ws"))
    proc, p = start_central(opts.baseline_qxd, R0)
    procs.append(proc)
    seed(qx_runner(opts.baseline_qxrun, R0, env), p, R0)
    proc.terminate()
    proc.wait(timeout=30)
    builds = {"after": (opts.qxd, opts.qxrun), "before": (opts.baseline_qxd, opts.baseline_qxrun)}
    state = {}
    for tag, (qxd, qxrun) in builds.items():
        # The same root and workspace for each build; the spec names its copy.
        R = os.path.join(W, tag)
        shutil.copytree(R0, R, symlinks=True)
        proc, p = start_central(qxd, R)
        procs.append(proc)
        qx = qx_runner(qxrun, R, env)
        client_spec(qx, p, R)
        state[tag] = (qx, p)

    steps = [("integ %d at head" % opts.files, ["integ", "//depot/src/...", "//depot/dst/..."]),
             ("integ -n %d" % opts.files, ["integ", "-n", "//depot/src/...", "//depot/dst/..."])]
    times, outputs = {}, {}
    for r in range(opts.rounds):
        order = list(state) if r % 2 == 0 else list(reversed(list(state)))
        for tag in order:
            qx, p = state[tag]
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
