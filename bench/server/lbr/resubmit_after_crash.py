#!/usr/bin/env python3
"""Times the resubmit of a first submit whose server died after its archives
were renamed in but before they were recorded (a kill during a submit's
renames), beside a clean first submit of the same tree.

The stranded state is made without a crash: the depot folder a clean first
submit wrote is copied into a fresh server root, so every archive already
holds exactly the revision the resubmit sends. Each round runs both steps
on a server of each build given.

  resubmit_after_crash.py --qxd QXD --qxrun QXRUN [--baseline-qxd QXD]
                          [--folders N] [--rounds N]

--folders is the number of bench/make-tree.py folders of 100 files
(default 30: 3,000 files). Prints the seconds of each step per round and
the median of each.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # bench/, for benchutil
from benchutil import free_port, wait_port  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class Server:
    def __init__(self, qxd, root):
        self.port = "127.0.0.1:%d" % free_port()
        os.makedirs(root, exist_ok=True)
        self.proc = subprocess.Popen([qxd, "-r", root, "-p", self.port], cwd=root,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        said = b""
        while b"Server starting..." not in said:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit("qxd did not start")
            said += line

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=60)


def qx(qxrun, server, tree, args, stdin=None):
    argv = [qxrun, "-p", server.port, "-u", "alice", "-c", "ws"]
    if stdin is not None:
        path = os.path.join(os.path.dirname(tree), "input")
        with open(path, "w") as f:
            f.write(stdin)
        argv += ["-i", path]
    r = subprocess.run(argv + args, cwd=tree, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(args), r.stderr.decode()))


def submit(qxd, qxrun, root, tree, files, seed=None):
    if seed:
        shutil.copytree(seed, os.path.join(root, "depot"))
    server = Server(qxd, root)
    try:
        qx(qxrun, server, tree, ["client", "-i"],
           "Client: ws\nOwner: alice\nRoot: %s\nView:\n\t//depot/... //ws/...\n" % tree)
        qx(qxrun, server, tree, ["add"] + files)
        start = time.monotonic()
        qx(qxrun, server, tree, ["submit", "-d", "tree"])
        return time.monotonic() - start
    finally:
        server.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qxd", type=os.path.abspath, required=True)
    ap.add_argument("--qxrun", type=os.path.abspath, required=True)
    ap.add_argument("--baseline-qxd", type=os.path.abspath)
    ap.add_argument("--folders", type=int, default=30)
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="qxresubmit.")
    try:
        tree = os.path.join(work, "tree")
        subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "make-tree.py"), tree,
                        str(a.folders)], check=True)
        files = sorted(os.path.relpath(os.path.join(d, f), tree)
                       for d, _, fs in os.walk(tree) for f in fs)
        builds = [("this", a.qxd)] + ([("baseline", a.baseline_qxd)] if a.baseline_qxd else [])
        times = {}
        for r in range(a.rounds):
            for name, qxd in builds:
                base = os.path.join(work, "%s-%d" % (name, r))
                first = submit(qxd, a.qxrun, base + "-first", tree, files)
                again = submit(qxd, a.qxrun, base + "-again", tree, files,
                               seed=os.path.join(base + "-first", "depot"))
                times.setdefault(name + " first submit", []).append(first)
                times.setdefault(name + " resubmit over stranded archives", []).append(again)
                print("round %d %s: first %.2f s, resubmit %.2f s" % (r + 1, name, first, again))
                shutil.rmtree(base + "-first")
                shutil.rmtree(base + "-again")
        for label, t in times.items():
            print("%-45s median %.2f s [%.2f-%.2f]" % (label, statistics.median(t), min(t), max(t)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
