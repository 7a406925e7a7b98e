#!/usr/bin/env python3
"""Times two integration costs of a server beside another build's, both on
copies of one root in alternating rounds, everything on 127.0.0.1:

  (a) copy -v -c N -b BRANCH naming 100 changed target files (what a pull
      runs), beside the same copy of the whole branch (each reverted after
      it), and copy -nm1 -b BRANCH, which finds one of them
  (b) three whole-stream previews that find nothing: merge -n -r -S dev,
      copy -n -S dev, copy -nm1 -b BRANCH

The root: a stream depot with a mainline of FILES files, a development
stream populated from it, a branch spec between the two; for (a) 100 of
the mainline's files edited afterwards.

  integ_args.py --qxd QXD --qxrun QXRUN --baseline-qxd QXD
                [--files 10000] [--rounds 5] [--runs 3] [--hold] [--show]

Each time includes starting the client (5-10 ms); --show prints each
command's output once, and every line says whether both builds gave the
same.
--runs repeats each command within a round (the median is the round's);
--hold leaves the servers up after the rounds of (b) and of (a) and
prints their ports and process ids (for perf) until Enter.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchutil import free_port, wait_port  # noqa: E402

ap = argparse.ArgumentParser()
ap.add_argument("--qxd", type=os.path.abspath, required=True)
ap.add_argument("--qxrun", type=os.path.abspath, required=True)
ap.add_argument("--baseline-qxd", type=os.path.abspath, required=True)
ap.add_argument("--files", type=int, default=10000)
ap.add_argument("--rounds", type=int, default=5)
ap.add_argument("--runs", type=int, default=3)
ap.add_argument("--hold", action="store_true")
ap.add_argument("--show", action="store_true", help="print each command's output once")
opts = ap.parse_args()
opts.qxd, opts.qxrun, opts.baseline_qxd = map(os.path.abspath, (opts.qxd, opts.qxrun, opts.baseline_qxd))
if opts.files < 100 or opts.files % 100:
    sys.exit("--files: a multiple of 100, at least 100")

W = tempfile.mkdtemp(prefix="qxintegargs.")
env = dict(os.environ, USER="bench", LOGNAME="bench", HOME=W, QXTICKETS=os.path.join(W, ".tickets"))
for v in ("QXPORT", "QXUSER", "QXCLIENT", "QXCONFIG"):
    env.pop(v, None)
procs = []


def qx(port, client, *args, inp=None, cwd=None, ok=(0,)):
    cmd = [opts.qxrun, "-s", "-p", "127.0.0.1:%d" % port, "-u", "bench", "-c", client]
    if inp is not None:
        f = os.path.join(W, "form.txt")
        with open(f, "w") as out:
            out.write(inp)
        cmd += ["-i", f]
    r = subprocess.run(cmd + list(args), cwd=cwd or W, env=env, text=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode not in ok:
        sys.exit("%s failed (%d):\n%s%s" % (" ".join(cmd + list(args))[:300], r.returncode,
                                             r.stdout[-2000:], r.stderr[-2000:]))
    return r


def start(qxd, root):
    p = free_port()
    procs.append(subprocess.Popen([qxd, "-r", root, "-p", "127.0.0.1:%d" % p, "-L",
                                   os.path.join(root, "log")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_port(p)
    return p


def stop(proc):
    proc.terminate()
    proc.wait(timeout=30)
    procs.remove(proc)


names = ["dir%03d/file%03d.c" % (d, f) for d in range(opts.files // 100) for f in range(100)]
edited = names[::100]


def seed(port):
    cws = os.path.join(W, "cws")
    qx(port, "cws", "user", "-f", "-i", inp="User: bench\nEmail: bench@example\nFullName: bench\n")
    qx(port, "cws", "depot", "-d", "depot", ok=(0, 1))
    qx(port, "cws", "depot", "-i", inp="Depot: depot\nType: stream\nMap: depot/...\n")
    qx(port, "cws", "stream", "-i", inp="Stream: //depot/main\nOwner: bench\nName: main\n"
       "Parent: none\nType: mainline\nPaths:\n\tshare ...\n")
    qx(port, "cws", "stream", "-i", inp="Stream: //depot/dev\nOwner: bench\nName: dev\n"
       "Parent: //depot/main\nType: development\nOptions: toparent fromparent\nPaths:\n\tshare ...\n")
    qx(port, "cws", "client", "-i", inp="Client: cws\nOwner: bench\nRoot: %s\nStream: //depot/main\n" % cws)
    # The service client of a pull: the whole depot, nothing synced.
    qx(port, "svc", "client", "-i", inp="Client: svc\nOwner: bench\nRoot: %s\nView:\n"
       "\t//depot/... //svc/...\n" % os.path.join(W, "svc"))
    qx(port, "cws", "branch", "-i", inp="Branch: mb\nOwner: bench\nView:\n"
       "\t//depot/main/... //depot/dev/...\n")
    for n in names:
        path = os.path.join(cws, n)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write("%s\n" % n)
    for i in range(0, len(names), 2000):
        qx(port, "cws", "add", *names[i:i + 2000], cwd=cws)
    qx(port, "cws", "submit", "-d", "seed", cwd=cws)
    qx(port, "cws", "populate", "-r", "-S", "//depot/dev", "-d", "populate")


def edit(port):
    cws = os.path.join(W, "cws")
    qx(port, "cws", "edit", *edited, cwd=cws)
    for n in edited:
        with open(os.path.join(cws, n), "a") as out:
            out.write("edited\n")
    qx(port, "cws", "submit", "-d", "edit 1%", cwd=cws)


def timed(port, args, after=None):
    best = []
    for _ in range(opts.runs):
        t0 = time.perf_counter()
        r = qx(port, "svc", *args, ok=(0, 1))
        best.append(time.perf_counter() - t0)
        if after:
            after(port)
    return statistics.median(best), r


def revert(port):
    qx(port, "svc", "revert", "-k", "//...")


def main():
    template = os.path.join(W, "template")
    os.makedirs(template)
    p = start(opts.qxd, template)
    seed(p)
    stop(procs[-1])
    builds = [("after", opts.qxd), ("before", opts.baseline_qxd)]
    ports = {}
    for tag, qxd in builds:
        root = os.path.join(W, "root-" + tag)
        shutil.copytree(template, root)
        ports[tag] = start(qxd, root)

    change = {}
    for tag in ports:
        r = qx(ports[tag], "svc", "change", "-i",
               inp="Change: new\nClient: svc\nUser: bench\nDescription:\n\tpull\n")
        change[tag] = r.stdout.split()[1]

    steps_b = [("merge -n -r -S dev", ["merge", "-n", "-r", "-S", "//depot/dev"]),
               ("copy -n -S dev", ["copy", "-n", "-S", "//depot/dev"]),
               ("copy -nm1 -b", ["copy", "-nm1", "-b", "mb"])]
    targets = ["//depot/dev/" + n for n in edited]
    times = {}
    outputs = {}

    def round_of(steps, r):
        order = list(ports) if r % 2 == 0 else list(reversed(list(ports)))
        for tag in order:
            for label, args, after in steps:
                args = [a.replace("CHANGE", change[tag]) for a in args]
                t, res = timed(ports[tag], args, after)
                times.setdefault((label, tag), []).append(t)
                outputs.setdefault((label, tag), (res.stdout, res.stderr))

    def hold(state):
        if not opts.hold:
            return
        for i, tag in enumerate(ports):
            print("%s: port %d pid %d change %s" % (tag, ports[tag], procs[i].pid, change[tag]), flush=True)
        input("State: %s; Enter goes on. " % state)

    for r in range(opts.rounds):
        round_of([(l, a, None) for l, a in steps_b], r)
    hold("the previews that find nothing")
    for tag in ports:
        edit(ports[tag])
    steps_a = [("copy -v 100 files", ["copy", "-v", "-c", "CHANGE", "-b", "mb"] + targets, revert),
               ("copy -v whole branch", ["copy", "-v", "-c", "CHANGE", "-b", "mb"], revert),
               ("copy -nm1 -b, a hit", ["copy", "-nm1", "-b", "mb"], None)]
    for r in range(opts.rounds):
        round_of(steps_a, r)

    for label in [l for l, _ in steps_b] + [l for l, _, _ in steps_a]:
        a, b = outputs[(label, "after")], outputs[(label, "before")]
        same = "same output" if a == b else "OUTPUT DIFFERS"
        if opts.show:
            print("%s:\n%s%s" % (label, a[0][:600], a[1][:600]))
        ta, tb = times[(label, "after")], times[(label, "before")]
        ratios = [x / y for x, y in zip(ta, tb)]
        print("%-22s before %6.1f ms [%.1f-%.1f]  after %6.1f ms [%.1f-%.1f]  after/before %.2fx "
              "[%.2f-%.2f]  %s" % (label, 1000 * statistics.median(tb), 1000 * min(tb), 1000 * max(tb),
                                   1000 * statistics.median(ta), 1000 * min(ta), 1000 * max(ta),
                                   statistics.median(ratios), min(ratios), max(ratios), same))
    print("%d files, %d rounds of %d runs, load %s" % (opts.files, opts.rounds, opts.runs,
                                                     open("/proc/loadavg").read().split()[0]))
    hold("the copy of 100 files")


try:
    main()
finally:
    for proc in list(procs):
        stop(proc)
    shutil.rmtree(W, ignore_errors=True)
