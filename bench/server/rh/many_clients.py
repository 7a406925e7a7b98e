#!/usr/bin/env python3
"""Changes a second, and the commands refused, with 1, 4, 16 and 64 clients
at once on one qxd (127.0.0.1), each a user with a workspace of its own,
for a bounded time at each count:

  disjoint  each client edits and submits files of its own
  shared    every client edits and submits one of 8 files all share
            (sync, edit, submit; a submit refused as out of date is
            resolved -am and submitted again)

and after each submit tags the file with a label of its own (a writer of
other tables than the submits', whose commits meet theirs).

A refusal is a command that failed; those whose text says another
writer's commit was in db.redo are counted apart (they must be 0), as are
submits refused as out of date (a conflict of the shared files, resolved
and submitted again); the others are told by their first line. "vs 1 client" is each rate over the
one client rate of its kind (how it scales); with a baseline build, each
count runs on both, in turn, and "vs baseline" is this build's rate over
the baseline's. Refusals are counted over all rounds.

  many_clients.py --qxd QXD --qxrun QXRUN [--baseline-qxd QXD --baseline-qxrun QXRUN]
                  [--seconds 10] [--counts 1,4,16,64] [--rounds 3]

Each figure is the median of the rounds (refusals: their sum); a ratio is
taken within its round, given with its range [min-max].

Each command includes starting the client (5-10 ms).
"""
import argparse
import collections
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchutil import free_port, wait_port  # noqa: E402

ap = argparse.ArgumentParser()
ap.add_argument("--qxd", type=os.path.abspath, required=True)
ap.add_argument("--qxrun", type=os.path.abspath, required=True)
ap.add_argument("--baseline-qxd", type=os.path.abspath)
ap.add_argument("--baseline-qxrun", type=os.path.abspath)
ap.add_argument("--seconds", type=float, default=10)
ap.add_argument("--counts", default="1,4,16,64")
ap.add_argument("--rounds", type=int, default=3)
opts = ap.parse_args()

SHARED = 8
REDO = "db.redo"


class Server:
    def __init__(self, W, qxd, qxrun):
        self.qxrun = qxrun
        self.W = W
        self.port = free_port()
        root = os.path.join(W, "root")
        os.makedirs(root)
        self.env = dict(os.environ, HOME=W, QXTICKETS=os.path.join(W, ".tickets"))
        for v in ("QXPORT", "QXUSER", "QXCLIENT", "QXCONFIG", "QXCLIENTPATH"):
            self.env.pop(v, None)
        self.proc = subprocess.Popen([qxd, "-r", root, "-p", "127.0.0.1:%d" % self.port],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(self.port, what="qxd")

    def qx(self, user, *args, inp=None):
        """(exit status, output) of a command of user in its workspace."""
        cmd = [self.qxrun, "-p", "127.0.0.1:%d" % self.port, "-u", user, "-c", "ws-" + user]
        if inp is not None:
            form = os.path.join(self.W, "form-" + user)
            with open(form, "w") as out:
                out.write(inp)
            cmd += ["-i", form]
        r = subprocess.run(cmd + list(args), cwd=os.path.join(self.W, "ws-" + user), env=self.env,
                           stdin=subprocess.DEVNULL, text=True, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        return r.returncode, r.stdout

    def must(self, user, *args, inp=None):
        rc, out = self.qx(user, *args, inp=inp)
        if rc:
            sys.exit("%s: %s" % (" ".join(args), out))
        return out

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def workspace(s, user):
    ws = os.path.join(s.W, "ws-" + user)
    os.makedirs(ws, exist_ok=True)
    s.must(user, "client", "-i", inp="Client:\tws-%s\n\nOwner:\t%s\n\nRoot:\t%s\n\n"
           "View:\n\t//depot/... //ws-%s/...\n" % (user, user, ws, user))
    return ws


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        os.chmod(path, 0o644)
    with open(path, "w") as f:
        f.write(text)


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.changes = 0
        self.redo = 0
        self.conflicts = 0
        self.tags = 0
        self.refused = collections.Counter()

    def told(self, rc, out):
        with self.lock:
            if rc == 0:
                return True
            if REDO in out:
                self.redo += 1
            else:
                lines = [re.sub(r"\d+", "N", ln) for ln in out.strip().splitlines()]
                said = [ln for ln in lines if not ln.startswith(("Submitting", "Locking", "Submit failed"))]
                self.refused[(said or lines or ["?"])[0][:80]] += 1
            return False

    def tagged(self):
        with self.lock:
            self.tags += 1

    def conflict(self):
        with self.lock:
            self.conflicts += 1

    def made(self):
        with self.lock:
            self.changes += 1


def client(s, user, kind, stop, tally, seed):
    rnd = random.Random(seed)
    ws = os.path.join(s.W, "ws-" + user)
    n = 0
    while not stop.is_set():
        n += 1
        f = "shared/f%d.txt" % rnd.randrange(SHARED) if kind == "shared" else "%s/f%d.txt" % (user, n % 4)
        if kind == "shared":
            tally.told(*s.qx(user, "sync", "-q", f))
        if not tally.told(*s.qx(user, "edit", f)):
            continue
        write(os.path.join(ws, f), "%s %d\n" % (user, n))
        rc, out = s.qx(user, "submit", "-d", "edit %d" % n)
        failed = re.search(r"submit -c (\d+)", out) if rc else None
        if failed and "resolve" in out:
            tally.conflict()
            tally.told(*s.qx(user, "sync", "-q", f))
            tally.told(*s.qx(user, "resolve", "-am", f))
            rc, out = s.qx(user, "submit", "-c", failed.group(1))
        if tally.told(rc, out):
            tally.made()
        else:
            s.qx(user, "revert", "//...")
        # A writer of other tables beside the submits.
        if tally.told(*s.qx(user, "tag", "-l", "tag-" + user, f)):
            tally.tagged()


def one(kind, count, qxd, qxrun):
    W = tempfile.mkdtemp(prefix="qxmany.")
    s = Server(W, qxd, qxrun)
    try:
        users = ["u%02d" % i for i in range(count)]
        seedws = workspace(s, "seed")
        files = ["shared/f%d.txt" % i for i in range(SHARED)]
        files += ["%s/f%d.txt" % (u, i) for u in users for i in range(4)]
        for f in files:
            write(os.path.join(seedws, f), "first\n")
        s.must("seed", "add", *files)
        s.must("seed", "submit", "-d", "seed")
        for u in users:
            workspace(s, u)
            s.must(u, "sync", "-q")
        stop = threading.Event()
        tally = Tally()
        threads = [threading.Thread(target=client, args=(s, u, kind, stop, tally, i))
                   for i, u in enumerate(users)]
        t0 = time.perf_counter()
        for t in threads:
            t.start()
        time.sleep(opts.seconds)
        stop.set()
        for t in threads:
            t.join()
        return tally, time.perf_counter() - t0
    finally:
        s.stop()
        shutil.rmtree(W, ignore_errors=True)


def main():
    counts = [int(c) for c in opts.counts.split(",")]
    builds = [("this", opts.qxd, opts.qxrun)]
    if opts.baseline_qxd:
        builds.append(("baseline", opts.baseline_qxd, opts.baseline_qxrun or opts.qxrun))
    print("| files | clients | build | changes/s | vs 1 client | vs baseline | tags made/s | "
          "db.redo refusals | out of date, resolved | other refusals |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    notes = []
    for kind in ("disjoint", "shared"):
        base = {}
        for c in counts:
            runs = {name: [] for name, _, _ in builds}
            for r in range(opts.rounds):
                # The builds in turn, the first alternating from round to round.
                for name, qxd, qxrun in (builds if r % 2 == 0 else list(reversed(builds))):
                    runs[name].append(one(kind, c, qxd, qxrun))
            rates = {n: [t.changes / took for t, took in runs[n]] for n in runs}
            for name, _, _ in builds:
                tallies = [t for t, _ in runs[name]]
                took = sum(d for _, d in runs[name])
                rate = statistics.median(rates[name])
                base.setdefault(name, rate)
                vs = ""
                if name == "this" and "baseline" in runs:
                    ratios = [a / b for a, b in zip(rates["this"], rates["baseline"])]
                    vs = "%.2fx [%.2f-%.2f]" % (statistics.median(ratios), min(ratios), max(ratios))
                refused = collections.Counter()
                for t in tallies:
                    refused.update(t.refused)
                print("| %s | %d | %s | %.1f | %.2fx | %s | %.1f | %d | %d | %d |" % (
                    kind, c, name, rate, rate / base[name], vs, sum(t.tags for t in tallies) / took,
                    sum(t.redo for t in tallies), sum(t.conflicts for t in tallies),
                    sum(refused.values())), flush=True)
                for text, n in refused.most_common(3):
                    notes.append("%s, %d clients, %s: %d x %s" % (kind, c, name, n, text))
    for n in notes:
        print("  " + n)


main()
