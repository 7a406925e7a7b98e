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
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # bench/, for benchutil
from benchutil import free_port, wait_port  # noqa: E402

ap = argparse.ArgumentParser()
ap.add_argument("--qxd", required=True)
ap.add_argument("--qxrun", required=True)
ap.add_argument("--qxsandbox", required=True)
ap.add_argument("--baseline-qxd")
ap.add_argument("--baseline-qxsandbox")
ap.add_argument("--runs", type=int, default=50)
ap.add_argument("--rounds", type=int, default=3)
opts = ap.parse_args()
if bool(opts.baseline_qxd) != bool(opts.baseline_qxsandbox):
    sys.exit("--baseline-qxd and --baseline-qxsandbox go together")
BUILDS = [("this build", opts.qxd, opts.qxsandbox)]
if opts.baseline_qxd:
    BUILDS.append(("baseline build", opts.baseline_qxd, opts.baseline_qxsandbox))
STEPS = ("edit", "revert", "edit + submit")
LEGS = ("broker", "straight")
# (build, step, leg) -> each round's median ms.
ms = {}


def run(cmd, cwd=None, env=None, ok=(0,)):
    r = subprocess.run(cmd, cwd=cwd, env=env, text=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode not in ok:
        sys.exit("%s failed (%d):\n%s%s" % (" ".join(cmd), r.returncode, r.stdout[-2000:], r.stderr[-2000:]))
    return r.stdout


def one_round(W, r, label, qxd, qxsandbox):
    R = os.path.join(W, "r%d-%s" % (r, label.replace(" ", "")))
    bindir = os.path.join(R, "bin")
    home = os.path.join(R, "home")
    for d in ("bin", "home", "ws", "cws", "central"):
        os.makedirs(os.path.join(R, d))
    shutil.copy(qxsandbox, os.path.join(bindir, "qxsandbox"))
    shutil.copy(qxd, os.path.join(bindir, "qxsandbox-qxd"))
    tickets = os.path.join(home, ".tickets")
    env = dict(os.environ, USER="bench", LOGNAME="bench", HOME=home, QXTICKETS=tickets)
    for v in ("QXPORT", "QXUSER", "QXCLIENT", "QXCONFIG"):
        env.pop(v, None)
    sandbox = os.path.join(bindir, "qxsandbox")
    root = os.path.join(R, "ws", ".qxsandbox")
    central = None
    try:
        cp = free_port()
        central = subprocess.Popen([qxd, "-r", os.path.join(R, "central"), "-p", "127.0.0.1:%d" % cp],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(cp)
        C = "127.0.0.1:%d" % cp

        def qx(p, *args, inp=None):
            cmd = [opts.qxrun, "-s", "-p", p, "-u", "bench", "-c", "bench-ws" if p != C else "cws"]
            if inp is not None:
                f = os.path.join(R, "form.txt")
                with open(f, "w") as out:
                    out.write(inp)
                cmd += ["-i", f]
            return run(cmd + list(args), cwd=os.path.join(R, "ws" if p != C else "cws"), env=env)

        qx(C, "user", "-f", "-i", inp="User: bench\nEmail: bench@central.example\nFullName: bench\n")
        bp = free_port()
        run([sandbox, "init", "-q", "-p", str(bp), "-R", os.path.join(R, "ws"), "-u", "bench", "-c", "bench-ws",
             "-P", C, "-l", os.path.join(R, "list.xml")], cwd=os.path.join(R, "ws"), env=env)
        wait_port(bp)
        B = "localhost:%d" % bp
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
        subprocess.run([sandbox, "stop", "-r", root], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        if central:
            central.terminate()
            central.wait()
        shutil.rmtree(R, ignore_errors=True)


W = tempfile.mkdtemp(prefix="route-cost-")
try:
    for r in range(opts.rounds):
        for label, qxd, qxsandbox in (BUILDS if r % 2 == 0 else BUILDS[::-1]):
            one_round(W, r, label, qxd, qxsandbox)
finally:
    shutil.rmtree(W, ignore_errors=True)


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
