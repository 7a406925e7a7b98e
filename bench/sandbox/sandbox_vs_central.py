#!/usr/bin/env python3
"""Times the sandbox's real job beside the same work straight on the central
server, every server on 127.0.0.1, in interleaved rounds (each round a fresh
central qxd holding the benchmark tree, bench/make-tree.py, and a fresh
"qxsandbox init"; the two legs of a step swap their order every round, and a
ratio is taken within its round):

  first mirror     remote + integ //remote/depot/main/... //streams/main/...
                   + switch //streams/main (until the files are in the
                   workspace)  beside  sync of a fresh central workspace,
                   and beside cp -r of the tree
  no-op pull       pull with nothing new  beside  a no-op central sync
  pull 1%          after 1% of the files edited on central: pull + sync
                   beside  sync of the central workspace
  pull 600         the same after 600 files edited on central, more than a
                   pull names to its copy: it compares the whole mirror
  local submit 1%  edit + submit of 1% in //streams/dev through the broker
                   beside  the same straight to the local qxd
  submit 1%        edit + local submit of 1% in dev + copyup + submit to
                   central  beside  edit + submit in a central workspace
                   (always in this order)
  info             20 x info through the broker  beside  straight to the
                   local qxd

Prints each step's seconds, ratio median [range] and the sandbox's cost per
file at each size, and the peak memory of the broker, the local qxd and the
central server's connection processes during each step, sampled: the
process's own (RssAnon), the figure the memory goals apply to, beside its
resident size with the pages of the table files it maps (VmHWM).

  sandbox_vs_central.py --qxd QXD --qxrun QXRUN --qxsandbox QXSANDBOX
                        [--sizes 1000,10000,50000] [--rounds N] [--out FILE]
                        [--baseline-qxd QXD --baseline-qxsandbox QXSANDBOX]

--sizes defaults to 1000 (the issue's sizes are 1000,10000,50000; a size is
a multiple of 100 files). --out writes the seconds of each round as JSON.
--baseline-qxd and --baseline-qxsandbox run every round a second time with
another build (an older one, for a before and after), the two builds in
alternating order, and print each sandbox step's ratio to the baseline's.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # bench/, for benchutil
from benchutil import (MemorySampler, central_stream, in_turn, make_tree, parent_of, qx_runner, run,  # noqa: E402
                       sandbox_folders, sandbox_init, seed_tree, start_central, tear_down)


ap = argparse.ArgumentParser()
ap.add_argument("--qxd", type=os.path.abspath, required=True)
ap.add_argument("--qxrun", type=os.path.abspath, required=True)
ap.add_argument("--qxsandbox", type=os.path.abspath, required=True)
ap.add_argument("--sizes", default="1000")
ap.add_argument("--rounds", type=int, default=3)
ap.add_argument("--out")
ap.add_argument("--keep", help="copy each round's broker audit log here, a line before each leg")
ap.add_argument("--baseline-qxd", type=os.path.abspath)
ap.add_argument("--baseline-qxsandbox", type=os.path.abspath)
opts = ap.parse_args()
if bool(opts.baseline_qxd) != bool(opts.baseline_qxsandbox):
    sys.exit("--baseline-qxd and --baseline-qxsandbox go together")
sizes = [int(s) for s in opts.sizes.split(",")]
if any(n <= 0 or n % 100 for n in sizes):
    sys.exit("--sizes: multiples of 100 files")

# (size, step, leg) -> seconds of each round; field -> (size, step, process)
# -> peak kB, of every round.
times = {}
peaks = {f: {} for f in MemorySampler.FIELDS}
INFO_RUNS = 20


class Sampler(MemorySampler):
    """The memory of the broker, the local qxd and the central server's
    connection processes, charged to the step running."""

    def __init__(self, central_pid, bindir):
        self.central_pid = central_pid
        self.bindir = bindir
        super().__init__(self.which)

    def which(self, pid):
        try:
            exe = os.readlink("/proc/%d/exe" % pid)
        except OSError:
            return None
        if parent_of(pid) == self.central_pid:
            return "central connection"
        if exe.startswith(self.bindir + "/"):
            return {"qxsandbox": "broker", "qxsandbox-qxd": "local qxd"}.get(os.path.basename(exe))
        return None


def one_round(W, n, r, qxd, qxsandbox, tag=""):
    R = os.path.join(W, "n%d-r%d%s" % (n, r, tag.replace(" ", "")))
    bindir, env = sandbox_folders(R, qxd, qxsandbox, extra=("plain",), xdg=True)
    home = env["HOME"]
    procs = []
    sandbox = os.path.join(bindir, "qxsandbox")
    sampler = None
    try:
        central_proc, C = start_central(qxd, R, log=True)
        procs.append(central_proc)
        qx = qx_runner(opts.qxrun, R, env)
        central = lambda *a, **k: qx(C, "cws", "cws", *a, **k)
        plain = lambda *a, **k: qx(C, "plain", "plain", *a, **k)
        central_stream(qx, C)
        seed_tree(qx, C, R, tree, files, clients=("cws", "plain"))

        B = sandbox_init(sandbox, R, C, env)
        local = lambda *a, **k: qx(B, "bench-ws", "ws", *a, **k)
        shown = run([os.path.join(bindir, "qxsandbox-qxd"), "-r", os.path.join(R, "ws", ".qxsandbox"),
                     "-cshow"], env=env)
        lp = next(int(l.rsplit(":", 1)[1]) for l in shown.splitlines()
                  if l.startswith("QXSANDQXD: QXPORT = "))
        L = "localhost:%d" % lp
        direct = lambda *a, **k: qx(L, "bench-ws", "ws", *a, **k)
        sampler = Sampler(procs[0].pid, bindir)

        audit = os.path.join(R, "ws", ".qxsandbox", "qxsandbox.audit.log")

        def leg(step, label, fn):
            if opts.keep:
                with open(audit, "a") as out:
                    out.write("#### %s: %s\n" % (step, label))
            sampler.step = (n, tag + step)
            t0 = time.perf_counter()
            fn()
            took = time.perf_counter() - t0
            sampler.step = None
            times.setdefault((n, tag + step), {}).setdefault(label, []).append(took)
            print("  %d files, %s%s, %s: %.3f s" % (n, tag, step, label, took), file=sys.stderr)

        def pair(step, sb, sbfn, peer, peerfn, extra=()):
            legs = [(step, sb, sbfn), (step, peer, peerfn)] + list(extra)
            for l in (legs if r % 2 == 0 else legs[::-1]):
                leg(*l)

        def same(a, b):
            d = subprocess.run(["diff", "-r", "-x", ".qxsandbox", a, b], stdout=subprocess.DEVNULL)
            if d.returncode:
                sys.exit("%s differs from %s" % (b, a))

        def edit(p, client, ws, n_round, which=None):
            which = edited if which is None else which
            qx(p, client, ws, "edit", *[os.path.join("tree", f) for f in which])
            for f in which:
                path = os.path.join(R, ws, "tree", f)
                with open(path, "a") as out:
                    out.write("edited in %s, round %d\n" % (ws, n_round))

        # The first mirror.
        pair("first mirror", "sandbox", lambda: (local("remote", "-p", C),
                                                 local("integ", "//remote/depot/main/...",
                                                       "//streams/main/..."),
                                                 local("switch", "//streams/main")),
             "central sync", lambda: plain("sync", "-q"),
             [("first mirror", "cp -r", lambda: run(["cp", "-r", tree, os.path.join(R, "cp")]))])
        same(tree, os.path.join(R, "ws", "tree"))
        same(tree, os.path.join(R, "plain", "tree"))

        # A pull with nothing new (it says so and exits 1).
        pair("no-op pull", "sandbox", lambda: local("pull", ok=(0, 1)),
             "central sync", lambda: plain("sync", "-q"))

        # 1% edited on central, then pulled into the mirror and the workspace.
        edit(C, "cws", "cws", r)
        central("submit", "-d", "central edits")
        pair("pull 1%", "sandbox", lambda: (local("pull"), local("sync", "-q", ok=(0, 1))),
             "central sync", lambda: plain("sync", "-q"))
        same(os.path.join(R, "cws", "tree"), os.path.join(R, "ws", "tree"))

        # 600 edited on central: the pull compares the whole mirror.
        edit(C, "cws", "cws", r, wide)
        central("submit", "-d", "central edits, wide")
        pair("pull 600", "sandbox", lambda: (local("pull"), local("sync", "-q", ok=(0, 1))),
             "central sync", lambda: plain("sync", "-q"))
        same(os.path.join(R, "cws", "tree"), os.path.join(R, "ws", "tree"))

        # The development stream, then a local submit of 1% through the
        # broker and straight to the local server.
        local("populate", "//streams/main/...", "//streams/dev/...")
        with open(os.path.join(home, ".tickets")) as f:
            ticket = [l.split("=bench:", 1)[1] for l in f if "=bench:" in l][-1]
        with open(os.path.join(home, ".tickets"), "a") as f:
            f.write("%s=bench:%s" % (L, ticket))

        def submit_via(p, why):
            edit(p, "bench-ws", "ws", r)
            qx(p, "bench-ws", "ws", "submit", "-d", why)

        pair("local submit 1%", "sandbox", lambda: submit_via(B, "through the broker"),
             "local qxd", lambda: submit_via(L, "straight"))

        # 1% edited in dev, copied up and submitted to central.
        def up():
            submit_via(B, "dev edits")
            local("copyup")
            local("submit", "-d", "up to central")

        def central_submit():
            edit(C, "cws", "cws", r + 100)
            central("submit", "-d", "central submit")

        # Always the sandbox first: its submit is refused while the central
        # stream has changes not yet pulled. The central workspace then
        # catches up with it before the clock starts.
        leg("submit 1%", "sandbox", up)
        central("sync", "-q")
        leg("submit 1%", "central edit + submit", central_submit)
        got = central("print", "-q", "//depot/main/tree/" + edited[0])
        if "edited in ws, round %d" % r not in got:
            sys.exit("central lacks the dev edit:\n" + got[-500:])

        pair("info", "sandbox", lambda: [local("info") for _ in range(INFO_RUNS)],
             "local qxd", lambda: [direct("info") for _ in range(INFO_RUNS)])
    finally:
        if sampler:
            sampler.close()
            for f, got in sampler.peaks.items():
                for key, kb in got.items():
                    peaks[f][key] = max(peaks[f].get(key, 0), kb)
        if opts.keep and os.path.exists(os.path.join(R, "ws", ".qxsandbox", "qxsandbox.audit.log")):
            os.makedirs(opts.keep, exist_ok=True)
            shutil.copy(os.path.join(R, "ws", ".qxsandbox", "qxsandbox.audit.log"),
                        os.path.join(opts.keep, os.path.basename(R) + ".audit.log"))
        tear_down(sandbox, R, env, procs)
    print("%d files: round %d of %d done" % (n, r + 1, opts.rounds), file=sys.stderr)


STEPS = [("first mirror", ("central sync", "cp -r")), ("no-op pull", ("central sync",)),
         ("pull 1%", ("central sync",)), ("pull 600", ("central sync",)), ("local submit 1%", ("local qxd",)),
         ("submit 1%", ("central edit + submit",)), ("info", ("local qxd",))]
PROCESSES = ("broker", "local qxd", "central connection")
BASE = "baseline build: "


def report():
    for n in sizes:
        print("%d files, %d rounds; sandbox seconds median [range], ratio to the peer within each "
              "round median [range], sandbox ms per file" % (n, opts.rounds))
        for step, peers in [(t + s, p) for s, p in STEPS for t in ("", BASE)]:
            secs = times.get((n, step))
            if not secs:
                continue
            ours = secs["sandbox"]
            if step.startswith(BASE):
                ratios = sorted(o / b for o, b in zip(times[(n, step[len(BASE):])]["sandbox"], ours))
                print("  %-32s %6.2fx [%.2f-%.2f] this build's sandbox / the baseline build's"
                      % (step[len(BASE):], statistics.median(ratios), ratios[0], ratios[-1]))
            for peer in peers:
                ratios = sorted(o / p for o, p in zip(ours, secs[peer]))
                per = "%.4f ms/file" % (statistics.median(ours) / n * 1000) if not step.endswith("info") else \
                    "%.2f ms/info" % (statistics.median(ours) / INFO_RUNS * 1000)
                print("  %-32s %7.3f s [%.3f-%.3f]  %6.2fx %-22s [%.2f-%.2f]  %s"
                      % (step, statistics.median(ours), min(ours), max(ours),
                         statistics.median(ratios), peer, ratios[0], ratios[-1], per))
        print("  peak memory, MB of all rounds: the process's own (RssAnon) / its resident size "
              "with the file pages it maps (VmHWM):")
        for step in [t + s for s, _ in STEPS for t in ("", BASE)]:
            cells = ["%s %.1f / %.1f" % (k, peaks["RssAnon"][(n, step, k)] / 1024.0,
                                         peaks["VmHWM"][(n, step, k)] / 1024.0) for k in PROCESSES
                     if (n, step, k) in peaks["RssAnon"] and (n, step, k) in peaks["VmHWM"]]
            if cells:
                print("    %-32s %s" % (step, ", ".join(cells)))


W = tempfile.mkdtemp(prefix="qxsandboxbench.")
try:
    for n in sizes:
        tree = os.path.join(W, "tree%d" % n)
        files = make_tree(tree, n)
        edited = files[::100]
        # Beside the 1%, none of them: the submit steps edit those again.
        others = [f for f in files if f not in set(edited)]
        wide = others[::max(1, len(others) // 600)][:600]
        for r in range(opts.rounds):
            builds = [(opts.qxd, opts.qxsandbox, "")]
            if opts.baseline_qxd:
                builds.append((opts.baseline_qxd, opts.baseline_qxsandbox, BASE))
            for b in in_turn(builds, r):
                one_round(W, n, r, *b)
    report()
    if opts.out:
        with open(opts.out, "w") as f:
            json.dump({"times": [[n, s, l, v] for (n, s), ls in times.items() for l, v in ls.items()],
                       "peaks": {f: [[n, s, k, v] for (n, s, k), v in got.items()]
                                 for f, got in peaks.items()}}, f, indent=1)
finally:
    shutil.rmtree(W, ignore_errors=True)
