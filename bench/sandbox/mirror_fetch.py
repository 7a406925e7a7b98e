#!/usr/bin/env python3
"""Times the first mirror's populate alone: a fresh central qxd holding the
benchmark tree (bench/make-tree.py) and a fresh "qxsandbox init", then
"remote" and the "integ //remote/depot/main/... //streams/main/..." whose
populate fetches every revision from central, each command timed; two
builds in alternating order every round, the ratio taken within its round.

  mirror_fetch.py --qxd QXD --qxrun QXRUN --qxsandbox QXSANDBOX
                  [--baseline-qxd QXD --baseline-qxsandbox QXSANDBOX]
                  [--files 10000] [--rounds 5]
                  [--wrap-central CMD] [--wrap-local CMD]

--wrap-central and --wrap-local put a command before the central qxd and the
sandbox's local qxd (for example "strace -f -c -o /tmp/c.txt" or "perf
record -g -o /tmp/c.data"), this build's rounds only; --attach attaches a
profiler to the two servers during the integ alone.
"""
import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # bench/, for benchutil
from benchutil import free_port, wait_port  # noqa: E402

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

ap = argparse.ArgumentParser()
ap.add_argument("--qxd", required=True)
ap.add_argument("--qxrun", required=True)
ap.add_argument("--qxsandbox", required=True)
ap.add_argument("--baseline-qxd")
ap.add_argument("--baseline-qxsandbox")
ap.add_argument("--files", type=int, default=10000)
ap.add_argument("--rounds", type=int, default=5)
ap.add_argument("--wrap-central", default="")
ap.add_argument("--wrap-local", default="")
ap.add_argument("--attach", help="a command attached with -p PID to the central qxd and to the "
                "local qxd (and the connections they fork) during this build's integ; {name} in it "
                "is central or local, e.g. 'perf record -q -g -o /tmp/{name}.data'")
opts = ap.parse_args()
if bool(opts.baseline_qxd) != bool(opts.baseline_qxsandbox):
    sys.exit("--baseline-qxd and --baseline-qxsandbox go together")
if opts.files <= 0 or opts.files % 100:
    sys.exit("--files: a multiple of 100")


def run(cmd, cwd=None, env=None, ok=(0,)):
    r = subprocess.run(cmd, cwd=cwd, env=env, text=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode not in ok:
        sys.exit("%s failed (%d):\n%s%s" % (" ".join(cmd), r.returncode, r.stdout[-2000:],
                                             r.stderr[-2000:]))
    return r.stdout


def one_round(W, tree, files, r, qxd, qxsandbox, wrap):
    R = os.path.join(W, "r%d-%d" % (r, int(time.time() * 1000) % 100000))
    bindir = os.path.join(R, "bin")
    home = os.path.join(R, "home")
    for d in ("bin", "home", "ws", "cws", "central"):
        os.makedirs(os.path.join(R, d))
    shutil.copy(qxsandbox, os.path.join(bindir, "qxsandbox"))
    local_qxd = os.path.join(bindir, "qxsandbox-qxd")
    if wrap and opts.wrap_local:
        # The broker starts the server beside itself: a script in its place.
        shutil.copy(qxd, os.path.join(bindir, "qxsandbox-qxd.real"))
        with open(local_qxd, "w") as f:
            f.write("#!/bin/sh\nexec %s %s \"$@\"\n"
                    % (opts.wrap_local, shlex.quote(local_qxd + ".real")))
        os.chmod(local_qxd, 0o755)
    else:
        shutil.copy(qxd, local_qxd)
    env = dict(os.environ, USER="bench", LOGNAME="bench", HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               QXTICKETS=os.path.join(home, ".tickets"))
    for v in ("QXPORT", "QXUSER", "QXCLIENT", "QXCONFIG"):
        env.pop(v, None)
    sandbox = os.path.join(bindir, "qxsandbox")
    central_proc = None
    took = {}
    try:
        cp = free_port()
        pre = shlex.split(opts.wrap_central) if wrap and opts.wrap_central else []
        central_proc = subprocess.Popen(pre + [qxd, "-r", os.path.join(R, "central"), "-p",
                                               "127.0.0.1:%d" % cp],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(cp)
        C = "127.0.0.1:%d" % cp

        def qx(p, client, ws, *args, inp=None, ok=(0,)):
            cmd = [opts.qxrun, "-s", "-p", p, "-u", "bench", "-c", client]
            if inp is not None:
                form = os.path.join(R, "form.txt")
                with open(form, "w") as out:
                    out.write(inp)
                cmd += ["-i", form]
            return run(cmd + list(args), cwd=os.path.join(R, ws), env=env, ok=ok)

        central = lambda *a, **k: qx(C, "cws", "cws", *a, **k)
        central("user", "-f", "-i", inp="User: bench\nEmail: bench@central.example\nFullName: bench\n")
        central("depot", "-d", "depot", ok=(0, 1))
        central("depot", "-i", inp="Depot: depot\nType: stream\nMap: depot/...\n")
        central("stream", "-i", inp="Stream: //depot/main\nOwner: bench\nName: main\nParent: none\n"
                "Type: mainline\nPaths:\n\tshare ...\n")
        central("client", "-i", inp="Client: cws\nOwner: bench\nRoot: %s\nStream: //depot/main\n"
                % os.path.join(R, "cws"))
        shutil.copytree(tree, os.path.join(R, "cws", "tree"))
        for i in range(0, len(files), 5000):
            central("add", *[os.path.join("tree", p) for p in files[i:i + 5000]])
        central("submit", "-d", "seed")

        bp = free_port()
        run([sandbox, "init", "-q", "-p", str(bp), "-R", os.path.join(R, "ws"), "-u", "bench",
             "-c", "bench-ws", "-P", C, "-l", os.path.join(R, "list.xml")],
            cwd=os.path.join(R, "ws"), env=env)
        wait_port(bp)
        B = "localhost:%d" % bp
        local = lambda *a: qx(B, "bench-ws", "ws", *a)
        for step, args in (("remote", ("remote", "-p", C)),
                           ("integ", ("integ", "//remote/depot/main/...", "//streams/main/..."))):
            perfs = []
            if step == "integ" and wrap and opts.attach:
                lq = subprocess.run(["pgrep", "-f", "-x", "%s .*" % local_qxd], text=True,
                                    stdout=subprocess.PIPE).stdout.split()
                for name, pid in (("central", central_proc.pid), ("local", lq[0] if lq else None)):
                    if pid:
                        perfs.append(subprocess.Popen(
                            shlex.split(opts.attach.replace("{name}", name)) + ["-p", str(pid)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                time.sleep(0.5)  # attaching, before the clock starts
            t0 = time.perf_counter()
            local(*args)
            took[step] = time.perf_counter() - t0
            for p in perfs:
                p.send_signal(2)
                p.wait()
        got = local("files", "//streams/main/...")
        if got.count("\n") != len(files):
            sys.exit("the mirror has %d files, not %d" % (got.count("\n"), len(files)))
    finally:
        subprocess.run([sandbox, "stop", "-r", os.path.join(R, "ws", ".qxsandbox")], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        if central_proc:
            central_proc.terminate()
            central_proc.wait()
        shutil.rmtree(R, ignore_errors=True)
    return took


W = tempfile.mkdtemp(prefix="qxmirrorfetch.")
try:
    tree = os.path.join(W, "tree")
    run([sys.executable, os.path.join(SRC, "bench", "make-tree.py"), tree, str(opts.files // 100)])
    files = sorted(os.path.relpath(os.path.join(d, f), tree) for d, _, fs in os.walk(tree) for f in fs)
    builds = [("this", opts.qxd, opts.qxsandbox)]
    if opts.baseline_qxd:
        builds.append(("baseline", opts.baseline_qxd, opts.baseline_qxsandbox))
    times = {}
    for r in range(opts.rounds):
        for name, qxd, qxs in (builds if r % 2 == 0 else builds[::-1]):
            took = one_round(W, tree, files, r, qxd, qxs, name == "this")
            for step, s in took.items():
                times.setdefault((name, step), []).append(s)
            print("round %d %s: %s" % (r + 1, name, ", ".join("%s %.3f s" % kv for kv in took.items())),
                  file=sys.stderr)
    print("%d files, %d rounds, seconds median [range]" % (opts.files, opts.rounds))
    for step in ("remote", "integ"):
        for name, _, _ in builds:
            s = sorted(times[(name, step)])
            print("  %-7s %-8s %.3f [%.3f-%.3f]" % (step, name, statistics.median(s), s[0], s[-1]))
        if opts.baseline_qxd:
            q = sorted(a / b for a, b in zip(times[("this", step)], times[("baseline", step)]))
            print("  %-7s this / baseline within rounds %.2fx [%.2f-%.2f]"
                  % (step, statistics.median(q), q[0], q[-1]))
finally:
    shutil.rmtree(W, ignore_errors=True)
