#!/usr/bin/env python3
"""Times the broker's switch alone with two builds, every server on
127.0.0.1: each build gets a central qxd holding the benchmark tree
(bench/make-tree.py), a sandbox whose workspace is switched onto its first
mirror (remote + integ + switch //streams/main), and an empty development
stream //streams/dev; then every round switches each build's workspace to
//streams/dev (every file deleted, a line each) and back to //streams/main
(every file added, a line each), the two builds in alternating order. A
ratio is taken within its round.

  switch_alone.py --qxd QXD --qxrun QXRUN --qxsandbox QXSANDBOX
                  --baseline-qxd QXD --baseline-qxsandbox QXSANDBOX
                  [--files 10000] [--rounds 5] [--perf DIR]

--perf DIR: after the rounds, one more switch back of each build with its
broker under `perf record --call-graph dwarf` (DIR/this.data, DIR/base.data).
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

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ap = argparse.ArgumentParser()
ap.add_argument("--qxd", required=True)
ap.add_argument("--qxrun", required=True)
ap.add_argument("--qxsandbox", required=True)
ap.add_argument("--baseline-qxd", required=True)
ap.add_argument("--baseline-qxsandbox", required=True)
ap.add_argument("--files", type=int, default=10000)
ap.add_argument("--rounds", type=int, default=5)
ap.add_argument("--perf")
opts = ap.parse_args()
if opts.files <= 0 or opts.files % 100:
    sys.exit("--files: a multiple of 100")


def run(cmd, cwd=None, env=None, ok=(0,)):
    r = subprocess.run(cmd, cwd=cwd, env=env, text=True, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    if r.returncode not in ok:
        sys.exit("%s: exit %d\n%s%s" % (" ".join(cmd[:8]), r.returncode, r.stdout[-2000:], r.stderr[-2000:]))
    return r.stdout


class Setup:
    def __init__(self, W, name, qxd, qxsandbox, tree, files):
        self.R = os.path.join(W, name)
        self.procs = []
        bindir = os.path.join(self.R, "bin")
        home = os.path.join(self.R, "home")
        for d in ("bin", "home", "ws", "cws", "central"):
            os.makedirs(os.path.join(self.R, d))
        shutil.copy(qxsandbox, os.path.join(bindir, "qxsandbox"))
        shutil.copy(qxd, os.path.join(bindir, "qxsandbox-qxd"))
        self.sandbox = os.path.join(bindir, "qxsandbox")
        self.env = dict(os.environ, USER="bench", LOGNAME="bench", HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"), QXTICKETS=os.path.join(home, ".tickets"))
        for v in ("QXPORT", "QXUSER", "QXCLIENT", "QXCONFIG"):
            self.env.pop(v, None)
        cp = free_port()
        self.procs.append(subprocess.Popen([qxd, "-r", os.path.join(self.R, "central"), "-p", "127.0.0.1:%d" % cp,
                                            "-L", os.path.join(self.R, "central.log")],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_port(cp)
        self.C = "127.0.0.1:%d" % cp
        c = lambda *a, **k: self.qx(self.C, "cws", "cws", *a, **k)
        c("user", "-f", "-i", inp="User: bench\nEmail: bench@central.example\nFullName: bench\n")
        # The default depot is a local one: the stream depot takes its name.
        c("depot", "-d", "depot", ok=(0, 1))
        c("depot", "-i", inp="Depot: depot\nType: stream\nMap: depot/...\n")
        c("stream", "-i", inp="Stream: //depot/main\nOwner: bench\nName: main\nParent: none\n"
          "Type: mainline\nPaths:\n\tshare ...\n")
        c("client", "-i", inp="Client: cws\nOwner: bench\nRoot: %s\nStream: //depot/main\n"
          % os.path.join(self.R, "cws"))
        shutil.copytree(tree, os.path.join(self.R, "cws", "tree"))
        for i in range(0, len(files), 5000):
            c("add", *[os.path.join("tree", p) for p in files[i:i + 5000]])
        c("submit", "-d", "seed")
        bp = free_port()
        run([self.sandbox, "init", "-q", "-p", str(bp), "-R", os.path.join(self.R, "ws"), "-u", "bench",
             "-c", "bench-ws", "-P", self.C, "-l", os.path.join(self.R, "list.xml")],
            cwd=os.path.join(self.R, "ws"), env=self.env)
        wait_port(bp)
        self.B = "localhost:%d" % bp
        self.local("remote", "-p", self.C)
        self.local("integ", "//remote/depot/main/...", "//streams/main/...")
        self.local("switch", "//streams/main")
        self.local("stream", "-i", inp="Stream: //streams/dev\nOwner: bench\nName: dev\n"
                   "Parent: //streams/main\nType: development\nPaths:\n\tshare ...\n")
        self.tree = tree

    def qx(self, p, client, ws, *args, inp=None, ok=(0,)):
        cmd = [opts.qxrun, "-s", "-p", p, "-u", "bench", "-c", client]
        if inp is not None:
            f = os.path.join(self.R, "form.txt")
            with open(f, "w") as out:
                out.write(inp)
            cmd += ["-i", f]
        return run(cmd + list(args), cwd=os.path.join(self.R, ws), env=self.env, ok=ok)

    def local(self, *a, **k):
        return self.qx(self.B, "bench-ws", "ws", *a, **k)

    def switch(self, stream, expect_files):
        t0 = time.perf_counter()
        out = self.local("switch", stream)
        took = time.perf_counter() - t0
        lines = out.count("#1 - ")
        if lines != expect_files:
            sys.exit("switch %s: %d file lines, %d files expected" % (stream, lines, expect_files))
        return took

    def close(self):
        subprocess.run([self.sandbox, "stop", "-r", os.path.join(self.R, "ws", ".qxsandbox")], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        for p in self.procs:
            p.terminate()
            p.wait()


W = tempfile.mkdtemp(prefix="qxswitchalone.")
setups = []
try:
    tree = os.path.join(W, "tree")
    run([sys.executable, os.path.join(SRC, "bench", "make-tree.py"), tree, str(opts.files // 100)])
    files = sorted(os.path.relpath(os.path.join(d, f), tree) for d, _, fs in os.walk(tree) for f in fs)
    setups = [Setup(W, "this", opts.qxd, opts.qxsandbox, tree, files),
              Setup(W, "base", opts.baseline_qxd, opts.baseline_qxsandbox, tree, files)]
    t = {"this": {"away": [], "back": []}, "base": {"away": [], "back": []}}
    for r in range(opts.rounds):
        order = [0, 1] if r % 2 == 0 else [1, 0]
        for i in order:
            s = setups[i]
            name = "this" if i == 0 else "base"
            t[name]["away"].append(s.switch("//streams/dev", len(files)))
            t[name]["back"].append(s.switch("//streams/main", len(files)))
            print("  round %d %s: away %.3f s, back %.3f s" % (r + 1, name, t[name]["away"][-1],
                                                            t[name]["back"][-1]), file=sys.stderr)
    if opts.perf:
        os.makedirs(opts.perf, exist_ok=True)
        for i, s in enumerate(setups):
            s.switch("//streams/dev", len(files))
            # The broker that listens; its processes of each connection
            # are its children.
            pids = subprocess.run(["pgrep", "-f", "^%s( |$)" % s.sandbox], text=True, stdout=subprocess.PIPE).stdout.split()
            perf = subprocess.Popen(["perf", "record", "--call-graph", "dwarf", "-F", "999", "-o",
                                     os.path.join(opts.perf, ("this" if i == 0 else "base") + ".data"),
                                     "-p", ",".join(pids)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1)  # perf takes a moment to attach
            s.switch("//streams/main", len(files))
            perf.send_signal(2)
            perf.wait()
    for step in ("away", "back"):
        ratios = [a / b for a, b in zip(t["this"][step], t["base"][step])]
        med = lambda v: statistics.median(v)
        print("%d files, switch %s: this %.3f s [%.3f-%.3f], baseline %.3f s [%.3f-%.3f], "
              "this / baseline %.2fx [%.2f-%.2f]" % (
                  len(files), "to the empty stream" if step == "away" else "back onto the mirror",
                  med(t["this"][step]), min(t["this"][step]), max(t["this"][step]),
                  med(t["base"][step]), min(t["base"][step]), max(t["base"][step]),
                  med(ratios), min(ratios), max(ratios)))
finally:
    for s in setups:
        s.close()
    shutil.rmtree(W, ignore_errors=True)
