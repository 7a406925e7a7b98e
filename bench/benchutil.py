"""What the Python benchmarks share: a free port on 127.0.0.1 and a bounded
wait until something listens on one, the builds' options, the setup of a
central qxd with a stream and a sandbox of it, and the sampling of
processes' memory."""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(p, seconds=30, what=""):
    """Returns once 127.0.0.1:p accepts; ends the run after seconds."""
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", p), 0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit("nothing listens on %d%s" % (p, ": " + what if what else ""))


def run(cmd, cwd=None, env=None, ok=(0,)):
    """cmd's output; ends the run with its tail if its exit is not in ok."""
    r = subprocess.run(cmd, cwd=cwd, env=env, text=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode not in ok:
        sys.exit("%s failed (%d):\n%s%s" % (" ".join(cmd), r.returncode, r.stdout[-2000:],
                                             r.stderr[-2000:]))
    return r.stdout


def build_arguments(ap, baseline_required=False):
    ap.add_argument("--qxd", type=os.path.abspath, required=True)
    ap.add_argument("--qxrun", type=os.path.abspath, required=True)
    ap.add_argument("--qxsandbox", type=os.path.abspath, required=True)
    ap.add_argument("--baseline-qxd", type=os.path.abspath, required=baseline_required)
    ap.add_argument("--baseline-qxsandbox", type=os.path.abspath, required=baseline_required)


def builds(opts, labels=("this build", "baseline build")):
    """[(label, qxd, qxsandbox)], the baseline's only when it was given."""
    if bool(opts.baseline_qxd) != bool(opts.baseline_qxsandbox):
        sys.exit("--baseline-qxd and --baseline-qxsandbox go together")
    b = [(labels[0], opts.qxd, opts.qxsandbox)]
    if opts.baseline_qxd:
        b.append((labels[1], opts.baseline_qxd, opts.baseline_qxsandbox))
    return b


def sized_options(rounds, *more):
    """The options of a benchmark of one build, beside a baseline qxd when
    given, on trees of --sizes files (multiples of 100); more: (args,
    keywords) of further options. (opts, the sizes)."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--qxd", type=os.path.abspath, required=True)
    ap.add_argument("--qxrun", type=os.path.abspath, required=True)
    ap.add_argument("--baseline-qxd", type=os.path.abspath)
    ap.add_argument("--sizes", default="1000,10000,100000")
    ap.add_argument("--rounds", type=int, default=rounds)
    for args, keywords in more:
        ap.add_argument(*args, **keywords)
    opts = ap.parse_args()
    sizes = [int(s) for s in opts.sizes.split(",")]
    if any(s < 100 or s % 100 for s in sizes):
        sys.exit("--sizes: multiples of 100")
    return opts, sizes


def make_tree(tree, files):
    """bench/make-tree.py's tree of files (a multiple of 100) in tree: its
    files' paths relative to tree, sorted."""
    run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-tree.py"), tree,
         str(files // 100)])
    return sorted(os.path.relpath(os.path.join(d, f), tree) for d, _, fs in os.walk(tree) for f in fs)


def last_track_usage(log, offset, cmd):
    """(records of cmd, (processor ms, peak kB) of its last usage line or None) in the server
    log's track records after offset (qxd -v track=1; a command under 1 ms has no usage line)."""
    got, records = None, 0
    with open(log, errors="replace") as f:
        f.seek(offset)
        ours = False
        for line in f:
            if re.match(r"^\S+ \S+ pid \d+ ", line):
                ours = re.search(r" 'user-%s[ ']" % cmd, line) is not None
                records += ours
                continue
            m = re.match(r"^--- usage (\d+)\+(\d+)us \S+ \S+ (\d+)k", line)
            if m and ours:
                got = (int(m.group(1)) + int(m.group(2)), int(m.group(3)))
    return records, got


def wait_children_end(pid, what, seconds=600):
    """Returns once process pid has no child: a command's process may still
    be ending (its last writes reaching the disk) after its client was told,
    and a sampler of the server's children would count it in the step
    after. Ends the run after seconds."""
    end = time.time() + seconds
    while time.time() < end:
        if not any(d.isdigit() and parent_of(d) == pid for d in os.listdir("/proc")):
            return
        time.sleep(0.02)
    sys.exit("%s still has processes after %d s" % (what, seconds))


class BareServer:
    """One build's qxd on a free port, rooted in W/name/root and logging its
    track records to W/name/qxd.log, with the user bench at home in
    W/name/home and a folder W/name/F for each workspace F given."""

    def __init__(self, qxd, qxrun, name, W, workspaces):
        self.qxrun = qxrun
        self.dir = os.path.join(W, name)
        self.home = os.path.join(self.dir, "home")
        for d in ("home", "root") + tuple(workspaces):
            os.makedirs(os.path.join(self.dir, d))
        self.env = dict(os.environ, USER="bench", LOGNAME="bench", HOME=self.home,
                        QXTICKETS=os.path.join(self.home, ".tickets"))
        for v in ("QXPORT", "QXUSER", "QXCLIENT", "QXCONFIG", "QXCLIENTPATH"):
            self.env.pop(v, None)
        self.port = free_port()
        self.log = os.path.join(self.dir, "qxd.log")
        self.proc = subprocess.Popen([qxd, "-r", os.path.join(self.dir, "root"), "-p", "127.0.0.1:%d" % self.port,
                                      "-L", self.log, "-v", "track=1"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def qx(self, client, *args, inp=None, ok=(0,)):
        """A command in workspace client; inp goes in as a form file."""
        cmd = [self.qxrun, "-s", "-p", "127.0.0.1:%d" % self.port, "-u", "bench", "-c", client]
        if inp is not None:
            form = os.path.join(self.dir, "form.txt")
            with open(form, "w") as out:
                out.write(inp)
            cmd += ["-i", form]
        return run(cmd + list(args), cwd=os.path.join(self.dir, client), env=self.env, ok=ok)

    def whole_depot_clients(self, clients):
        """A workspace of each name, rooted in its folder, mapping all of //depot."""
        for c in clients:
            self.qx(c, "client", "-i", inp="Client: %s\nOwner: bench\nRoot: %s\nView:\n\t//depot/... //%s/...\n"
                    % (c, os.path.join(self.dir, c), c))

    def submit_tree(self, client, tree, description="seed"):
        """A copy of tree as client/tree, added in batches and submitted from client."""
        shutil.copytree(tree, os.path.join(self.dir, client, "tree"))
        files = sorted(os.path.relpath(os.path.join(d, f), os.path.join(self.dir, client))
                       for d, _, fs in os.walk(os.path.join(self.dir, client, "tree")) for f in fs)
        for i in range(0, len(files), 5000):
            self.qx(client, "add", *files[i:i + 5000])
        self.qx(client, "submit", "-d", description)

    def wait_idle(self, seconds=600):
        """Returns once the server has no child process (wait_children_end)."""
        wait_children_end(self.proc.pid, "the server at %d" % self.port, seconds)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def seeded_servers(make, opts, W, tree, servers):
    """[(name, qxd)] of this build and of the baseline's when one was given;
    servers[name] = make(qxd, name, W) for each, kept before it is seeded
    with tree so that a failing seed still has it stopped."""
    builds = [("this", opts.qxd)] + ([("baseline", opts.baseline_qxd)] if opts.baseline_qxd else [])
    for name, qxd in builds:
        servers[name] = make(qxd, name, W)
        servers[name].seed(tree)
    return builds


def in_turn(builds, r):
    """builds in the order of round r: each build goes first every other round."""
    return builds if r % 2 == 0 else builds[::-1]


def sandbox_folders(R, qxd, qxsandbox, extra=(), xdg=False):
    """R's folders, the broker in R/bin with its server beside it (where it
    looks for one; qxd None leaves that to the caller), and the environment
    of the user bench at home in R/home: (bindir, env)."""
    bindir = os.path.join(R, "bin")
    home = os.path.join(R, "home")
    for d in ("bin", "home", "ws", "cws", "central") + tuple(extra):
        os.makedirs(os.path.join(R, d))
    shutil.copy(qxsandbox, os.path.join(bindir, "qxsandbox"))
    if qxd:
        shutil.copy(qxd, os.path.join(bindir, "qxsandbox-qxd"))
    env = bench_env(home)
    if xdg:
        env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    return bindir, env


def bench_env(home):
    """The environment of the user bench at home, without the caller's own
    settings."""
    env = dict(os.environ, USER="bench", LOGNAME="bench", HOME=home, QXTICKETS=os.path.join(home, ".tickets"))
    for v in ("QXPORT", "QXUSER", "QXCLIENT", "QXCONFIG"):
        env.pop(v, None)
    return env


def tear_down(sandbox, R, env, procs=(), remove=True):
    """Stops the sandbox in R/ws if it started (quietly either way) and
    procs, then removes R unless remove is false."""
    subprocess.run([sandbox, "stop", "-r", os.path.join(R, "ws", ".qxsandbox")], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    procs = [p for p in procs if p]
    for p in procs:
        # A process that leads its own group (a server under a wrapper such
        # as strace) is stopped with everything under it.
        try:
            if os.getpgid(p.pid) == p.pid:
                os.killpg(p.pid, signal.SIGTERM)
                continue
        except ProcessLookupError:
            continue
        p.terminate()
    for p in procs:
        p.wait()
    if remove:
        shutil.rmtree(R, ignore_errors=True)


def rounds_in_turn(prefix, rounds, builds, one_round):
    """one_round(W, r, label, qxd, qxsandbox) for every round and build in
    turn, W a scratch folder removed afterwards."""
    W = tempfile.mkdtemp(prefix=prefix)
    try:
        for r in range(rounds):
            for label, qxd, qxsandbox in in_turn(builds, r):
                one_round(W, r, label, qxd, qxsandbox)
    finally:
        shutil.rmtree(W, ignore_errors=True)


def start_central(qxd, R, log=False, wrap=()):
    """A central qxd rooted in R/central on a free port: (process, address)."""
    cp = free_port()
    cmd = list(wrap) + [qxd, "-r", os.path.join(R, "central"), "-p", "127.0.0.1:%d" % cp]
    if log:
        cmd += ["-L", os.path.join(R, "central.log")]
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        wait_port(cp)
    except SystemExit:
        # The caller never gets the process to end.
        proc.terminate()
        proc.wait()
        raise
    return proc, "127.0.0.1:%d" % cp


def qx_runner(qxrun, R, env, run=run):
    """qx(port, client, ws, *args, inp=, ok=): inp goes in as a form file,
    the command runs in R/ws."""
    def qx(p, client, ws, *args, inp=None, ok=(0,)):
        cmd = [qxrun, "-s", "-p", p, "-u", "bench", "-c", client]
        if inp is not None:
            f = os.path.join(R, "form.txt")
            with open(f, "w") as out:
                out.write(inp)
            cmd += ["-i", f]
        return run(cmd + list(args), cwd=os.path.join(R, ws), env=env, ok=ok)
    return qx


def central_stream(qx, C):
    """The user bench and the stream //depot/main on the central server."""
    c = lambda *a, **k: qx(C, "cws", "cws", *a, **k)
    c("user", "-f", "-i", inp="User: bench\nEmail: bench@central.example\nFullName: bench\n")
    # The fresh server's default depot is a local one of that name.
    c("depot", "-d", "depot", ok=(0, 1))
    c("depot", "-i", inp="Depot: depot\nType: stream\nMap: depot/...\n")
    c("stream", "-i", inp="Stream: //depot/main\nOwner: bench\nName: main\nParent: none\n"
      "Type: mainline\nPaths:\n\tshare ...\n")


def seed_tree(qx, C, R, tree, files, clients=("cws",)):
    """A workspace of //depot/main for each of clients, and tree submitted
    through cws under tree/."""
    for c in clients:
        qx(C, c, c, "client", "-i", inp="Client: %s\nOwner: bench\nRoot: %s\nStream: //depot/main\n"
           % (c, os.path.join(R, c)))
    shutil.copytree(tree, os.path.join(R, "cws", "tree"))
    for i in range(0, len(files), 5000):
        qx(C, "cws", "cws", "add", *[os.path.join("tree", p) for p in files[i:i + 5000]])
    qx(C, "cws", "cws", "submit", "-d", "seed")


def sandbox_init(sandbox, R, C, env, run=run):
    """A sandbox in R/ws of central C, its broker listening: its address."""
    bp = free_port()
    run([sandbox, "init", "-q", "-p", str(bp), "-R", os.path.join(R, "ws"), "-u", "bench",
         "-c", "bench-ws", "-P", C, "-l", os.path.join(R, "list.xml")],
        cwd=os.path.join(R, "ws"), env=env)
    wait_port(bp)
    return "localhost:%d" % bp


def parent_of(pid):
    """The parent process id of pid (a number, or its text as /proc names
    it), or None when it has gone."""
    try:
        with open("/proc/%d/stat" % int(pid)) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, ValueError, IndexError):
        return None


class MemorySampler:
    """Samples, every period seconds while step (a tuple) is set, the
    processes that kind(pid) names (None for the others), and keeps for
    each step + (kind,) the peak of each of FIELDS of /proc/PID/status in
    kB: RssAnon is the process's own memory (heap, stacks, private pages);
    VmHWM, the peak resident size, also counts the pages of the files it
    maps, which are the system's cache of those files (clean, shared with
    every reader and reclaimed under pressure like any cached file page).
    settled says that a process's kind never changes (its parent, say), so
    that one found not to be of a kind is not looked at again while its id
    stays in use: that keeps a short period cheap on a busy machine."""

    FIELDS = ("RssAnon", "VmHWM")

    def __init__(self, kind, period=0.02, settled=False):
        self.kind = kind
        self.period = period
        self.settled = settled
        self.others = set()
        self.step = None
        self.peaks = {f: {} for f in self.FIELDS}
        self.stop = False
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def sample(self, step):
        now = {int(d) for d in os.listdir("/proc") if d.isdigit()}
        # An id gone since the last sample may come back as a new process.
        self.others &= now
        for d in now - self.others:
            k = self.kind(d)
            if not k:
                if self.settled:
                    self.others.add(d)
                continue
            try:
                with open("/proc/%s/status" % d) as f:
                    got = {l.split(":", 1)[0]: int(l.split()[1]) for l in f
                           if l.split(":", 1)[0] in self.FIELDS}
            except (OSError, ValueError, IndexError):
                continue
            for field, kb in got.items():
                at = self.peaks[field]
                at[step + (k,)] = max(at.get(step + (k,), 0), kb)

    def loop(self):
        while not self.stop:
            step = self.step
            if step:
                self.sample(step)
            time.sleep(self.period)

    def close(self):
        self.stop = True
        self.thread.join()


def paired_builds_options(default_files):
    """The options of a benchmark of one build beside another on a tree of
    src/dirNNN/fileNNN.c files in folders of 100: (opts, the files' names)."""
    ap = argparse.ArgumentParser()
    for name in ("--qxd", "--qxrun", "--baseline-qxd", "--baseline-qxrun"):
        ap.add_argument(name, type=os.path.abspath, required=True)
    ap.add_argument("--files", type=int, default=default_files)
    ap.add_argument("--rounds", type=int, default=5)
    opts = ap.parse_args()
    if opts.files < 100 or opts.files % 100:
        sys.exit("--files: a multiple of 100, at least 100")
    names = ["src/dir%03d/file%03d.c" % (d, f) for d in range(opts.files // 100) for f in range(100)]
    return opts, names


def whole_depot_client(qx, p, R):
    """The workspace ws in R/ws, mapping the whole depot."""
    qx(p, "ws", "ws", "client", "-i", inp="Client: ws\nOwner: bench\nRoot: %s\nView:\n"
       "\t//depot/... //ws/...\n" % os.path.join(R, "ws"))


def write_workspace_files(R, names, text):
    """Each of names written in R/ws (made writable first) with text, in
    which a "%s" takes the file's name."""
    for n in names:
        path = os.path.join(R, "ws", n)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.exists(path):
            os.chmod(path, 0o644)
        with open(path, "w") as out:
            out.write(text % n if "%s" in text else text)


def paired_roots(opts, W, env, procs, seed):
    """One root seeded by seed(qx, port, R) through the baseline, then a
    copy of it for each build with that build's server on it (in procs) and
    the workspace's spec naming its copy: {"after"|"before": (qx, port, R)}."""
    R0 = os.path.join(W, "seed")
    os.makedirs(os.path.join(R0, "central"))
    os.makedirs(os.path.join(R0, "ws"))
    proc, p = start_central(opts.baseline_qxd, R0)
    procs.append(proc)
    seed(qx_runner(opts.baseline_qxrun, R0, env), p, R0)
    proc.terminate()
    proc.wait(timeout=30)
    builds = {"after": (opts.qxd, opts.qxrun), "before": (opts.baseline_qxd, opts.baseline_qxrun)}
    state = {}
    for tag, (qxd, qxrun) in builds.items():
        R = os.path.join(W, tag)
        shutil.copytree(R0, R, symlinks=True)
        proc, p = start_central(qxd, R)
        procs.append(proc)
        qx = qx_runner(qxrun, R, env)
        whole_depot_client(qx, p, R)
        state[tag] = (qx, p, R)
    return state
