#!/usr/bin/env python3
"""Times the client library's writing of a workspace with two builds of qxrun
against one central qxd on 127.0.0.1: each round removes the workspace's
files and runs `sync -f` (a file message each, as the broker's switch gets)
with QXCLIENTPATH set to the workspace root (the broker's check of every
path against the root), the two builds in alternating order; a ratio is
taken within its round. With --over the files stay: each `sync -f` writes
over the files there.

  workspace_sync_ab.py --qxd QXD --qxrun QXRUN --baseline-qxrun QXRUN
                       [--files 10000] [--rounds 5] [--over]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchutil import free_port, wait_port  # noqa: E402

ap = argparse.ArgumentParser()
ap.add_argument("--qxd", type=os.path.abspath, required=True)
ap.add_argument("--qxrun", type=os.path.abspath, required=True)
ap.add_argument("--baseline-qxrun", type=os.path.abspath, required=True)
ap.add_argument("--files", type=int, default=10000)
ap.add_argument("--rounds", type=int, default=5)
ap.add_argument("--over", action="store_true", help="sync -f over the files already there")
ap.add_argument("--strace", help="one more round of each build under strace -f -c, its counts in FILE.this/.baseline")
opts = ap.parse_args()
if opts.files <= 0 or opts.files % 100:
    sys.exit("--files: a multiple of 100")

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(cmd, cwd, env):
    r = subprocess.run(cmd, cwd=cwd, env=env, text=True, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    if r.returncode:
        sys.exit("%s failed (%d):\n%s%s" % (" ".join(cmd), r.returncode, r.stdout[-2000:], r.stderr[-2000:]))
    return r.stdout


W = tempfile.mkdtemp(prefix="wsab-")
server = None
try:
    home = os.path.join(W, "home")
    for d in ("home", "central", "seed", "ws"):
        os.makedirs(os.path.join(W, d))
    env = dict(os.environ, USER="bench", LOGNAME="bench", HOME=home, QXTICKETS=os.path.join(home, ".tickets"))
    for v in ("QXPORT", "QXUSER", "QXCLIENT", "QXCONFIG", "QXCLIENTPATH"):
        env.pop(v, None)
    port = free_port()
    server = subprocess.Popen([opts.qxd, "-r", os.path.join(W, "central"), "-p", "127.0.0.1:%d" % port,
                               "-L", os.path.join(W, "central.log")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(port)
    P = "127.0.0.1:%d" % port

    def qx(qxrun, client, *args, inp=None, extra=None, wrap=()):
        cmd = list(wrap) + [qxrun, "-s", "-p", P, "-u", "bench", "-c", client]
        if inp is not None:
            form = os.path.join(W, "form.txt")
            with open(form, "w") as out:
                out.write(inp)
            cmd += ["-i", form]
        return run(cmd + list(args), os.path.join(W, client), dict(env, **(extra or {})))

    for c in ("seed", "ws"):
        qx(opts.qxrun, c, "client", "-i", inp="Client: %s\nOwner: bench\nRoot: %s\nView:\n\t//depot/... //%s/...\n"
           % (c, os.path.join(W, c), c))
    run([sys.executable, os.path.join(SRC, "bench", "make-tree.py"), os.path.join(W, "seed", "tree"),
         str(opts.files // 100)], W, env)
    files = sorted(os.path.relpath(os.path.join(d, f), os.path.join(W, "seed"))
                   for d, _, fs in os.walk(os.path.join(W, "seed", "tree")) for f in fs)
    for i in range(0, len(files), 5000):
        qx(opts.qxrun, "seed", "add", *files[i:i + 5000])
    qx(opts.qxrun, "seed", "submit", "-d", "seed")

    ws = os.path.join(W, "ws")
    if opts.over:
        qx(opts.baseline_qxrun, "ws", "sync", "-f")
    times = {"this": [], "baseline": []}
    ratios = []
    for r in range(opts.rounds):
        legs = [("this", opts.qxrun), ("baseline", opts.baseline_qxrun)]
        took = {}
        for name, qxrun in (legs if r % 2 == 0 else legs[::-1]):
            if not opts.over:
                shutil.rmtree(os.path.join(ws, "tree"), ignore_errors=True)
            shutil.rmtree(home, ignore_errors=True)  # no stat cache carried over
            os.makedirs(home)
            t0 = time.perf_counter()
            qx(qxrun, "ws", "sync", "-f", extra={"QXCLIENTPATH": ws})
            took[name] = time.perf_counter() - t0
            times[name].append(took[name])
            print("  round %d, %s: %.3f s" % (r + 1, name, took[name]), file=sys.stderr)
        ratios.append(took["this"] / took["baseline"])
    if opts.strace:
        for name, qxrun in (("this", opts.qxrun), ("baseline", opts.baseline_qxrun)):
            shutil.rmtree(os.path.join(ws, "tree"), ignore_errors=True)
            shutil.rmtree(home, ignore_errors=True)
            os.makedirs(home)
            qx(qxrun, "ws", "sync", "-f", extra={"QXCLIENTPATH": ws},
               wrap=("strace", "-f", "-c", "-o", "%s.%s" % (opts.strace, name)))
            cache = os.path.join(home, ".qxstatcache")
            kept = sum(sum(1 for _ in open(os.path.join(cache, f))) - 1 for f in os.listdir(cache)) \
                if os.path.isdir(cache) else 0
            print("%s: %d digests kept in the stat cache" % (name, kept))
    for name in ("this", "baseline"):
        t = times[name]
        print("%-8s sync -f of %d files%s: %.3f s [%.3f-%.3f]" % (name, opts.files, " over them" if opts.over else "",
                                                              statistics.median(t), min(t), max(t)))
    print("this / baseline: %.2fx [%.2f-%.2f]" % (statistics.median(ratios), min(ratios), max(ratios)))
finally:
    if server:
        server.terminate()
        server.wait()
    shutil.rmtree(W, ignore_errors=True)
