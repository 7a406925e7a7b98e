#!/usr/bin/env python3
"""Peak memory of the serving process for the listings of a whole depot
as it grows: a bare qxd per build and size, holding bench/make-tree.py's
tree of FILES files (1,000, 10,000 and 100,000 by default) submitted in
one change from the workspace ws, which has them all, and a branch of it
integrated from ws (previewed, and opened then reverted, so that every
round finds it the same):

  fstat:       fstat //...
  fstat -Sd:   fstat -Sd //... (sorted by date)
  files:       files //...
  have:        have
  describe -s: describe -s 1 (the change of every file)
  describe -s tagged: the same, tagged (one message of every file)
  sync:        sync //... into the empty workspace ws2 (and back to #0)
  sync ws:     sync //... from ws, which has every file (nothing to do)
  integrate -n: integrate -n //depot/tree/... //depot/branch/...
  integrate:   integrate //depot/tree/... //depot/branch/... (then revert)

and over the pending change 2 of ws once it holds every file opened for
edit (each step opens them first when they are not, and a round ends with
them reverted with -k):

  edit:        edit -c 2 //depot/tree/...
  opened:      opened (and opened -a: every workspace's)
  fstat -Ro:   fstat -Ro //... (the opened files)
  fstat opened: fstat //... while they are opened
  describe -s pending: describe -s 2 (and tagged)
  changes -s pending: changes -s pending
  revert -k:   revert -k //... (the files left as they are)
  revert:      revert //... (the files put back)

and with --peers, the peer a user would pick on the same tree, committed
once in a git repository: git ls-files (beside files and have) and git
status (beside sync ws).

Prints, per size, step and build, the peak of the serving process's own
memory (RssAnon of /proc/PID/status of qxd's child for the connection,
sampled every 5 ms from when the server has no other child, so that a
command before it that is still ending is not counted; for the peer, of
the git process) in MB and the
client's wall time, medians over the rounds, the builds taking turns each
round, and with --baseline-qxd this build's over the baseline's. Outputs
are compared byte for byte between the builds.

  listing_memory.py --qxd QXD --qxrun QXRUN [--baseline-qxd QXD]
                    [--sizes 1000,10000,100000] [--rounds 3] [--steps A,B]
                    [--peers]
"""
import os
import re
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # bench/
from benchutil import BareServer, MemorySampler, in_turn, make_tree, parent_of, run, sized_options, wait_port  # noqa: E402

opts, sizes = sized_options(3, (("--steps",), {"default": "", "help": "comma-separated step names; all by default"}),
                            (("--peers",), {"action": "store_true", "help": "git on the same tree too"}))

STEPS = (("fstat", "ws", ("fstat", "//...")),
         ("fstat -Sd", "ws", ("fstat", "-Sd", "//...")),
         ("files", "ws", ("files", "//...")),
         ("have", "ws", ("have",)),
         ("describe -s", "ws", ("describe", "-s", "1")),
         ("describe -s tagged", "ws", ("-t", "describe", "-s", "1")),
         ("sync", "ws2", ("sync", "//...")),
         ("sync ws", "ws", ("sync", "//...")),
         ("integrate -n", "ws", ("integrate", "-n", "//depot/tree/...", "//depot/branch/...")),
         ("integrate", "ws", ("integrate", "//depot/tree/...", "//depot/branch/...")),
         ("edit", "ws", ("edit", "-c", "2", "//depot/tree/...")),
         ("opened", "ws", ("opened",)),
         ("opened -a", "ws", ("opened", "-a")),
         ("fstat -Ro", "ws", ("fstat", "-Ro", "//...")),
         ("fstat opened", "ws", ("fstat", "//...")),
         ("describe -s pending", "ws", ("describe", "-s", "2")),
         ("describe -s pending tagged", "ws", ("-t", "describe", "-s", "2")),
         ("changes -s pending", "ws", ("changes", "-s", "pending")),
         ("revert -k", "ws", ("revert", "-k", "//...")),
         ("revert", "ws", ("revert", "//...")))
# The steps over the pending change, which need its files opened.
PENDING = {"edit", "opened", "opened -a", "fstat -Ro", "fstat opened", "describe -s pending",
           "describe -s pending tagged", "changes -s pending", "revert -k", "revert"}
if opts.steps:
    wanted = opts.steps.split(",")
    STEPS = tuple(s for s in STEPS if s[0] in wanted)


class Server(BareServer):
    def __init__(self, qxd, name, W):
        super().__init__(qxd, opts.qxrun, name, W, ("ws", "ws2"))
        self.seconds = {}
        self.opened = False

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
        self.qx("ws", "change", "-i", inp="Change: new\nClient: ws\nUser: bench\nDescription:\n\tpending\n")

    def pending(self, opened):
        """Every file of ws opened in change 2 or none, as a step needs."""
        if opened != self.opened:
            self.qx("ws", *(("edit", "-c", "2", "//depot/tree/...") if opened else ("revert", "-k", "//...")))
            self.opened = opened

    def step(self, sampler, name, client, args):
        if name[1] in PENDING:
            self.pending(name[1] != "edit")
        # Only this step's own process is sampled: the seed's submit or the
        # step before may still be ending.
        self.wait_idle()
        sampler.step = (self.dir, name)
        start = time.monotonic()
        out = self.qx(client, *args)
        self.seconds[name] = time.monotonic() - start
        sampler.step = None
        if args[0] == "sync" and client == "ws2":
            self.qx(client, "sync", "//...#0")
        if args[0] == "integrate" and "-n" not in args:
            self.qx(client, "revert", "//depot/branch/...")
        if name[1] in PENDING:
            self.opened = args[0] != "revert"
        # What differs between two servers seeded apart: their roots and clocks.
        out = out.replace(self.dir, "DIR")
        out = re.sub(r"\d{4}/\d\d/\d\d( \d\d:\d\d:\d\d)?", "DATE", out)
        return re.sub(r"\b1\d{9}\b", "TIME", out)


PEER_STEPS = (("git ls-files", ("git", "ls-files")), ("git status", ("git", "status", "--porcelain")))


class Peer:
    """The tree committed once in a git repository at W/git<n>."""

    def __init__(self, W, n, tree):
        self.dir = os.path.join(W, "git%d" % n)
        run(["cp", "-al", tree, self.dir])
        env = dict(os.environ, GIT_AUTHOR_NAME="bench", GIT_AUTHOR_EMAIL="b@b", GIT_COMMITTER_NAME="bench",
                   GIT_COMMITTER_EMAIL="b@b")
        self.env = env
        run(["git", "init", "-q"], cwd=self.dir, env=env)
        run(["git", "add", "-A"], cwd=self.dir, env=env)
        run(["git", "commit", "-q", "-m", "seed"], cwd=self.dir, env=env)
        self.seconds = {}

    def step(self, sampler, name, args):
        sampler.step = (self.dir, name)
        start = time.monotonic()
        run(list(args), cwd=self.dir, env=self.env)
        self.seconds[name] = time.monotonic() - start
        sampler.step = None


def main():
    W = tempfile.mkdtemp(prefix="listmem.", dir=os.environ.get("TMPDIR"))
    servers = {}

    def kind(pid):
        parent = parent_of(pid)
        for s in servers.values():
            if parent == s.proc.pid:
                return "connection"
        if parent == os.getpid():
            try:
                with open("/proc/%s/comm" % pid) as f:
                    return "peer" if f.read().strip() == "git" else None
            except OSError:
                return None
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
                peer = Peer(W, n, tree) if opts.peers else None
                outputs = {}
                seconds = {}
                for r in range(opts.rounds):
                    for name, _ in in_turn(builds, r):
                        for step, client, args in STEPS:
                            outputs[(name, step)] = servers[name].step(sampler, (r, step), client, args)
                            seconds[(name, step, r)] = servers[name].seconds[(r, step)]
                        servers[name].pending(False)
                    if peer:
                        for step, args in PEER_STEPS:
                            peer.step(sampler, (r, step), args)
                            seconds[("peer", step, r)] = peer.seconds[(r, step)]
                peaks = sampler.peaks["RssAnon"]

                def median(key, kind, name, step):
                    mb = statistics.median(peaks.get((key, (r, step), kind), 0) for r in range(opts.rounds)) / 1024
                    return mb, statistics.median(seconds[(name, step, r)] for r in range(opts.rounds))

                for step, _, _ in STEPS:
                    line = "%7d files  %-18s" % (n, step)
                    med = {}
                    for name, _ in builds:
                        med[name] = median(servers[name].dir, "connection", name, step)
                        line += "  %s %6.1f MB %7.3f s" % ((name,) + med[name])
                    if "baseline" in med and med["baseline"][0]:
                        line += "  this/baseline %.2f MB %.2f s" % (med["this"][0] / med["baseline"][0],
                                                                   med["this"][1] / med["baseline"][1])
                        if outputs[("this", step)] != outputs[("baseline", step)]:
                            line += "  OUTPUTS DIFFER"
                    print(line, flush=True)
                if peer:
                    for step, _ in PEER_STEPS:
                        mb, sec = median(peer.dir, "peer", "peer", step)
                        print("%7d files  %-18s  peer %6.1f MB %7.3f s" % (n, step, mb, sec), flush=True)
                    shutil.rmtree(peer.dir, True)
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
