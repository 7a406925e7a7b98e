#!/usr/bin/env python3
"""The server's own memory (RssAnon of /proc/PID/status, sampled every
5 ms) while its table pages wait in memory for the journal: a first submit
of N files (add, then submit, in the connection's process) and a restore
of that root's checkpoint that journals what it restores (qxd -s -jr, the
whole file one transaction under every table's lock), for each build given
(a folder holding its qxd and qxrun), in the order given, N a multiple of
10,000 (copies of bench/make-tree.py's tree side by side). Prints MB per
build and N.

  held_pages.py --build LABEL=DIR [--build LABEL=DIR ...] [--files 10000,100000]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # bench/, for benchutil
from benchutil import MemorySampler, free_port, parent_of, run, wait_port  # noqa: E402

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

ap = argparse.ArgumentParser()
ap.add_argument("--build", action="append", required=True, help="LABEL=DIR")
ap.add_argument("--files", default="10000,100000")
opts = ap.parse_args()
sizes = [int(n) for n in opts.files.split(",")]
if any(n % 10000 for n in sizes):
    sys.exit("--files: multiples of 10,000")
builds = []
for b in opts.build:
    label, _, d = b.partition("=")
    d = os.path.abspath(d)
    builds.append((label, os.path.join(d, "qxd"), os.path.join(d, "qxrun")))

W = tempfile.mkdtemp(prefix="qxheld.")
procs = []
try:
    tree = os.path.join(W, "tree")
    run([sys.executable, os.path.join(SRC, "bench", "make-tree.py"), tree])
    rows = []
    for n in sizes:
        for label, qxd, qxrun in builds:
            R = os.path.join(W, "n%d" % n)
            qroot = os.path.join(R, "root")
            os.makedirs(qroot)
            qp = free_port()
            procs.append(subprocess.Popen([qxd, "-r", qroot, "-p", "127.0.0.1:%d" % qp,
                                           "-L", os.path.join(R, "qxd.log")],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            wait_port(qp, 20, "qxd")
            qxd_pid = procs[-1].pid
            restore_pid = []
            sampler = MemorySampler(lambda pid: "connection" if parent_of(int(pid)) == qxd_pid else
                                    "restore" if restore_pid and int(pid) == restore_pid[0] else None,
                                    0.005)

            def qx(*args):
                return [qxrun, "-p", "127.0.0.1:%d" % qp, "-u", "bench", "-c", "ws",
                        "-d", os.path.join(R, "ws")] + list(args)

            os.makedirs(os.path.join(R, "ws"))
            spec = os.path.join(R, "ws.spec")
            with open(spec, "w") as f:
                f.write("Client:\tws\nOwner:\tbench\nRoot:\t%s\nView:\n\t//depot/... //ws/...\n"
                        % os.path.join(R, "ws"))
            run(qx("-i", spec, "client", "-i"))
            for k in range(n // 10000):
                part = os.path.join(R, "ws", "t%d" % k)
                shutil.copytree(tree, part)
                files = sorted(os.path.join(d, f) for d, _, fs in os.walk(part) for f in fs)
                run(qx("add", *files))
            sampler.step = ("submit",)
            run(qx("submit", "-d", "import"))
            sampler.step = None
            procs[-1].terminate()
            procs[-1].wait()
            procs.pop()
            run([qxd, "-r", qroot, "-jc"])
            # Into a new root, journaled there: one transaction of every row.
            fresh = os.path.join(R, "fresh")
            os.makedirs(fresh)
            sampler.step = ("restore",)
            p = subprocess.Popen([qxd, "-r", fresh, "-J", os.path.join(fresh, "journal"), "-s", "-jr",
                                  os.path.join(qroot, "checkpoint.1")],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            restore_pid.append(p.pid)
            err = p.communicate()[1]
            sampler.step = None
            sampler.close()
            if p.returncode != 0:
                sys.exit("restore failed (%d): %s" % (p.returncode, err[-2000:]))
            own = {step: kb for (step, _), kb in sampler.peaks["RssAnon"].items()}
            rows.append((n, label, own.get("submit", 0), own.get("restore", 0)))
            shutil.rmtree(R, ignore_errors=True)
    print("MB, the process's own (RssAnon) peak")
    print("files   build                  submit   restore (-s -jr)")
    for n, label, submit, restore in rows:
        print("%6d  %-21s %7.1f  %8.1f" % (n, label, submit / 1024.0, restore / 1024.0))
finally:
    for p in procs:
        p.terminate()
    shutil.rmtree(W, ignore_errors=True)
