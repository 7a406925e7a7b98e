#!/usr/bin/env python3
"""What a command of one file costs the server as the depot grows: a bare
qxd per build and size, holding bench/make-tree.py's tree of FILES files
(1,000, 10,000 and 100,000 by default), submitted from the workspace ws,
which has them all. Each round another workspace edits and submits one
file; then ws runs each step on that file alone:

  sync one:     sync //depot/tree/dir000/file011.c
  labelsync -a: labelsync -a -l all //depot/tree/dir000/file011.c (the
                label "all" holds every file)

Prints, per size and build, the server's processor ms and the serving
process's peak resident size (its log's track records, qxd -v track=1:
getrusage's maxrss, which counts the program's own pages too, not only
its heap), medians over the rounds, and with --baseline-qxd this build's
over the baseline's. The builds take turns each round.

  one_file_cost.py --qxd QXD --qxrun QXRUN [--baseline-qxd QXD]
                   [--sizes 1000,10000,100000] [--rounds 5]
"""
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # bench/
from benchutil import BareServer, in_turn, last_track_usage, make_tree, sized_options, wait_port  # noqa: E402

opts, sizes = sized_options(5)

FILE = "tree/dir000/file011.c"
STEPS = (("sync one", ("sync", "//depot/" + FILE)),
         ("labelsync -a", ("labelsync", "-a", "-l", "all", "//depot/" + FILE)),
         ("verify -q", ("verify", "-q", "//depot/" + FILE)))


class Server(BareServer):
    def __init__(self, qxd, name, W):
        super().__init__(qxd, opts.qxrun, name, W, ("ws", "ws2"))

    def seed(self, tree):
        wait_port(self.port)
        self.whole_depot_clients(("ws", "ws2"))
        self.submit_tree("ws", tree)
        self.qx("ws", "tag", "-l", "all", "//depot/...")
        self.qx("ws2", "sync", "//depot/" + FILE)

    def cost_since(self, offset, cmd):
        """(processor ms, peak kB) of the last track record of cmd in the log after offset;
        (0, 0) when the command left none: the server tracks only commands of 1 ms or more."""
        for _ in range(50):
            _, got = last_track_usage(self.log, offset, cmd)
            if got:
                return got
            time.sleep(0.02)
        return (0, 0)

    def round(self, r):
        path = os.path.join(self.dir, "ws2", FILE)
        self.qx("ws2", "edit", "//depot/" + FILE)
        with open(path, "a") as out:
            out.write("round %d\n" % r)
        self.qx("ws2", "submit", "-d", "round %d" % r)
        got = {}
        for step, args in STEPS:
            off = os.path.getsize(self.log)
            self.qx("ws", *args)
            got[step] = self.cost_since(off, args[0])
        return got


def main():
    W = tempfile.mkdtemp(prefix="onefile.", dir=os.environ.get("TMPDIR"))
    try:
        for n in sizes:
            tree = os.path.join(W, "tree%d" % n)
            make_tree(tree, n)
            builds = [("this", opts.qxd)] + ([("baseline", opts.baseline_qxd)] if opts.baseline_qxd else [])
            servers = {}
            try:
                for name, qxd in builds:
                    servers[name] = Server(qxd, "%s%d" % (name, n), W)
                    servers[name].seed(tree)
                costs = {name: {step: [] for step, _ in STEPS} for name, _ in builds}
                for r in range(opts.rounds):
                    for name, _ in in_turn(builds, r):
                        for step, c in servers[name].round(r).items():
                            costs[name][step].append(c)
            finally:
                for s in servers.values():
                    s.stop()
            for step, _ in STEPS:
                line = "%7d files  %-10s" % (n, step)
                med = {}
                for name, _ in builds:
                    cpu = statistics.median(c[0] for c in costs[name][step])
                    rss = statistics.median(c[1] for c in costs[name][step]) / 1024
                    med[name] = cpu
                    if cpu:
                        line += "  %s %6.1f ms %6.1f MB" % (name, cpu, rss)
                    else:
                        line += "  %s    <1 ms  (untracked)" % name
                if "baseline" in med and med["baseline"]:
                    line += "  this/baseline %.2f" % (med["this"] / med["baseline"])
                print(line, flush=True)
            shutil.rmtree(tree, True)
            for name, _ in builds:
                shutil.rmtree(os.path.join(W, "%s%d" % (name, n)), True)
    finally:
        shutil.rmtree(W, True)


main()
