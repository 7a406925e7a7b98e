#!/usr/bin/env python3
"""Runs the sessions of README.md as a reader would and fails on the first
command whose exit status or output differs from what the README shows.

A session is the text between "<!-- NAME -->" and "<!-- /NAME -->": the first
session ("first-session"), then the replica set up beside its server
("replica-session"). In their ```sh blocks a line is a command (with the body
of a here-document that it opens), and the lines "# ..." after it are what it
prints. Both run in one bash, so cd and variables carry over, against a fresh
qxd on a free port (its root in $MASTER), with HOME in a temporary folder.
Values that vary between runs are made alike on both sides before comparing:
dates, times, a checkpoint's digest, the home folder (shown as /home/alice), the master's root (shown
as /home/alice/qx/server-root), the host name, the three ports and journal
offsets. The ports are those of the README's export line moved together to
free ones, one apart as the README has them, so that a program that picks
the next free port (the sandbox's local server) meets what a reader meets. What the sanitizers of a test build say of
a server's threads at its exit is no output of the session.

usage: readme_session.py README.md PROGRAMS_DIR
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

from progtest import free_ports, stop_group, wait_accepts

SESSIONS = ("first-session", "replica-session")
MARK = "\x1f"
# LeakSanitizer's note on a process that exits while a thread runs: it may
# land inside any line of the session's output.
SANITIZER_NOTE = re.compile(r"==\d+==Running thread \d+ was not suspended\. False leaks are possible\.\n?")


def parse_session(text, name):
    """The session's (command, expected output lines) pairs, in order."""
    begin, end = "<!-- %s -->" % name, "<!-- /%s -->" % name
    if begin not in text or end not in text:
        raise SystemExit("README.md: no %s block" % name)
    block = text.split(begin, 1)[1].split(end, 1)[0]
    steps = []
    in_code = False
    lines = block.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith("```"):
            in_code = line.strip() == "```sh" if not in_code else False
            continue
        if not in_code or not line.strip():
            continue
        if line == "#" or line.startswith("# "):
            if not steps:
                raise SystemExit("README.md: output before the first command: " + line)
            steps[-1][1].append(line[2:])
            continue
        command = [line]
        here = re.search(r"<<'?(\w+)'?\s*$", line)
        if here:
            while i < len(lines) and lines[i] != here.group(1):
                command.append(lines[i])
                i += 1
            if i == len(lines):
                raise SystemExit("README.md: here-document not ended: " + line)
            command.append(lines[i])
            i += 1
        steps.append(("\n".join(command), []))
    return steps




def normalise(lines, home, master, ports):
    host = re.escape(socket.gethostname().split(".")[0])
    out = []
    for line in lines:
        line = line.replace(master, "/home/alice/qx/server-root")
        line = line.replace(home, "/home/alice")
        line = re.sub(r"(?<=Sequence )\d+", "N", line)
        for real, shown in ports:
            line = re.sub(r"(?<=localhost:)%d\b" % real, str(shown), line)
        line = re.sub(r"qxsandbox-(\w+)-%s\d*" % host, r"qxsandbox-\1-myhost", line)
        line = re.sub(r"qxsandbox-(\w+)-myhost\d*", r"qxsandbox-\1-myhost", line)
        line = re.sub(r"\d{4}/\d{2}/\d{2}", "DATE", line)
        line = re.sub(r"\d{2}:\d{2}:\d{2}", "TIME", line)
        # A checkpoint's digest: its content holds the time it was taken.
        line = re.sub(r"(?<=\) = )[0-9A-F]{32}$", "DIGEST", line)
        out.append(line.rstrip())
    while out and not out[-1]:
        out.pop()
    return out




def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    readme, programs = sys.argv[1], os.path.abspath(sys.argv[2])
    text = open(readme, encoding="utf-8").read()
    steps = []
    for name in SESSIONS:
        session = parse_session(text, name)
        if not session:
            raise SystemExit("README.md: the %s has no command" % name)
        steps += session

    scratch = tempfile.mkdtemp(prefix="qx-readme-")
    home = os.path.join(scratch, "home")
    root = os.path.join(scratch, "server-root")
    temp = os.path.join(scratch, "tmp")
    runtime = os.path.join(scratch, "runtime")
    for d in (home, root, temp, runtime):
        os.makedirs(d)
    shown = re.search(r"^\s*export PATH=\S+ PORT=(\d+) SBPORT=(\d+) RPORT=(\d+)", text, re.M)
    if not shown:
        raise SystemExit("README.md: no export line of PORT, SBPORT and RPORT")
    shown = [int(n) for n in shown.groups()]
    lowest = min(shown)
    # One more after the highest: the sandbox's local server may take it.
    base = free_ports(max(shown) - lowest + 2)
    port, sbport, rport = (base + n - lowest for n in shown)
    env = dict(os.environ)
    for var in ("QXPORT", "QXUSER", "QXCLIENT", "QXCONFIG", "QXTICKETS", "QXTRUST", "QXCHARSET",
                "XDG_CONFIG_HOME", "DISPLAY"):
        env.pop(var, None)
    os.chmod(runtime, 0o700)
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, TMPDIR=temp, TEMP=temp, TMP=temp, PORT=str(port), SBPORT=str(sbport),
               RPORT=str(rport), MASTER=root,
               PATH=programs + os.pathsep + env.get("PATH", "/usr/bin:/bin"))

    server = subprocess.Popen([os.path.join(programs, "qxd"), "-r", root, "-p", "localhost:%d" % port],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    failed = None
    try:
        if not wait_accepts(port, 60):
            raise SystemExit("qxd did not start on port %d" % port)
        script = ["set +e", "exec 2>&1"]
        for n, (command, _) in enumerate(steps):
            script.append(command)
            script.append("__rc=$?; printf '%sRC %d %%d%s\\n' $__rc" % (MARK, n, MARK))
        session = os.path.join(scratch, "session.sh")
        with open(session, "w", encoding="utf-8") as f:
            f.write("\n".join(script) + "\n")
        # To a file: a server the session starts in the background holds
        # its standard output until it stops.
        said = os.path.join(scratch, "session.out")
        with open(said, "w", encoding="utf-8") as out:
            subprocess.run(["bash", "--noprofile", "--norc", session], stdin=subprocess.DEVNULL,
                           env=env, cwd=scratch, stdout=out, stderr=subprocess.STDOUT, timeout=600)
        with open(said, encoding="utf-8", errors="replace") as f:
            stdout = SANITIZER_NOTE.sub("", f.read())
        pieces = stdout.split(MARK)
        outputs = {}
        text = pieces[0]
        for k in range(1, len(pieces) - 1, 2):
            m = re.fullmatch(r"RC (\d+) (\d+)", pieces[k])
            if not m:
                raise SystemExit("unreadable marker: %r" % pieces[k])
            outputs[int(m.group(1))] = (int(m.group(2)), text)
            text = pieces[k + 1].lstrip("\n") if k + 1 < len(pieces) else ""
        ports = list(zip((port, sbport, rport), shown))
        for n, (command, expected) in enumerate(steps):
            if n not in outputs:
                failed = "command %d never finished: %s\n%s" % (n + 1, command, stdout[-2000:])
                break
            status, text = outputs[n]
            got = normalise(text.split("\n"), home, root, ports)
            want = normalise(expected, home, root, ports)
            if status != 0 or got != want:
                failed = ("command %d of the README's sessions: %s\nexit status %d\n"
                          "README shows:\n%s\nit printed:\n%s" %
                          (n + 1, command, status, "\n".join(want), "\n".join(got)))
                break
    finally:
        # The replica the session started, should it still run.
        subprocess.run([os.path.join(programs, "qxrun"), "-p", "localhost:%d" % rport, "-u", "bob",
                        "-c", "bob-ws", "admin", "stop"], env=env, capture_output=True, timeout=60)
        for broker_root in (os.path.join(home, "qx-first", "sandbox", ".qxsandbox"),):
            if os.path.isdir(broker_root):
                subprocess.run([os.path.join(programs, "qxsandbox"), "stop", "-r", broker_root],
                               env=env, capture_output=True, timeout=60)
        stop_group(server)
        shutil.rmtree(scratch, ignore_errors=True)
    if failed:
        print(failed)
        return 1
    print("%d commands of the README's sessions ran as shown" % len(steps))
    return 0


if __name__ == "__main__":
    sys.exit(main())
