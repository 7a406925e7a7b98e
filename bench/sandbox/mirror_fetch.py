#!/usr/bin/env python3
"""Times the first mirror's populate alone: a fresh central qxd holding the
benchmark tree (bench/make-tree.py) and a fresh "qxsandbox init", then
"remote" and the "integ //remote/depot/main/... //streams/main/..." whose
populate fetches every revision from central, each command timed; two
builds in alternating order every round, the ratio taken within its round.

  mirror_fetch.py --qxd QXD --qxrun QXRUN --qxsandbox QXSANDBOX
                  [--baseline-qxd QXD --baseline-qxsandbox QXSANDBOX]
                  [--files 10000] [--rounds 5]
                  [--wrap-central CMD] [--wrap-local CMD]

--wrap-central and --wrap-local put a command before the central qxd and the
sandbox's local qxd (for example "strace -f -c -o /tmp/c.txt" or "perf
record -g -o /tmp/c.data"), this build's rounds only; --attach attaches a
profiler to the two servers during the integ alone.
"""
import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # bench/, for benchutil
from benchutil import (build_arguments, make_tree, builds, central_stream, in_turn, qx_runner, run,  # noqa: E402
                       sandbox_folders, sandbox_init, seed_tree, start_central, tear_down)


ap = argparse.ArgumentParser()
build_arguments(ap)
ap.add_argument("--files", type=int, default=10000)
ap.add_argument("--rounds", type=int, default=5)
ap.add_argument("--wrap-central", default="")
ap.add_argument("--wrap-local", default="")
ap.add_argument("--attach", help="a command attached with -p PID to the central qxd and to the "
                "local qxd (and the connections they fork) during this build's integ; {name} in it "
                "is central or local, e.g. 'perf record -q -g -o /tmp/{name}.data'")
opts = ap.parse_args()
BUILDS = builds(opts, ("this", "baseline"))
if opts.files <= 0 or opts.files % 100:
    sys.exit("--files: a multiple of 100")


def one_round(W, tree, files, r, qxd, qxsandbox, wrap):
    R = os.path.join(W, "r%d-%d" % (r, int(time.time() * 1000) % 100000))
    bindir, env = sandbox_folders(R, None, qxsandbox, xdg=True)
    local_qxd = os.path.join(bindir, "qxsandbox-qxd")
    if wrap and opts.wrap_local:
        # The broker starts the server beside itself: a script in its place.
        shutil.copy(qxd, os.path.join(bindir, "qxsandbox-qxd.real"))
        with open(local_qxd, "w") as f:
            f.write("#!/bin/sh\nexec %s %s \"$@\"\n"
                    % (opts.wrap_local, shlex.quote(local_qxd + ".real")))
        os.chmod(local_qxd, 0o755)
    else:
        shutil.copy(qxd, local_qxd)
    sandbox = os.path.join(bindir, "qxsandbox")
    central_proc = None
    took = {}
    try:
        pre = shlex.split(opts.wrap_central) if wrap and opts.wrap_central else []
        central_proc, C = start_central(qxd, R, wrap=pre)
        qx = qx_runner(opts.qxrun, R, env)
        central_stream(qx, C)
        seed_tree(qx, C, R, tree, files)

        B = sandbox_init(sandbox, R, C, env)
        local = lambda *a: qx(B, "bench-ws", "ws", *a)
        for step, args in (("remote", ("remote", "-p", C)),
                           ("integ", ("integ", "//remote/depot/main/...", "//streams/main/..."))):
            perfs = []
            if step == "integ" and wrap and opts.attach:
                lq = subprocess.run(["pgrep", "-f", "-x", "%s .*" % local_qxd], text=True,
                                    stdout=subprocess.PIPE).stdout.split()
                for name, pid in (("central", central_proc.pid), ("local", lq[0] if lq else None)):
                    if pid:
                        perfs.append(subprocess.Popen(
                            shlex.split(opts.attach.replace("{name}", name)) + ["-p", str(pid)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                time.sleep(0.5)  # attaching, before the clock starts
            t0 = time.perf_counter()
            local(*args)
            took[step] = time.perf_counter() - t0
            for p in perfs:
                p.send_signal(2)
                p.wait()
        got = local("files", "//streams/main/...")
        if got.count("\n") != len(files):
            sys.exit("the mirror has %d files, not %d" % (got.count("\n"), len(files)))
    finally:
        tear_down(sandbox, R, env, [central_proc])
    return took


W = tempfile.mkdtemp(prefix="qxmirrorfetch.")
try:
    tree = os.path.join(W, "tree")
    files = make_tree(tree, opts.files)
    times = {}
    for r in range(opts.rounds):
        for name, qxd, qxs in in_turn(BUILDS, r):
            took = one_round(W, tree, files, r, qxd, qxs, name == "this")
            for step, s in took.items():
                times.setdefault((name, step), []).append(s)
            print("round %d %s: %s" % (r + 1, name, ", ".join("%s %.3f s" % kv for kv in took.items())),
                  file=sys.stderr)
    print("%d files, %d rounds, seconds median [range]" % (opts.files, opts.rounds))
    for step in ("remote", "integ"):
        for name, _, _ in BUILDS:
            s = sorted(times[(name, step)])
            print("  %-7s %-8s %.3f [%.3f-%.3f]" % (step, name, statistics.median(s), s[0], s[-1]))
        if opts.baseline_qxd:
            q = sorted(a / b for a, b in zip(times[("this", step)], times[("baseline", step)]))
            print("  %-7s this / baseline within rounds %.2fx [%.2f-%.2f]"
                  % (step, statistics.median(q), q[0], q[-1]))
finally:
    shutil.rmtree(W, ignore_errors=True)
