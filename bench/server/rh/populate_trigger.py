#!/usr/bin/env python3
"""Times a populate on a server whose change-content trigger covers every
file: the server's own part of a populate (the plan, the pending
revisions the trigger sees, the commit) with the trigger answered by the
server itself ("pass"), no process. Both builds' servers run side by
side, each seeded with the same tree; the populates into fresh targets
alternate between them, a ratio taken per pair.

  populate_trigger.py --qxd QXD --qxrun QXRUN --baseline-qxd QXD
                      [--files 10000] [--runs 10] [--no-trigger]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # bench/
from benchutil import make_tree, qx_runner, run, start_central  # noqa: E402

ap = argparse.ArgumentParser()
ap.add_argument("--qxd", required=True)
ap.add_argument("--qxrun", required=True)
ap.add_argument("--baseline-qxd", required=True)
ap.add_argument("--files", type=int, default=10000)
ap.add_argument("--runs", type=int, default=10)
ap.add_argument("--no-trigger", action="store_true")
ap.add_argument("--perf-stat", action="store_true",
                help="count each server's instructions and task-clock over the populates "
                "(perf stat attached to it, its connections included), steadier than time "
                "on a loaded machine")
opts = ap.parse_args()

TICK = os.sysconf("SC_CLK_TCK")


def reaped_cpu(pid):
    """Seconds of CPU of the server's connections that have ended: a
    connection is a child process, counted once the server reaps it."""
    for _ in range(200):
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        children = [c for c in os.listdir("/proc/%d/task" % pid)]
        with open("/proc/%d/task/%s/children" % (pid, children[0])) as f:
            if not f.read().strip():
                break
        time.sleep(0.005)
    return (int(fields[13]) + int(fields[14])) / TICK


W = tempfile.mkdtemp(prefix="qxpoptrig.")
procs = []
try:
    tree = os.path.join(W, "tree")
    make_tree(tree, opts.files)
    servers = {}
    for name, qxd in (("this", opts.qxd), ("baseline", opts.baseline_qxd)):
        R = os.path.join(W, name)
        os.makedirs(os.path.join(R, "cws"))
        os.makedirs(os.path.join(R, "central"))
        proc, C = start_central(qxd, R)
        procs.append(proc)
        qx = qx_runner(opts.qxrun, R, os.environ.copy())
        qx(C, "cws", "cws", "client", "-i", inp="Client: cws\nOwner: bench\nRoot: %s\nView:\n"
           "\t//depot/... //cws/...\n" % os.path.join(R, "cws"))
        shutil.copytree(tree, os.path.join(R, "cws", "main"))
        files = [os.path.relpath(os.path.join(d, f), os.path.join(R, "cws"))
                 for d, _, fs in os.walk(os.path.join(R, "cws", "main")) for f in fs]
        for i in range(0, len(files), 5000):
            qx(C, "cws", "cws", "add", *files[i:i + 5000])
        qx(C, "cws", "cws", "submit", "-d", "seed")
        if not opts.no_trigger:
            qx(C, "cws", "cws", "triggers", "-i",
               inp="Triggers:\n\tlook change-content //... \"pass\"\n")
        servers[name] = (qx, C, proc.pid)
    stats = {}
    if opts.perf_stat:
        for name, (_, _, pid) in servers.items():
            out = os.path.join(W, name + ".stat")
            stats[name] = (out, subprocess.Popen(["perf", "stat", "-x", ",", "-e", "instructions,task-clock",
                                                  "-o", out, "-p", str(pid)]))
        time.sleep(0.5)
    took = {"this": [], "baseline": []}
    cpu = {"this": [], "baseline": []}
    for r in range(opts.runs):
        order = ("this", "baseline") if r % 2 == 0 else ("baseline", "this")
        for name in order:
            qx, C, pid = servers[name]
            c0 = reaped_cpu(pid)
            t0 = time.perf_counter()
            out = qx(C, "cws", "cws", "populate", "-d", "p", "//depot/main/...", "//depot/p%d/..." % r)
            took[name].append(time.perf_counter() - t0)
            cpu[name].append(reaped_cpu(pid) - c0)
            if "%d files branched" % opts.files not in out:
                sys.exit("%s: %s" % (name, out[-200:]))
    counted = {}
    for name, (out, p) in stats.items():
        p.send_signal(2)
        p.wait()
        with open(out) as f:
            for line in f:
                v = line.split(",")
                if len(v) > 2 and v[0].replace(".", "").isdigit():
                    counted[(name, v[2].split(":")[0])] = float(v[0])
    q = sorted(a / b for a, b in zip(took["this"], took["baseline"]))
    print("%d files, %d runs, trigger %s, seconds median [range]"
          % (opts.files, opts.runs, "none" if opts.no_trigger else "pass on //..."))
    for name in ("this", "baseline"):
        s = sorted(took[name])
        print("  %-8s %.3f [%.3f-%.3f]" % (name, statistics.median(s), s[0], s[-1]))
    print("  this / baseline per pair %.2fx [%.2f-%.2f]" % (statistics.median(q), q[0], q[-1]))
    print("server CPU of the populate's connection, seconds in all (each populate's, median)")
    for name in ("this", "baseline"):
        print("  %-8s %.2f (%.3f)" % (name, sum(cpu[name]), statistics.median(cpu[name])))
    print("  this / baseline %.2fx" % (sum(cpu["this"]) / sum(cpu["baseline"])))
    for event in ("instructions", "task-clock"):
        if ("this", event) in counted:
            print("%s: this %.4g, baseline %.4g, this / baseline %.3fx"
                  % (event, counted[("this", event)], counted[("baseline", event)],
                     counted[("this", event)] / counted[("baseline", event)]))
finally:
    for p in procs:
        p.terminate()
        p.wait()
    shutil.rmtree(W, ignore_errors=True)
