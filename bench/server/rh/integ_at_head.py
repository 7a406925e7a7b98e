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
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchutil import free_port, wait_port  # noqa: E402

ap = argparse.ArgumentParser()
for name in ("--qxd", "--qxrun", "--baseline-qxd", "--baseline-qxrun"):
    ap.add_argument(name, type=os.path.abspath, required=True)
ap.add_argument("--files", type=int, default=2000)
ap.add_argument("--rounds", type=int, default=5)
opts = ap.parse_args()
if opts.files < 100 or opts.files % 100:
    sys.exit("--files: a multiple of 100, at least 100")

W = tempfile.mkdtemp(prefix="qxintegathead.")
env = dict(os.environ, USER="bench", LOGNAME="bench", HOME=W, QXTICKETS=os.path.join(W, ".tickets"))
for v in ("QXPORT", "QXUSER", "QXCLIENT", "QXCONFIG"):
    env.pop(v, None)
procs = []


def qx(qxrun, port, ws, *args, inp=None):
    cmd = [qxrun, "-s", "-p", "127.0.0.1:%d" % port, "-u", "bench", "-c", "ws"]
    if inp is not None:
        f = os.path.join(W, "form.txt")
        with open(f, "w") as out:
            out.write(inp)
        cmd += ["-i", f]
    r = subprocess.run(cmd + list(args), cwd=ws, env=env, text=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode:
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


names = ["dir%03d/file%03d.c" % (d, f) for d in range(opts.files // 100) for f in range(100)]


def seed(qxrun, port, ws):
    qx(qxrun, port, ws, "user", "-f", "-i", inp="User: bench\nEmail: bench@example\nFullName: bench\n")
    qx(qxrun, port, ws, "client", "-i", inp="Client: ws\nOwner: bench\nRoot: %s\nView:\n"
       "\t//depot/... //ws/...\n" % ws)
    for text in ("1\n", "2\n"):
        for n in names:
            path = os.path.join(ws, "src", n)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if os.path.exists(path):
                os.chmod(path, 0o644)
            with open(path, "w") as out:
                out.write(text)
        if text == "1\n":
            for i in range(0, len(names), 1000):
                qx(qxrun, port, ws, "add", *["src/" + n for n in names[i:i + 1000]])
            qx(qxrun, port, ws, "submit", "-d", "src")
            qx(qxrun, port, ws, "integ", "//depot/src/...", "//depot/dst/...")
            qx(qxrun, port, ws, "submit", "-d", "dst")
            qx(qxrun, port, ws, "edit", "src/...")
    qx(qxrun, port, ws, "submit", "-d", "src 2")


def main():
    template = os.path.join(W, "template")
    os.makedirs(template)
    ws0 = os.path.join(W, "ws")
    os.makedirs(ws0)
    p = start(opts.baseline_qxd, template)
    seed(opts.baseline_qxrun, p, ws0)
    procs[-1].terminate()
    procs[-1].wait(timeout=30)
    builds = {"after": (opts.qxd, opts.qxrun), "before": (opts.baseline_qxd, opts.baseline_qxrun)}
    state = {}
    for tag, (qxd, qxrun) in builds.items():
        root = os.path.join(W, "root-" + tag)
        shutil.copytree(template, root)
        # The same workspace in each copy: its client spec names ws0's path.
        ws = os.path.join(W, "ws-" + tag)
        shutil.copytree(ws0, ws, symlinks=True)
        port = start(qxd, root)
        qx(qxrun, port, ws, "client", "-i", inp="Client: ws\nOwner: bench\nRoot: %s\nView:\n"
           "\t//depot/... //ws/...\n" % ws)
        state[tag] = (qxrun, port, ws)

    steps = [("integ %d at head" % opts.files, ["integ", "//depot/src/...", "//depot/dst/..."]),
             ("integ -n %d" % opts.files, ["integ", "-n", "//depot/src/...", "//depot/dst/..."])]
    times, outputs = {}, {}
    for r in range(opts.rounds):
        order = list(state) if r % 2 == 0 else list(reversed(list(state)))
        for tag in order:
            qxrun, port, ws = state[tag]
            for label, args in steps:
                t0 = time.perf_counter()
                res = qx(qxrun, port, ws, *args)
                times.setdefault((label, tag), []).append(time.perf_counter() - t0)
                outputs.setdefault((label, tag), (len(res.stdout.splitlines()), res.stderr))
                if "-n" not in args:
                    qx(qxrun, port, ws, "revert", "-k", "//depot/dst/...")

    print("files %d, rounds %d, load %s" % (opts.files, opts.rounds,
                                           " ".join("%.1f" % x for x in os.getloadavg())))
    for label, _ in steps:
        a, b = times[(label, "after")], times[(label, "before")]
        ratios = sorted(x / y for x, y in zip(a, b))
        same = "same output" if outputs[(label, "after")] == outputs[(label, "before")] else \
            "OUTPUT DIFFERS %s %s" % (outputs[(label, "after")], outputs[(label, "before")])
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
