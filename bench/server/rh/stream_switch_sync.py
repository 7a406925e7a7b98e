#!/usr/bin/env python3
"""Times the sync after a workspace moves between two streams whose files
have the same content (a mainline and a development child populated from
it, bench/make-tree.py's tree), as a sandbox's submit does twice: `client
-f -s -S` to the other stream, then a plain `sync`, one way and back, each
build on its own fresh qxd on 127.0.0.1, the builds in alternating order;
a ratio is taken within its round. Prints the sync's seconds at the
client and the server's own lapse, processor time and peak memory for it
(its log's track records, qxd -v track=1: the peak resident size, which
counts the pages of the table files the process maps), and the connection
process's own memory (RssAnon, sampled); processor time is what a loaded
machine disturbs least.
Checks after every sync that the workspace's files are untouched (same
inode and mtime) and that the have list names the new stream's files.

  stream_switch_sync.py --qxd QXD --qxrun QXRUN [--baseline-qxd QXD]
                        [--files 10000] [--rounds 5] [--keep DIR]

--keep DIR leaves each build's server root and workspace in DIR (for
profiling: the last switch leaves the workspace on the development stream).
"""
import argparse
import os
import re
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # bench/
from benchutil import BareServer, MemorySampler, in_turn, make_tree, parent_of, seeded_servers, wait_port  # noqa: E402


ap = argparse.ArgumentParser()
ap.add_argument("--qxd", type=os.path.abspath, required=True)
ap.add_argument("--qxrun", type=os.path.abspath, required=True)
ap.add_argument("--baseline-qxd", type=os.path.abspath)
ap.add_argument("--files", type=int, default=10000)
ap.add_argument("--rounds", type=int, default=5)
ap.add_argument("--keep")
opts = ap.parse_args()
if opts.files <= 0 or opts.files % 100:
    sys.exit("--files: a multiple of 100")


def tracked(log):
    """The server's lapse and processor ms (user + system) of the last sync in its log, and the
    connection process's peak resident MB."""
    lapse = cpu = rss = None
    sync = False
    with open(log, errors="replace") as f:
        for line in f:
            if re.match(r"^\S+ \S+ pid \d+ ", line):
                sync = line.rstrip().endswith("'user-sync'")
                continue
            m = re.match(r"^--- lapse ([\d.]+)s", line)
            if m and sync:
                lapse = float(m.group(1)) * 1000
            m = re.match(r"^--- usage (\d+)\+(\d+)us .* (\d+)k ", line)
            if m and sync:
                cpu = int(m.group(1)) + int(m.group(2))
                rss = int(m.group(3)) / 1024
    if lapse is None or cpu is None:
        sys.exit("no track record of the sync in " + log)
    return lapse, cpu, rss


def snapshot(root):
    """Each workspace file's inode and mtime: a file written again changes one."""
    out = {}
    for d, _, fs in os.walk(root):
        for f in fs:
            st = os.stat(os.path.join(d, f))
            out[os.path.join(d, f)] = (st.st_ino, st.st_mtime_ns)
    return out


class Server(BareServer):
    """One build's qxd with the two streams and a workspace synced on dev."""

    def __init__(self, qxd, name, W):
        super().__init__(qxd, opts.qxrun, name, W, ("seed", "ws"))
        self.stream = "dev"
        pid = self.proc.pid
        self.sampler = MemorySampler(lambda p: "connection" if parent_of(p) == pid else None, 0.002,
                                     settled=True)

    def stop(self):
        self.sampler.close()
        super().stop()

    def seed(self, tree):
        """The two streams, the tree submitted to main and populated to dev, ws synced on dev."""
        wait_port(self.port)
        self.qx("seed", "depot", "-i", inp="Depot: s\nType: stream\nMap: s/...\n")
        self.qx("seed", "stream", "-i", inp="Stream: //s/main\nOwner: bench\nName: main\nParent: none\n"
                "Type: mainline\nPaths:\n\tshare ...\n")
        self.qx("seed", "stream", "-i", inp="Stream: //s/dev\nOwner: bench\nName: dev\nParent: //s/main\n"
                "Type: development\nPaths:\n\tshare ...\n")
        for c, s in (("seed", "main"), ("ws", "dev")):
            self.qx(c, "client", "-i", inp="Client: %s\nOwner: bench\nRoot: %s\nStream: //s/%s\n"
                    % (c, os.path.join(self.dir, c), s))
        self.submit_tree("seed", tree)
        self.qx("seed", "populate", "//s/main/...", "//s/dev/...")
        self.qx("ws", "sync", "-q")

    def switch(self):
        """Seconds of the sync that follows the move to the other stream at the client, and the
        server's lapse and processor ms for it, its peak MB and its own MB."""
        self.stream = "main" if self.stream == "dev" else "dev"
        before = snapshot(os.path.join(self.dir, "ws"))
        self.qx("ws", "client", "-f", "-s", "-S", "//s/" + self.stream)
        self.sampler.peaks["RssAnon"].pop(("sync", "connection"), None)
        # The client command's process may still be ending: only the sync's is sampled.
        self.wait_idle()
        self.sampler.step = ("sync",)
        t0 = time.perf_counter()
        out = self.qx("ws", "sync")
        took = time.perf_counter() - t0
        self.sampler.step = None
        own = self.sampler.peaks["RssAnon"].get(("sync", "connection"), 0) / 1024
        if out.count("\n") != opts.files or " - replacing " not in out:
            sys.exit("the sync to //s/%s said:\n%s" % (self.stream, out[:2000]))
        if snapshot(os.path.join(self.dir, "ws")) != before:
            sys.exit("the sync to //s/%s wrote workspace files" % self.stream)
        lapse, cpu, rss = tracked(self.log)
        have = self.qx("ws", "have", "//ws/tree/dir000/file000.c")
        if not have.startswith("//s/%s/" % self.stream):
            sys.exit("have after the sync to //s/%s: %s" % (self.stream, have))
        return took, lapse, cpu, rss, own


W = tempfile.mkdtemp(prefix="switchsync-")
servers = {}
try:
    tree = os.path.join(W, "tree")
    make_tree(tree, opts.files)
    builds = seeded_servers(Server, opts, W, tree, servers)
    MEASURES = ("client s", "server lapse ms", "server cpu ms", "server peak MB", "server own MB")
    times = {(name, way, m): [] for name, _ in builds for way in ("to main", "to dev") for m in MEASURES}
    for r in range(opts.rounds):
        order = in_turn(builds, r)
        for name, _ in order:
            s = servers[name]
            for _ in range(2):
                got = s.switch()
                for m, v in zip(MEASURES, got):
                    times[(name, "to " + s.stream, m)].append(v)
                print("  round %d, %s, to %s: %.3f s, server %.0f ms, cpu %d ms, peak %.1f MB, own %.1f MB"
                      % ((r, name, s.stream) + got), file=sys.stderr)
    print("%d files, %d rounds; median [range]%s"
          % (opts.files, opts.rounds, "; this build / the baseline's within each round" if opts.baseline_qxd else ""))
    for way in ("to main", "to dev"):
        for m in MEASURES:
            ours = times[("this", way, m)]
            line = "  sync %-8s %-16s %8.3f [%.3f-%.3f]" % (way, m, statistics.median(ours), min(ours), max(ours))
            if not m.endswith(" MB"):
                line += "  %.2f us/file" % (statistics.median(ours) / opts.files * (1e6 if m == "client s" else 1e3))
            if opts.baseline_qxd:
                base = times[("baseline", way, m)]
                ratios = sorted(o / b for o, b in zip(ours, base) if b)
                line += "   baseline %8.3f [%.3f-%.3f]   %.2fx [%.2f-%.2f]" % (
                    statistics.median(base), min(base), max(base), statistics.median(ratios), ratios[0], ratios[-1])
            print(line)
finally:
    for s in servers.values():
        s.stop()
    if opts.keep:
        for name in servers:
            shutil.copytree(os.path.join(W, name), os.path.join(opts.keep, name), symlinks=True)
    shutil.rmtree(W, ignore_errors=True)
