#!/usr/bin/env python3
"""Times the broker's routing of one small command of the user's: an edit
of one file (and its revert, which the broker forwards without looking),
and an edit + submit of one file into the sandbox's first stream, each
through the broker beside the same straight to the sandbox's local qxd.
Every server on 127.0.0.1; each round a fresh central qxd and a fresh
"qxsandbox init" per build, the builds in alternating order, the two legs
of a step swapping their order every round, a ratio taken within its round.

  route_cost.py --qxd QXD --qxrun QXRUN --qxsandbox QXSANDBOX
                [--baseline-qxd QXD --baseline-qxsandbox QXSANDBOX]
                [--runs 50] [--rounds 3]

Prints each step's milliseconds a run, median [range] over the rounds (each
round's figure the median of its runs), through the broker / straight, and
this build's / the baseline build's (through the broker).
"""
import argparse
import os
import statistics
import sys
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # bench/, for benchutil
from benchutil import (build_arguments, builds, qx_runner, rounds_in_turn, run,  # noqa: E402
                       sandbox_folders, sandbox_init, start_central, tear_down)

ap = argparse.ArgumentParser()
build_arguments(ap)
ap.add_argument("--runs", type=int, default=50)
ap.add_argument("--rounds", type=int, default=3)
opts = ap.parse_args()
BUILDS = builds(opts)
STEPS = ("edit", "revert", "edit + submit")
LEGS = ("broker", "straight")
# (build, step, leg) -> each round's median ms.
ms = {}


def one_round(W, r, label, qxd, qxsandbox):
    R = os.path.join(W, "r%d-%s" % (r, label.replace(" ", "")))
    bindir, env = sandbox_folders(R, qxd, qxsandbox)
    tickets = env["QXTICKETS"]
    sandbox = os.path.join(bindir, "qxsandbox")
    root = os.path.join(R, "ws", ".qxsandbox")
    central = None
    try:
        central, C = start_central(qxd, R)
        q = qx_runner(opts.qxrun, R, env)

        def qx(p, *args, inp=None):
            return q(p, "bench-ws" if p != C else "cws", "ws" if p != C else "cws", *args, inp=inp)

        qx(C, "user", "-f", "-i", inp="User: bench\nEmail: bench@central.example\nFullName: bench\n")
        B = sandbox_init(sandbox, R, C, env)
        f = os.path.join(R, "ws", "f.txt")
        with open(f, "w") as out:
            out.write("text\n")
        # As in a sandbox with a mirror: the central server's case handling
        # known, so a sandbox that handles case as central does checks none.
        qx(B, "remote", "-p", C)
        qx(B, "add", "f.txt")
        qx(B, "submit", "-d", "one file")
        shown = run([os.path.join(bindir, "qxsandbox-qxd"), "-r", root, "-cshow"], env=env)
        L = "localhost:" + next(l.rsplit(":", 1)[1].strip() for l in shown.splitlines()
                                if l.startswith("QXSANDQXD: QXPORT = "))
        # The user's ticket, which init filed under the broker's address,
        # serves the local qxd too.
        with open(tickets) as t:
            ticket = [l.split("=bench:", 1)[1] for l in t if "=bench:" in l][-1]
        with open(tickets, "a") as t:
            t.write("%s=bench:%s" % (L, ticket))

        def keep(step, leg, took):
            ms.setdefault((label, step, leg), []).append(statistics.median(took))
            print("  round %d, %s, %s, %s: %.1f ms a run (median of %d)"
                  % (r + 1, label, step, leg, statistics.median(took), opts.runs), file=sys.stderr)

        def clocked(fn):
            t0 = time.perf_counter()
            fn()
            return (time.perf_counter() - t0) * 1000

        def edited(p, i):
            qx(p, "edit", "f.txt")
            with open(f, "a") as out:
                out.write("run %d through %s\n" % (i, p))

        ports = dict(broker=B, straight=L)
        legs = LEGS if r % 2 == 0 else LEGS[::-1]
        for leg in legs:
            p = ports[leg]
            # The edit and the revert alternate: each edit opens the file.
            edits, reverts = [], []
            for i in range(opts.runs):
                edits.append(clocked(lambda: qx(p, "edit", "f.txt")))
                reverts.append(clocked(lambda: qx(p, "revert", "f.txt")))
            keep("edit", leg, edits)
            keep("revert", leg, reverts)
        for leg in legs:
            p = ports[leg]
            keep("edit + submit", leg, [clocked(lambda: (edited(p, i), qx(p, "submit", "-d", "run %d" % i)))
                                        for i in range(opts.runs)])
    finally:
        tear_down(sandbox, R, env, [central])


rounds_in_turn("route-cost-", opts.rounds, BUILDS, one_round)


def spread(v):
    v = sorted(v)
    return "%6.1f [%.1f-%.1f]" % (statistics.median(v), v[0], v[-1])


print("%d rounds of %d runs; ms a run, median [range] of the rounds' medians" % (opts.rounds, opts.runs))
for step in STEPS:
    for label, _, _ in BUILDS:
        b, s = ms[(label, step, "broker")], ms[(label, step, "straight")]
        ratios = sorted(x / y for x, y in zip(b, s))
        print("  %-14s %-15s broker %s ms, straight %s ms, %.2fx [%.2f-%.2f]"
              % (step, label, spread(b), spread(s), statistics.median(ratios), ratios[0], ratios[-1]))
    if len(BUILDS) > 1:
        ratios = sorted(a / b for a, b in zip(ms[("this build", step, "broker")], ms[("baseline build", step, "broker")]))
        print("  %-14s this build / baseline (broker) %.2fx [%.2f-%.2f]"
              % (step, statistics.median(ratios), ratios[0], ratios[-1]))
