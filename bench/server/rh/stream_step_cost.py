#!/usr/bin/env python3
"""Times, command by command, what a sandbox's local server runs for a change
of 100 files in a stream of many (bench/make-tree.py's tree), on a bare qxd
on 127.0.0.1 per build, the builds in alternating order each round:

  pull:   100 files edited in //imp (main's import source): copy -v -b imp_main <100 files>,
          submit, sync -k <100 files>#none
  down:   on the dev client: merge -nm1 -r -S //s/dev, merge -r -S //s/dev (resolved and
          submitted), merge -nm1 -r -S //s/dev again with nothing left to merge
  dev:    edit + submit of 100 other files in //s/dev (a development child of //s/main)
  up:     on a main client: copy -S //s/dev (100 files differ), resolve -as,
          fstat ... -e <change> //..., submit, filelog -l -m1 <100 files>, describe -s

Prints each command's seconds at the client and the server's processor ms
(its log's track records, qxd -v track=1), medians over the rounds, and with
--baseline-qxd this build's over the baseline's within each round.

  stream_step_cost.py --qxd QXD --qxrun QXRUN [--baseline-qxd QXD]
                      [--files 10000] [--rounds 3] [--perf DIR] [--keep DIR]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # bench/
from benchutil import BareServer, in_turn, last_track_usage, make_tree, seeded_servers, wait_port  # noqa: E402


ap = argparse.ArgumentParser()
ap.add_argument("--qxd", type=os.path.abspath, required=True)
ap.add_argument("--qxrun", type=os.path.abspath, required=True)
ap.add_argument("--baseline-qxd", type=os.path.abspath)
ap.add_argument("--files", type=int, default=10000)
ap.add_argument("--rounds", type=int, default=3)
ap.add_argument("--perf", metavar="DIR", help="records `perf -F 20000 -a -C 0-3 --call-graph dwarf` of each step of "
                "this build's last round in DIR/<step>.data")
ap.add_argument("--keep", metavar="DIR", help="leaves each build's server log (track records) in DIR/<build>.log")
opts = ap.parse_args()
if opts.files < 10000 or opts.files % 100:
    sys.exit("--files: a multiple of 100, at least 10000")

STEPS = ("copy -v -b", "pull submit", "sync -k #none", "merge -nm1 -r -S", "merge -r -S", "merge -nm1 (none)",
         "dev submit", "copy -S", "resolve -as", "fstat -e", "up submit", "filelog -l -m1", "describe -s")


class Server(BareServer):
    def __init__(self, qxd, name, W):
        super().__init__(qxd, opts.qxrun, name, W, ("wimp", "wmain", "wdev"))
        self.perf = None

    def seed(self, tree):
        """//imp holds the tree, //s/main is populated from it and //s/dev from main; a client
        of each, synced; the branch spec imp_main maps //imp onto //s/main."""
        wait_port(self.port)
        self.qx("wimp", "depot", "-i", inp="Depot: s\nType: stream\nMap: s/...\n")
        self.qx("wimp", "depot", "-i", inp="Depot: imp\nType: local\nMap: imp/...\n")
        self.qx("wimp", "stream", "-i", inp="Stream: //s/main\nOwner: bench\nName: main\nParent: none\n"
                "Type: mainline\nOptions: allsubmit unlocked toparent fromparent\nPaths:\n\tshare ...\n")
        self.qx("wimp", "stream", "-i", inp="Stream: //s/dev\nOwner: bench\nName: dev\nParent: //s/main\n"
                "Type: development\nOptions: allsubmit unlocked toparent fromparent\nPaths:\n\tshare ...\n")
        self.qx("wimp", "client", "-i", inp="Client: wimp\nOwner: bench\nRoot: %s\nView:\n\t//imp/... //wimp/...\n"
                % os.path.join(self.dir, "wimp"))
        for c, s in (("wmain", "main"), ("wdev", "dev")):
            self.qx(c, "client", "-i", inp="Client: %s\nOwner: bench\nRoot: %s\nStream: //s/%s\n"
                    % (c, os.path.join(self.dir, c), s))
        self.qx("wimp", "branch", "-i", inp="Branch: imp_main\nOwner: bench\nView:\n\t//imp/... //s/main/...\n")
        self.submit_tree("wimp", tree)
        self.qx("wimp", "populate", "//imp/...", "//s/main/...")
        self.qx("wimp", "populate", "//s/main/...", "//s/dev/...")
        self.qx("wmain", "sync", "-q")
        self.qx("wdev", "sync", "-q")

    def cpu_since(self, offset, cmd):
        """Processor ms (user + system) of the last track record of cmd in the log after offset;
        a record without a usage line is one under a millisecond."""
        for _ in range(20):
            records, got = last_track_usage(self.log, offset, cmd)
            if got is not None:
                return got[0]
            time.sleep(0.02)
        if records >= 2:
            return 0
        with open(self.log, errors="replace") as f:
            f.seek(offset)
            sys.exit("no track record of %s in %s:\n%s" % (cmd, self.log, f.read()[:3000]))

    def timed(self, step, client, *args, ok=(0,)):
        off = os.path.getsize(self.log)
        perf = None
        if self.perf:
            perf = subprocess.Popen(["perf", "record", "-q", "-F", "20000", "-a", "-C", "0-3", "--call-graph", "dwarf,16384",
                                     "-o", os.path.join(self.perf, step.replace(" ", "_") + ".data")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.3)
        t0 = time.perf_counter()
        out = self.qx(client, *args, ok=ok)
        took = time.perf_counter() - t0
        if perf:
            perf.send_signal(2)
            perf.wait()
        self.got[step] = (took, self.cpu_since(off, args[0]))
        return out

    def edit(self, client, prefix, paths):
        self.qx(client, "edit", *paths)
        for p in paths:
            with open(os.path.join(self.dir, client, p), "a") as out:
                out.write("%s edit\n" % prefix)

    def round(self, r):
        """One pass of the flow, round r's files: {step: (client s, server cpu ms)}."""
        self.got = {}
        dirs = range(100)
        imp = ["tree/dir%03d/file%03d.c" % (d, 50 + r) for d in dirs]
        self.edit("wimp", "imp %d" % r, imp)
        self.qx("wimp", "submit", "-d", "imp %d" % r)
        pulled = ["//s/main/" + p for p in imp]
        out = self.timed("copy -v -b", "wmain", "copy", "-v", "-b", "imp_main", *pulled)
        if out.count("\n") != 100:
            sys.exit("copy -v -b said:\n" + out[:2000])
        self.timed("pull submit", "wmain", "submit", "-d", "pull %d" % r)
        self.timed("sync -k #none", "wmain", "sync", "-k", *[m + "#none" for m in pulled])
        self.timed("merge -nm1 -r -S", "wdev", "merge", "-nm1", "-r", "-S", "//s/dev", ok=(0, 1))
        self.timed("merge -r -S", "wdev", "merge", "-r", "-S", "//s/dev", ok=(0, 1))
        self.qx("wdev", "resolve", "-at", ok=(0, 1))
        self.qx("wdev", "submit", "-d", "down %d" % r, ok=(0, 1))
        # What a copy up asks first: is anything left to merge down?
        self.timed("merge -nm1 (none)", "wdev", "merge", "-nm1", "-r", "-S", "//s/dev", ok=(0, 1))
        dev = ["tree/dir%03d/file%03d.c" % (d, r) for d in dirs]
        self.edit("wdev", "dev %d" % r, dev)
        self.timed("dev submit", "wdev", "submit", "-d", "dev %d" % r)
        out = self.qx("wmain", "change", "-i", inp="Change: new\nClient: wmain\nUser: bench\nStatus: new\n"
                      "Description:\n\tup %d\n" % r)
        change = re.search(r"Change (\d+) created", out).group(1)
        out = self.timed("copy -S", "wmain", "copy", "-c", change, "-S", "//s/dev")
        if out.count("\n") != 100:
            sys.exit("copy -S said:\n" + out[:2000])
        self.timed("resolve -as", "wmain", "resolve", "-as", "-c", change, ok=(0, 1))
        self.timed("fstat -e", "wmain", "fstat", "-Or", "-Ro", "-Op", "-T",
                   "action,depotFile,movedFile,resolveFromFile0,path,type", "-e", change, "//...")
        out = self.timed("up submit", "wmain", "submit", "-c", change)
        change = re.search(r"Change (\d+) submitted|renamed (\d+) and submitted", out)
        change = change.group(1) or change.group(2)
        main = ["//s/main/" + p for p in dev]
        self.timed("filelog -l -m1", "wmain", "filelog", "-l", "-m1", *main)
        self.timed("describe -s", "wmain", "describe", "-s", change)
        return self.got


W = tempfile.mkdtemp(prefix="stepcost-")
servers = {}
try:
    tree = os.path.join(W, "tree")
    make_tree(tree, opts.files)
    builds = seeded_servers(Server, opts, W, tree, servers)
    got = {name: [] for name, _ in builds}
    for r in range(opts.rounds):
        for name, _ in in_turn(builds, r):
            if opts.perf and name == "this" and r == opts.rounds - 1:
                os.makedirs(opts.perf, exist_ok=True)
                servers[name].perf = opts.perf
            got[name].append(servers[name].round(r))
            print("  round %d %s: " % (r, name) + ", ".join(
                "%s %.0f ms" % (s, got[name][-1][s][1]) for s in STEPS), file=sys.stderr)
    print("%d files, 100 changed, %d rounds; median client s, server cpu ms%s"
          % (opts.files, opts.rounds, "; ratio this / baseline within each round (cpu, client)"
             if opts.baseline_qxd else ""))
    for s in STEPS:
        line = "  %-18s" % s
        for name, _ in builds:
            line += "  %-8s %7.3f s %8.1f ms" % (name, statistics.median(g[s][0] for g in got[name]),
                                               statistics.median(g[s][1] for g in got[name]))
        if opts.baseline_qxd:
            for k in (1, 0):
                ratios = sorted(a[s][k] / b[s][k] for a, b in zip(got["this"], got["baseline"]) if b[s][k])
                line += "  %.2fx" % statistics.median(ratios) if ratios else "  -"
        print(line)
finally:
    for s in servers.values():
        s.stop()
    if opts.keep:
        os.makedirs(opts.keep, exist_ok=True)
        for name, s in servers.items():
            shutil.copy(s.log, os.path.join(opts.keep, name + ".log"))
    shutil.rmtree(W, ignore_errors=True)
