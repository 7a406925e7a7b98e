#!/usr/bin/env python3
"""Times a shelve -f that replaces every file of a shelf with new content,
for one build beside another, on copies of one root in alternating rounds,
everything on 127.0.0.1:

  shelve -f -c 2   (FILES shelved files, each edited again since)

The root: FILES text files in folders of 100, submitted, all opened for
edit in change 2 and shelved there. Each round writes new content into
every file, then shelves it over the shelf.

  shelve_replace.py --qxd QXD --qxrun QXRUN --baseline-qxd QXD
                    --baseline-qxrun QXRUN [--files 1000] [--rounds 5]

Each time includes starting the client (5-10 ms).
"""
import os
import shutil
import statistics
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchutil import (bench_env, paired_builds_options, paired_roots,  # noqa: E402
                       whole_depot_client, write_workspace_files)

opts, names = paired_builds_options(1000)

W = tempfile.mkdtemp(prefix="qxshelvereplace.")
env = bench_env(W)
procs = []


def seed(qx, p, R):
    qx(p, "ws", "ws", "user", "-f", "-i", inp="User: bench\nEmail: bench@example\nFullName: bench\n")
    whole_depot_client(qx, p, R)
    write_workspace_files(R, names, "first %s\n")
    for i in range(0, len(names), 1000):
        qx(p, "ws", "ws", "add", *names[i:i + 1000])
    qx(p, "ws", "ws", "submit", "-d", "src")
    qx(p, "ws", "ws", "change", "-i", inp="Change: new\nClient: ws\nUser: bench\nStatus: new\n"
       "Description:\n\tshelf\n")
    qx(p, "ws", "ws", "edit", "-c", "2", "src/...")
    write_workspace_files(R, names, "shelved %s\n")
    qx(p, "ws", "ws", "shelve", "-c", "2")


def main():
    state = paired_roots(opts, W, env, procs, seed)

    times = {}
    for r in range(opts.rounds):
        order = list(state) if r % 2 == 0 else list(reversed(list(state)))
        for tag in order:
            qx, p, R = state[tag]
            write_workspace_files(R, names, "round %d %%s\n" % r)
            t0 = time.perf_counter()
            qx(p, "ws", "ws", "shelve", "-f", "-c", "2")
            times.setdefault(tag, []).append(time.perf_counter() - t0)
            # Every file's new content is on the shelf.
            out = qx(p, "ws", "ws", "print", "-q", "//depot/src/dir000/file000.c@=2")
            if out != "round %d src/dir000/file000.c\n" % r:
                sys.exit("%s: the shelf prints %r" % (tag, out))

    print("files %d, rounds %d, load %s" % (opts.files, opts.rounds,
                                           " ".join("%.1f" % x for x in os.getloadavg())))
    a, b = times["after"], times["before"]
    ratios = sorted(x / y for x, y in zip(a, b))
    print("shelve -f %d: after %.3f s  before %.3f s  ratio %.2fx [%.2f-%.2f]" % (
        opts.files, statistics.median(a), statistics.median(b), statistics.median(ratios),
        ratios[0], ratios[-1]))


try:
    main()
finally:
    for p in procs:
        p.terminate()
        p.wait(timeout=30)
    shutil.rmtree(W, ignore_errors=True)
