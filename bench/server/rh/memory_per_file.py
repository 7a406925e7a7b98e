#!/usr/bin/env python3
"""Peak memory of the server's connection process for a first submit (add
+ submit) of N files and for a sync of them into an empty workspace, N a
multiple of 10,000 (copies of bench/make-tree.py's tree side by side): the
process's own memory (RssAnon of /proc/PID/status, sampled every 20 ms),
the figure the memory goals apply to, and its peak resident size from
qxd's own per-command usage records (qxd -v track=1), which also counts
the pages of the table files it maps (the system's cache of those files).
Prints, for each N, both peaks of add, submit and sync in MB and the
submit's and sync's growth per file against the smallest N.

  memory_per_file.py --qxd QXD --qxrun QXRUN [--files 10000,50000]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # bench/, for benchutil
from benchutil import MemorySampler, free_port, parent_of, wait_children_end, wait_port  # noqa: E402

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

ap = argparse.ArgumentParser()
ap.add_argument("--qxd", type=os.path.abspath, required=True)
ap.add_argument("--qxrun", type=os.path.abspath, required=True)
ap.add_argument("--files", default="10000,50000")
opts = ap.parse_args()
sizes = [int(n) for n in opts.files.split(",")]
if any(n % 10000 for n in sizes):
    sys.exit("--files: multiples of 10,000")


def run(cmd, cwd=None):
    r = subprocess.run(cmd, cwd=cwd, text=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit("%s failed (%d):\n%s" % (" ".join(cmd[:6]), r.returncode, r.stderr[-2000:]))


def peaks(log):
    """The peak resident kB of each tracked command, in log order: [(cmd, kB)]."""
    out = []
    cmd = None
    with open(log, errors="replace") as f:
        for line in f:
            m = re.match(r"^\S+ \S+ pid \d+ \S+ .* '([\w-]+)", line)
            if m:
                cmd = m.group(1)
                continue
            m = re.match(r"^--- usage .* (\d+)k \d+pf", line)
            if m and cmd:
                out.append((cmd, int(m.group(1))))
    return out


W = tempfile.mkdtemp(prefix="qxmemory.")
procs = []
try:
    tree = os.path.join(W, "tree")
    run([sys.executable, os.path.join(SRC, "bench", "make-tree.py"), tree])
    rows = []
    for n in sizes:
        R = os.path.join(W, "n%d" % n)
        qroot = os.path.join(R, "root")
        os.makedirs(qroot)
        log = os.path.join(R, "qxd.log")
        qp = free_port()
        procs.append(subprocess.Popen([opts.qxd, "-r", qroot, "-p", "127.0.0.1:%d" % qp, "-L", log,
                                       "-v", "track=1"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_port(qp, 20, "qxd")
        qxd_pid = procs[-1].pid
        sampler = MemorySampler(lambda pid: "connection" if parent_of(pid) == qxd_pid else None, 0.005,
                                settled=True)

        def sampled(step, cmd):
            # Only this step's own process: the one before may still be ending.
            wait_children_end(qxd_pid, "qxd")
            sampler.step = (step,)
            try:
                run(cmd)
            finally:
                sampler.step = None

        def qx(ws, *args):
            return [opts.qxrun, "-p", "127.0.0.1:%d" % qp, "-u", "bench", "-c", ws,
                    "-d", os.path.join(R, ws)] + list(args)

        for ws in ("ws", "ws2"):
            os.makedirs(os.path.join(R, ws))
            spec = os.path.join(R, ws + ".spec")
            with open(spec, "w") as f:
                f.write("Client:\t%s\nOwner:\tbench\nRoot:\t%s\nView:\n\t//depot/... //%s/...\n"
                        % (ws, os.path.join(R, ws), ws))
            run(qx(ws, "-i", spec, "client", "-i"))
        for k in range(n // 10000):
            part = os.path.join(R, "ws", "t%d" % k)
            shutil.copytree(tree, part)
            files = sorted(os.path.join(d, f) for d, _, fs in os.walk(part) for f in fs)
            sampled("add", qx("ws", "add", *files))
        sampled("submit", qx("ws", "submit", "-d", "import"))
        sampled("sync", qx("ws2", "sync", "-q"))
        sampler.close()
        procs[-1].terminate()
        procs[-1].wait()
        procs.pop()
        got = {}
        for cmd, kb in peaks(log):
            key = {"user-add": "add", "user-submit": "submit", "dm-CommitSubmit": "submit",
                   "user-sync": "sync"}.get(cmd)
            if key:
                got[key] = max(got.get(key, 0), kb)
        own = {step: kb for (step, _), kb in sampler.peaks["RssAnon"].items()}
        rows.append((n, own, got))
        shutil.rmtree(R, ignore_errors=True)
    base_n, base_own, base = rows[0]
    print("MB, the process's own (RssAnon) / its peak resident size (VmHWM); growth per file over "
          "%d files" % base_n)
    print("files   add            submit         sync           submit/file      sync/file")
    for n, own, got in rows:
        mb = lambda k: "%6.1f / %5.1f" % (own.get(k, 0) / 1024.0, got.get(k, 0) / 1024.0)
        per = lambda k: ("%5.0f / %5.0f B" % ((own.get(k, 0) - base_own.get(k, 0)) * 1024.0 / (n - base_n),
                                             (got.get(k, 0) - base.get(k, 0)) * 1024.0 / (n - base_n))
                         if n != base_n else "            -")
        print("%6d  %s  %s  %s  %s  %s" % (n, mb("add"), mb("submit"), mb("sync"), per("submit"),
                                           per("sync")))
finally:
    for p in procs:
        p.terminate()
    shutil.rmtree(W, ignore_errors=True)
