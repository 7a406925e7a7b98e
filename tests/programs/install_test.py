#!/usr/bin/env python3
"""Installs the build into a temporary prefix with `cmake --install` and runs
each installed program from there: the server's and the wizard's version,
the broker's help, and a sandbox started by the installed broker (which
finds its local server, qxsandbox-qxd, beside itself) beside an installed
qxd, asked for its info through the broker with the installed qxrun.

usage: install_test.py BUILD_DIR [--desktop]
"""

import os
import shutil
import subprocess
import sys
import tempfile

from progtest import free_port, stop_group, wait_accepts






def run(argv, env, expect_in, cwd=None):
    r = subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                       text=True, timeout=120)
    if r.returncode != 0 or expect_in not in r.stdout:
        raise AssertionError("%s: exit %d, expected %r in:\n%s%s" %
                             (" ".join(argv), r.returncode, expect_in, r.stdout, r.stderr))
    return r.stdout


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = sys.argv[1]
    desktop = "--desktop" in sys.argv[2:]
    scratch = tempfile.mkdtemp(prefix="qx-install-")
    prefix = os.path.join(scratch, "prefix")
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    env = dict(os.environ)
    for var in ("QXPORT", "QXUSER", "QXCLIENT", "QXCONFIG", "QXTICKETS", "DISPLAY", "XDG_CONFIG_HOME"):
        env.pop(var, None)
    # Nothing of the build folder on the path: each program is the installed one.
    runtime = os.path.join(scratch, "runtime")
    os.makedirs(runtime, 0o700)
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, PATH="/usr/bin:/bin", QT_QPA_PLATFORM="offscreen")
    server = None
    broker_root = os.path.join(scratch, "ws", ".qxsandbox")
    bindir = os.path.join(prefix, "bin")
    try:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL, timeout=300)
        names = ["qxd", "qxrun", "qxsandbox", "qxsandbox-qxd"] + (["qxsandbox-config"] if desktop else [])
        for name in names:
            if not os.access(os.path.join(bindir, name), os.X_OK):
                raise AssertionError("not installed: bin/" + name)
        run([os.path.join(bindir, "qxd"), "-V"], env, "Rev. QXD/")
        run([os.path.join(bindir, "qxsandbox"), "help"], env, "qxsandbox help")
        if desktop:
            rcc = os.path.join(prefix, "share", "qxsandbox-config", "images.rcc")
            if not os.path.isfile(rcc):
                raise AssertionError("not installed: share/qxsandbox-config/images.rcc")
            run([os.path.join(bindir, "qxsandbox-config"), "-V"], env, "Rev. QXSandboxConfig/")

        port, sbport = free_port(), free_port()
        root = os.path.join(scratch, "central")
        os.makedirs(root)
        server = subprocess.Popen([os.path.join(bindir, "qxd"), "-r", root, "-p", "localhost:%d" % port],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        if not wait_accepts(port, 60):
            raise AssertionError("the installed qxd did not start")
        os.makedirs(os.path.join(scratch, "ws"))
        run([os.path.join(bindir, "qxsandbox"), "init", "-p", str(sbport), "-P", "localhost:%d" % port,
             "-u", "alice", "-c", "alice-sb", "-R", os.path.join(scratch, "ws")], env, "starting")
        if not wait_accepts(sbport, 60):
            raise AssertionError("the installed broker did not start")
        info = run([os.path.join(bindir, "qxrun"), "-p", "localhost:%d" % sbport, "-u", "alice", "-c",
                    "alice-sb", "-s", "info"], env, "QXSandbox broker port: localhost:%d" % sbport,
                   cwd=os.path.join(scratch, "ws"))
        if "Server root: " + broker_root not in info:
            raise AssertionError("the broker's local server is not the sandbox's:\n" + info)
    finally:
        if os.path.isdir(broker_root):
            subprocess.run([os.path.join(bindir, "qxsandbox"), "stop", "-r", broker_root], env=env,
                           capture_output=True, timeout=60)
        if server:
            stop_group(server)
        shutil.rmtree(scratch, ignore_errors=True)
    print("installed programs run from their prefix")
    return 0


if __name__ == "__main__":
    sys.exit(main())
