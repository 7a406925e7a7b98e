#!/usr/bin/env python3
"""Peak memory of the serving process for the listings of a whole depot
as it grows: a bare qxd per build and size, holding bench/make-tree.py's
tree of FILES files (1,000, 10,000 and 100,000 by default) submitted in
one change from the workspace ws, which has them all, and a branch of it
integrated from ws (previewed, and opened then reverted, so that every
round finds it the same):

  fstat:       fstat //...
  files:       files //...
  have:        have
  describe -s: describe -s 1 (the change of every file)
  sync:        sync //... into the empty workspace ws2 (and back to #0)
  integrate -n: integrate -n //depot/tree/... //depot/branch/...
  integrate:   integrate //depot/tree/... //depot/branch/... (then revert)

Prints, per size, step and build, the peak of the serving process's own
memory (RssAnon of /proc/PID/status of qxd's child for the connection,
sampled every 5 ms) in MB, medians over the rounds, the builds taking
turns each round, and with --baseline-qxd this build's over the
baseline's. Outputs are compared byte for byte between the builds.

  listing_memory.py --qxd QXD --qxrun QXRUN [--baseline-qxd QXD]
                    [--sizes 1000,10000,100000] [--rounds 3]
"""
import os
import re
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # bench/
from benchutil import BareServer, MemorySampler, in_turn, make_tree, parent_of, run, sized_options, wait_port  # noqa: E402

opts, sizes = sized_options(3, (("--steps",), {"default": "", "help": "comma-separated step names; all by default"}))

STEPS = (("fstat", "ws", ("fstat", "//...")),
         ("files", "ws", ("files", "//...")),
         ("have", "ws", ("have",)),
         ("describe -s", "ws", ("describe", "-s", "1")),
         ("sync", "ws2", ("sync", "//...")),
         ("integrate -n", "ws", ("integrate", "-n", "//depot/tree/...", "//depot/branch/...")),
         ("integrate", "ws", ("integrate", "//depot/tree/...", "//depot/branch/...")))
if opts.steps:
    wanted = opts.steps.split(",")
    STEPS = tuple(s for s in STEPS if s[0] in wanted)


class Server(BareServer):
    def __init__(self, qxd, name, W):
        super().__init__(qxd, opts.qxrun, name, W, ("ws", "ws2"))

    def seed(self, tree):
        wait_port(self.port)
        self.whole_depot_clients(("ws", "ws2"))
        # Hard links of the tree: the server copies the bytes into its archives.
        run(["cp", "-al", tree, os.path.join(self.dir, "ws", "tree")])
        files = sorted(os.path.relpath(os.path.join(d, f), os.path.join(self.dir, "ws"))
                       for d, _, fs in os.walk(os.path.join(self.dir, "ws", "tree")) for f in fs)
        for i in range(0, len(files), 5000):
            self.qx("ws", "add", *files[i:i + 5000])
        self.qx("ws", "submit", "-d", "seed")

    def step(self, sampler, name, client, args):
        sampler.step = (self.dir, name)
        out = self.qx(client, *args)
        sampler.step = None
        if args[0] == "sync":
            self.qx(client, "sync", "//...#0")
        if args[0] == "integrate" and "-n" not in args:
            self.qx(client, "revert", "//depot/branch/...")
        # What differs between two servers seeded apart: their roots and clocks.
        out = out.replace(self.dir, "DIR")
        out = re.sub(r"\d{4}/\d\d/\d\d( \d\d:\d\d:\d\d)?", "DATE", out)
        return re.sub(r"\b1\d{9}\b", "TIME", out)


def main():
    W = tempfile.mkdtemp(prefix="listmem.", dir=os.environ.get("TMPDIR"))
    servers = {}

    def kind(pid):
        parent = parent_of(pid)
        for s in servers.values():
            if parent == s.proc.pid:
                return "connection"
        return None

    sampler = MemorySampler(kind, 0.005)
    try:
        for n in sizes:
            tree = os.path.join(W, "tree%d" % n)
            make_tree(tree, n)
            builds = [("this", opts.qxd)] + ([("baseline", opts.baseline_qxd)] if opts.baseline_qxd else [])
            servers.clear()
            try:
                for name, qxd in builds:
                    servers[name] = Server(qxd, "%s%d" % (name, n), W)
                    servers[name].seed(tree)
                outputs = {}
                for r in range(opts.rounds):
                    for name, _ in in_turn(builds, r):
                        for step, client, args in STEPS:
                            outputs[(name, step)] = servers[name].step(sampler, (r, step), client, args)
                peaks = sampler.peaks["RssAnon"]
                for step, _, _ in STEPS:
                    line = "%7d files  %-12s" % (n, step)
                    med = {}
                    for name, _ in builds:
                        d = servers[name].dir
                        med[name] = statistics.median(peaks.get((d, (r, step), "connection"), 0)
                                                      for r in range(opts.rounds)) / 1024
                        line += "  %s %6.1f MB" % (name, med[name])
                    if "baseline" in med and med["baseline"]:
                        line += "  this/baseline %.2f" % (med["this"] / med["baseline"])
                        if outputs[("this", step)] != outputs[("baseline", step)]:
                            line += "  OUTPUTS DIFFER"
                    print(line, flush=True)
            finally:
                for s in servers.values():
                    s.stop()
                for name, _ in builds:
                    shutil.rmtree(os.path.join(W, "%s%d" % (name, n)), True)
            shutil.rmtree(tree, True)
    finally:
        sampler.close()
        shutil.rmtree(W, True)


main()
