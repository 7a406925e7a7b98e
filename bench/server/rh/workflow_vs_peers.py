#!/usr/bin/env python3
"""Times what users do with the benchmark tree (bench/make-tree.py: 10,000
text files) on qxd beside its peers, every server on 127.0.0.1, in
interleaved rounds (each round runs every step of qx and of each peer):

  first submit   qx add + submit, cp -r, svn import to svnserve,
                 git init + add + commit + push to git daemon
  sync           into an empty workspace: qx sync, cp -r, svn checkout,
                 git clone (of the served repository, packed with
                 git repack -ad as a served repository is)
  no-op sync     qx sync, svn update, git pull
  status         of the unchanged workspace: qx status, svn status,
                 git status (its first after the clone: it refreshes the
                 index); "status again" the same once more
  edit 1%        edit 100 files, submit, sync them into a second
                 workspace: qx edit + submit + sync, svn commit + update,
                 git commit -a + push + pull (the edits themselves are
                 made while the clock stands)
  grep           of the whole tree: qx grep of the head revisions,
                 GNU grep -r of the tree (each after one untimed pass, so
                 that both read from the page cache)

The sync archives are those the first submit wrote. Every process runs
with the allocator setting of GLIBC_TUNABLES given in the environment (see
bench/run-all). Prints each step's median [range] and its ratio to one peer
within each round, and writes the seconds of each round as JSON:

  workflow_vs_peers.py --qxd QXD --qxrun QXRUN [--rounds N] [--out FILE]
                       [--first-submit-only | --grep-only | --through-status]
                       [--baseline-qxd QXD --baseline-qxrun QXRUN]

--first-submit-only times only the first submit, and also prints each
label's median [range] and its ratio to cp -r within each round.
--through-status stops each round after "status again", and prints each
status label's median [range] and its ratio to git status within each round.
--grep-only submits the tree with qx alone and times only the greps, with
each label's median [range] and its ratio to GNU grep within each round.
--baseline-qxd and --baseline-qxrun time another build's add + submit (and
its greps) in the same rounds, on a server of its own (an older build, for
a before and after); with --through-status also its sync and both statuses.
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
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # bench/, for benchutil
from benchutil import free_port, wait_port  # noqa: E402

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

ap = argparse.ArgumentParser()
ap.add_argument("--qxd", type=os.path.abspath, required=True)
ap.add_argument("--qxrun", type=os.path.abspath, required=True)
ap.add_argument("--rounds", type=int, default=3)
ap.add_argument("--out")
only = ap.add_mutually_exclusive_group()
only.add_argument("--first-submit-only", action="store_true")
only.add_argument("--grep-only", action="store_true")
only.add_argument("--through-status", action="store_true")
ap.add_argument("--baseline-qxd", type=os.path.abspath)
ap.add_argument("--baseline-qxrun", type=os.path.abspath)
opts = ap.parse_args()
if bool(opts.baseline_qxd) != bool(opts.baseline_qxrun):
    sys.exit("--baseline-qxd and --baseline-qxrun go together")

# (step, label) -> seconds of each round.
times = {}
procs = []


def run(cmd, cwd=None):
    # An unchanged workspace's status ends with a warning: exit 1 there.
    ok = (0, 1) if "status" in cmd else (0,)
    # No step reads the caller's input, whatever that is: a run in the
    # background once fed a peer's repack stray text.
    r = subprocess.run(cmd, cwd=cwd, text=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode not in ok:
        sys.exit("%s failed (%d):\n%s" % (" ".join(cmd), r.returncode, r.stderr[-2000:]))


def timed(step, label, cmds, cwd=None):
    """Runs the commands one after another; their seconds add up."""
    t0 = time.perf_counter()
    for c in cmds:
        run(c, cwd=cwd)
    took = time.perf_counter() - t0
    times.setdefault(step, {}).setdefault(label, []).append(took)
    print("  %s, %s: %.3f s" % (step, label, took), file=sys.stderr)


def serve(cmd, p):
    procs.append(subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_port(p, 20, " ".join(cmd))


def same_tree(a, b):
    r = subprocess.run(["diff", "-r", "-x", ".svn", "-x", ".git", a, b], stdout=subprocess.DEVNULL)
    if r.returncode != 0:
        sys.exit("%s differs from %s" % (b, a))


def edit_files(root, files, r):
    for f in files:
        p = os.path.join(root, f)
        os.chmod(p, 0o644)
        with open(p, "a") as out:
            out.write("edited in round %d\n" % r)


def summary(step, peer):
    """Prints each label's median [range] and its ratio to the peer within each round."""
    # Beside the JSON on standard output, the table goes to standard error.
    to = sys.stdout if opts.out else sys.stderr
    print(step, file=to)
    base = times[step][peer]
    for label, secs in times[step].items():
        ratios = sorted(t / c for t, c in zip(secs, base))
        print("  %-34s %6.3f s [%.3f-%.3f]  %5.2fx %s [%.2f-%.2f]"
              % (label, statistics.median(secs), min(secs), max(secs),
                 statistics.median(ratios), peer, ratios[0], ratios[-1]), file=to)


def beside_baseline(r, ours, theirs=None):
    """Runs ours, and theirs (the baseline build's step) when given: the
    baseline first in odd rounds, second in even ones."""
    if theirs and r % 2 == 0:
        theirs()
    ours()
    if theirs and r % 2 == 1:
        theirs()


def grep_steps(R, qx, baseline, r):
    """Greps the whole tree (the edited lines match neither pattern)."""
    # The tree GNU grep reads is warm from the copies before, while the
    # server's archives may have left the page cache since the first
    # submit: one untimed pass of each, so all read from memory.
    warm = ["grep", "-e", "line 0 of file 0/0:", "//depot/..."]
    run(qx("ws", *warm))
    if baseline:
        run(qx("basews", *warm, **baseline))
    run(["grep", "-r", "-F", "-e", "line 0 of file 0/0:", tree])
    for label, qargs, gargs in (("fixed", [], ["-F"]), ("regex", [], [])):
        # Sixty x's written out: qx's expressions have no "{n}", so with
        # one it would look for the text "x{60}" and find nothing.
        pattern = "file 42/17:" if label == "fixed" else "file 4[0-9]/1[0-9]: " + "x" * 60
        if label == "regex":
            qargs, gargs = ["-E"], ["-E"]
        args = ["grep", *qargs, "-e", pattern, "//depot/..."]
        beside_baseline(r, lambda: timed("grep " + label, "qx grep", [qx("ws", *args)]),
                        baseline and (lambda: timed("grep " + label, "qx grep (baseline build)",
                                                    [qx("basews", *args, **baseline)])))
        timed("grep " + label, "GNU grep", [["grep", "-r"] + gargs + ["-e", pattern, tree]])


def stop_round(R, r, keep=False):
    for p in procs:
        p.terminate()
    for p in procs:
        p.wait()
    procs.clear()
    if not keep:
        shutil.rmtree(R, ignore_errors=True)
    print("round %d of %d done" % (r + 1, opts.rounds), file=sys.stderr)


W = tempfile.mkdtemp(prefix="qxworkflow.")
try:
    tree = os.path.join(W, "tree")
    run([sys.executable, os.path.join(SRC, "bench", "make-tree.py"), tree])
    files = sorted(os.path.relpath(os.path.join(d, n), tree)
                   for d, _, ns in os.walk(tree) for n in ns)
    edited = files[::100]
    git_id = ["-c", "user.name=b", "-c", "user.email=b@localhost"]

    for r in range(opts.rounds):
        R = os.path.join(W, "r%d" % r)
        os.makedirs(R)

        # The servers of this round, empty.
        qroot = os.path.join(R, "qxroot")
        os.makedirs(qroot)
        qp = free_port()
        serve([opts.qxd, "-r", qroot, "-p", "127.0.0.1:%d" % qp, "-L", os.path.join(R, "qxd.log")], qp)
        svnrepo = os.path.join(R, "svnrepo")
        run(["svnadmin", "create", svnrepo])
        with open(os.path.join(svnrepo, "conf", "svnserve.conf"), "w") as f:
            f.write("[general]\nanon-access = write\n")
        sp = free_port()
        serve(["svnserve", "-d", "--foreground", "-r", svnrepo, "--listen-host", "127.0.0.1",
               "--listen-port", str(sp)], sp)
        run(["git", "init", "-q", "--bare", os.path.join(R, "served.git")])
        gp = free_port()
        serve(["git", "daemon", "--reuseaddr", "--export-all", "--enable=receive-pack",
               "--base-path=" + R, "--listen=127.0.0.1", "--port=%d" % gp, R], gp)
        svn_url = "svn://127.0.0.1:%d/trunk" % sp
        git_url = "git://127.0.0.1:%d/served.git" % gp

        def qx(ws, *args, qxrun=opts.qxrun, p=qp):
            return [qxrun, "-p", "127.0.0.1:%d" % p, "-u", "bench", "-c", ws,
                    "-d", os.path.join(R, ws)] + list(args)

        def qx_client(ws, **build):
            os.makedirs(os.path.join(R, ws), exist_ok=True)
            spec = os.path.join(R, ws + ".spec")
            with open(spec, "w") as f:
                f.write("Client:\t%s\nOwner:\tbench\nRoot:\t%s\nView:\n\t//depot/... //%s/...\n"
                        % (ws, os.path.join(R, ws), ws))
            run(qx(ws, "-i", spec, "client", "-i", **build))

        def first_submit(label, ws, **build):
            qx_client(ws, **build)
            shutil.copytree(tree, os.path.join(R, ws), dirs_exist_ok=True)
            timed("first submit", label,
                  [qx(ws, "add", *[os.path.join(R, ws, f) for f in files], **build),
                   qx(ws, "submit", "-d", "import", **build)])

        # First submit.
        baseline = None
        if opts.baseline_qxd:
            broot = os.path.join(R, "baseroot")
            os.makedirs(broot)
            bp = free_port()
            serve([opts.baseline_qxd, "-r", broot, "-p", "127.0.0.1:%d" % bp,
                   "-L", os.path.join(R, "baseqxd.log")], bp)
            baseline = dict(qxrun=opts.baseline_qxrun, p=bp)
        beside_baseline(r, lambda: first_submit("qx add + submit", "ws"),
                        baseline and (lambda: first_submit("qx add + submit (baseline build)",
                                                           "basews", **baseline)))
        if not opts.grep_only:
            shutil.copytree(tree, os.path.join(R, "gitws"))
            timed("first submit", "cp -r", [["cp", "-r", tree, os.path.join(R, "cp1")]])
            timed("first submit", "svn import", [["svn", "import", "-q", "-m", "import", tree, svn_url]])
            timed("first submit", "git add + commit + push",
                  [["git", "init", "-q"], ["git", "add", "-A"],
                   ["git"] + git_id + ["commit", "-qm", "import"],
                   ["git", "push", "-q", git_url, "HEAD:refs/heads/master"]],
                  cwd=os.path.join(R, "gitws"))
        if opts.first_submit_only:
            stop_round(R, r)
            continue
        if opts.grep_only:
            grep_steps(R, qx, baseline, r)
            stop_round(R, r)
            continue
        run(["git", "repack", "-adq"], cwd=os.path.join(R, "served.git"))

        # Sync into an empty workspace.
        qx_client("ws2")
        timed("sync", "qx sync", [qx("ws2", "sync", "-q")])
        if baseline and opts.through_status:
            qx_client("basews2", **baseline)
            timed("sync", "qx sync (baseline build)", [qx("basews2", "sync", "-q", **baseline)])
        timed("sync", "cp -r", [["cp", "-r", tree, os.path.join(R, "cp2")]])
        timed("sync", "svn checkout", [["svn", "checkout", "-q", svn_url, os.path.join(R, "svnws")]])
        timed("sync", "git clone", [["git", "clone", "-q", git_url, os.path.join(R, "gitclone")]])
        for d in ("ws2", "svnws", "gitclone"):
            same_tree(tree, os.path.join(R, d))

        # No-op sync and status of the unchanged workspace.
        timed("no-op sync", "qx sync", [qx("ws2", "sync", "-q")])
        timed("no-op sync", "svn update", [["svn", "update", "-q", os.path.join(R, "svnws")]])
        timed("no-op sync", "git pull", [["git", "pull", "-q"]], cwd=os.path.join(R, "gitclone"))

        def qx_status(step):
            beside_baseline(r, lambda: timed(step, "qx status", [qx("ws2", "status")]),
                            baseline and opts.through_status and
                            (lambda: timed(step, "qx status (baseline build)",
                                           [qx("basews2", "status", **baseline)])))

        qx_status("status")
        timed("status", "svn status", [["svn", "status", "-q", os.path.join(R, "svnws")]])
        timed("status", "git status", [["git", "status", "--porcelain"]], cwd=os.path.join(R, "gitclone"))
        # The first git status after the clone refreshes its index; the next
        # ones only compare it with the files.
        qx_status("status again")
        timed("status again", "svn status", [["svn", "status", "-q", os.path.join(R, "svnws")]])
        timed("status again", "git status", [["git", "status", "--porcelain"]],
              cwd=os.path.join(R, "gitclone"))
        if opts.through_status:
            stop_round(R, r)
            continue

        # Edit 1% of the files, submit them, sync them into the second workspace.
        run(["svn", "checkout", "-q", svn_url, os.path.join(R, "svnws2")])
        paths = [os.path.join(R, "ws", f) for f in edited]
        t0 = time.perf_counter()
        run(qx("ws", "edit", *paths))
        t1 = time.perf_counter()
        edit_files(os.path.join(R, "ws"), edited, r)
        t2 = time.perf_counter()
        run(qx("ws", "submit", "-d", "edits"))
        run(qx("ws2", "sync", "-q"))
        t3 = time.perf_counter()
        times.setdefault("edit 1%", {}).setdefault("qx edit + submit + sync", []).append(t1 - t0 + t3 - t2)
        edit_files(os.path.join(R, "svnws2"), edited, r)
        timed("edit 1%", "svn commit + update",
              [["svn", "commit", "-q", "-m", "edits", os.path.join(R, "svnws2")],
               ["svn", "update", "-q", os.path.join(R, "svnws")]])
        edit_files(os.path.join(R, "gitws"), edited, r)
        gws = os.path.join(R, "gitws")
        timed("edit 1%", "git commit -a + push + pull",
              [["git", "-C", gws] + git_id + ["commit", "-qam", "edits"],
               ["git", "-C", gws, "push", "-q", git_url, "HEAD:refs/heads/master"],
               ["git", "-C", os.path.join(R, "gitclone"), "pull", "-q"]])
        for d in ("ws2", "svnws", "gitclone"):
            same_tree(os.path.join(R, "ws"), os.path.join(R, d))

        grep_steps(R, qx, baseline, r)
        stop_round(R, r, keep=True)
    if opts.first_submit_only:
        summary("first submit", "cp -r")
    if opts.grep_only:
        summary("grep fixed", "GNU grep")
        summary("grep regex", "GNU grep")
    if opts.through_status:
        summary("status", "git status")
        summary("status again", "git status")
    if not (opts.first_submit_only or opts.grep_only or opts.through_status):
        for step, peer in (("first submit", "cp -r"), ("sync", "cp -r"), ("no-op sync", "svn update"),
                           ("status", "git status"), ("status again", "git status"),
                           ("edit 1%", "git commit -a + push + pull"),
                           ("grep fixed", "GNU grep"), ("grep regex", "GNU grep")):
            summary(step, peer)
    out = json.dumps(times, indent=1)
    if opts.out:
        with open(opts.out, "w") as f:
            f.write(out + "\n")
    else:
        print(out)
finally:
    for p in procs:
        p.terminate()
    shutil.rmtree(W, ignore_errors=True)
