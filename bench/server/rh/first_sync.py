#!/usr/bin/env python3
"""A first sync of the benchmark tree (bench/make-tree.py, 10,000 files)
into an empty workspace, this build's qxd beside a baseline's, in turn over
the rounds. The server root is seeded once by sync_seed (bench/server/rh) and
copied for every sync, so each qxd starts fresh on the same archives. Prints
the client's seconds and the server's processor time (perf stat task-clock
of qxd over the sync, or its /proc times when perf is missing) per build,
and the per-round ratios of this build to the baseline.

  TMPDIR=/dev/shm taskset -c 0-3 bench/server/rh/first_sync.py \\
      --qxd build/release/programs/qxd --qxrun build/release/programs/qxrun \\
      --baseline-qxd /work/base/qxd --seed build/bench/bench/server/rh/sync_seed
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
import benchutil  # noqa: E402


def proc_seconds(pid):
    ticks = 0
    for t in os.listdir("/proc/%d/task" % pid):
        f = open("/proc/%d/task/%s/stat" % (pid, t)).read().rsplit(")", 1)[1].split()
        ticks += int(f[11]) + int(f[12])
    return ticks / os.sysconf("SC_CLK_TCK")


def one_sync(W, qxd, qxrun, seeded, ws):
    root = os.path.join(W, "root")
    shutil.rmtree(root, True)
    shutil.copytree(seeded, root)
    shutil.rmtree(ws, True)
    os.makedirs(ws)
    port = benchutil.free_port()
    srv = subprocess.Popen([qxd, "-r", root, "-p", "127.0.0.1:%d" % port, "-L", root + "/log"],
                           cwd=root, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        benchutil.wait_port(port, what="qxd")
        stat = os.path.join(W, "stat")
        perf = None
        if shutil.which("perf"):
            perf = subprocess.Popen(["perf", "stat", "-x", ",", "-e", "task-clock", "-p",
                                     str(srv.pid), "-o", stat],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.3)
        c0 = proc_seconds(srv.pid)
        t0 = time.time()
        benchutil.run([qxrun, "-p", "127.0.0.1:%d" % port, "-u", "bench", "-c", "ws", "sync",
                       "-q"], cwd=ws)
        wall = time.time() - t0
        # The last acknowledgements may still be in the server's hands.
        time.sleep(0.3)
        cpu = proc_seconds(srv.pid) - c0
        if perf:
            perf.send_signal(2)
            perf.wait()
            for line in open(stat):
                f = line.split(",")
                if len(f) > 2 and f[2] == "task-clock" and f[0][:1].isdigit():
                    cpu = float(f[0]) / 1000
    finally:
        srv.terminate()
        srv.wait()
    files = sum(len(f) for _, _, f in os.walk(ws))
    if files != 10000:
        sys.exit("the sync wrote %d files, not 10000" % files)
    return wall, cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qxd", required=True)
    ap.add_argument("--qxrun", required=True)
    ap.add_argument("--baseline-qxd", required=True)
    ap.add_argument("--seed", required=True, help="the sync_seed program")
    ap.add_argument("--rounds", type=int, default=11)
    o = ap.parse_args()
    W = tempfile.mkdtemp(prefix="qxfirstsync.")
    try:
        tree, seeded, ws = (os.path.join(W, n) for n in ("tree", "seeded", "ws"))
        benchutil.run([sys.executable, os.path.join(os.path.dirname(__file__), "..", "..",
                                                    "make-tree.py"), tree])
        os.makedirs(seeded)
        benchutil.run([os.path.abspath(o.seed), tree, ws], cwd=seeded)
        builds = [("this build", os.path.abspath(o.qxd)), ("baseline", os.path.abspath(o.baseline_qxd))]
        o.qxrun = os.path.abspath(o.qxrun)
        got = {label: [] for label, _ in builds}
        for r in range(o.rounds):
            for label, qxd in benchutil.in_turn(builds, r):
                got[label].append(one_sync(W, qxd, o.qxrun, seeded, ws))
        for label, _ in builds:
            w = [x[0] for x in got[label]]
            c = [x[1] for x in got[label]]
            print("%-10s sync s %.3f [%.3f-%.3f]  server cpu s %.3f [%.3f-%.3f]" %
                  (label, statistics.median(w), min(w), max(w), statistics.median(c), min(c),
                   max(c)))
        for k, what in ((0, "sync"), (1, "server cpu")):
            ratios = [a[k] / b[k] for a, b in zip(got["this build"], got["baseline"])]
            print("%-10s this / baseline %.3f [%.3f-%.3f]" %
                  (what, statistics.median(ratios), min(ratios), max(ratios)))
    finally:
        shutil.rmtree(W, ignore_errors=True)


if __name__ == "__main__":
    main()
