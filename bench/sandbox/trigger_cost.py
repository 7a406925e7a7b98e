#!/usr/bin/env python3
"""Times the local server's change triggers of a sandbox alone: the broker
program in its trigger mode, run as the sandbox's local qxd runs it (the
same words, the environment read from that qxd's own process, its root as
the folder), for a change submitted into the development stream, which is
what every local submit into a stream that is not a mirror costs twice
(change-content, which calls the broker back, and change-commit), beside
a fix trigger that the process answers by itself (what a trigger process
costs before it connects anywhere). Every
server on 127.0.0.1; each round a fresh central qxd and a fresh
"qxsandbox init" per build, the builds in alternating order, a ratio taken
within its round.

  trigger_cost.py --qxd QXD --qxrun QXRUN --qxsandbox QXSANDBOX
                  [--baseline-qxd QXD --baseline-qxsandbox QXSANDBOX]
                  [--runs 30] [--rounds 3]

Prints each trigger's milliseconds a run, median [range] over the rounds
(each round's figure the median of its runs), and this build's / the
baseline build's.
"""
import argparse
import os
import statistics
import sys
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # bench/, for benchutil
from benchutil import (build_arguments, builds, central_stream, qx_runner, rounds_in_turn, run,  # noqa: E402
                       sandbox_folders, sandbox_init, start_central, tear_down)

ap = argparse.ArgumentParser()
build_arguments(ap)
ap.add_argument("--runs", type=int, default=30)
ap.add_argument("--rounds", type=int, default=3)
opts = ap.parse_args()
BUILDS = builds(opts)
# fixAdd, answered by the trigger process itself, is the floor: the process.
TRIGGERS = ("change-content", "change-commit", "fixAdd")
# (build, trigger) -> each round's median ms.
ms = {}


def server_environment(exe, root):
    """The environment of the qxd at exe serving root, as its triggers get it."""
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % d) != exe:
                continue
            with open("/proc/%s/cmdline" % d, "rb") as f:
                if root.encode() not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/environ" % d, "rb") as f:
                pairs = [p.split(b"=", 1) for p in f.read().split(b"\0") if b"=" in p]
            return {k.decode(): v.decode() for k, v in pairs}
        except OSError:
            continue
    sys.exit("no local qxd found for " + root)


def one_round(W, r, label, qxd, qxsandbox):
    R = os.path.join(W, "r%d-%s" % (r, label.replace(" ", "")))
    bindir, env = sandbox_folders(R, qxd, qxsandbox)
    sandbox = os.path.join(bindir, "qxsandbox")
    root = os.path.join(R, "ws", ".qxsandbox")
    central = None
    try:
        central, C = start_central(qxd, R)
        qx = qx_runner(opts.qxrun, R, env)
        central_stream(qx, C)
        B = sandbox_init(sandbox, R, C, env)
        with open(os.path.join(R, "ws", "f.txt"), "w") as out:
            out.write("text\n")
        qx(B, "bench-ws", "ws", "add", "f.txt")
        qx(B, "bench-ws", "ws", "submit", "-d", "one file")
        shown = run([os.path.join(bindir, "qxsandbox-qxd"), "-r", root, "-cshow"], env=env)
        lp = next(l.split(" = ", 1)[1].strip() for l in shown.splitlines() if l.startswith("QXSANDQXD: QXPORT = "))
        server_env = server_environment(os.path.join(bindir, "qxsandbox-qxd"), root)
        for trigger in TRIGGERS:
            words = [sandbox, "trigger", "-c", "bench-ws", "-u", "bench", "-l", "1", "-P", lp, "-r", root]
            words += ["fixAdd", "job1"] if trigger == "fixAdd" else ["tr-" + trigger]
            took = []
            for _ in range(opts.runs):
                t0 = time.perf_counter()
                run(words, cwd=root, env=server_env)
                took.append((time.perf_counter() - t0) * 1000)
            ms.setdefault((label, trigger), []).append(statistics.median(took))
            print("  round %d, %s, %s: %.1f ms a run (median of %d)"
                  % (r + 1, label, trigger, statistics.median(took), opts.runs), file=sys.stderr)
    finally:
        tear_down(sandbox, R, env, [central])


rounds_in_turn("trigger-cost-", opts.rounds, BUILDS, one_round)

print("%d rounds of %d runs; ms a trigger run, median [range] of the rounds' medians" % (opts.rounds, opts.runs))
for trigger in TRIGGERS:
    for label, _, _ in BUILDS:
        v = sorted(ms[(label, trigger)])
        print("  %-16s %-16s %6.1f ms [%.1f-%.1f]" % (trigger, label, statistics.median(v), v[0], v[-1]))
    if len(BUILDS) > 1:
        ratios = sorted(a / b for a, b in zip(ms[("this build", trigger)], ms[("baseline build", trigger)]))
        print("  %-16s this build / baseline %.2fx [%.2f-%.2f]"
              % (trigger, statistics.median(ratios), ratios[0], ratios[-1]))
