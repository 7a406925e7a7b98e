#!/usr/bin/env python3
"""The fault layer's reach: every call that changes a file (writes, syncs,
truncates, creates, renames, links, removes, makes folders, takes space,
queues asynchronous writes), made by an object of the server's and the
support library's archives, goes through support/iofault.cc, so that the
tests' file faults meet every one of them. An object that names such a
call of the C library itself fails this, unless it is one of the few below
that write only to terminals and pipes, each with its reason.

A call is known by the undefined symbols of the object (nm -u): the check
holds for whatever code is added later, not for a list of call sites.
`open` and `fopen` count whatever their flags (nm cannot see them): a
read-only open goes through IoOpen too, which passes it uncounted.

  iofault_reach.py NM ARCHIVE...
"""
import subprocess
import sys

# The C library's calls that change files or may (syscall may be any).
CHANGES = {
    "write", "pwrite", "pwrite64", "writev", "pwritev", "pwritev64", "pwritev2",
    "fsync", "fdatasync", "sync_file_range", "syncfs", "msync",
    "truncate", "truncate64", "ftruncate", "ftruncate64",
    "fallocate", "fallocate64", "posix_fallocate", "posix_fallocate64",
    "open", "open64", "openat", "openat64", "creat", "creat64",
    "fopen", "fopen64", "freopen", "freopen64", "fdopen",
    "mkstemp", "mkstemp64", "mkostemp", "mkostemp64", "mkstemps", "mkostemps",
    "mkdtemp", "tmpfile", "tmpfile64",
    "rename", "renameat", "renameat2", "link", "linkat", "symlink", "symlinkat",
    "unlink", "unlinkat", "remove", "rmdir", "mkdir", "mkdirat",
    "chmod", "fchmod", "fchmodat",
    "copy_file_range", "sendfile", "sendfile64", "splice",
    "io_submit", "syscall",
}

# The layer itself.
LAYER = "iofault.cc.o"

# Objects that write to terminals and pipes only: what they may call, why.
PIPES_AND_TERMINALS = {
    "noecho.cc.o": ({"write"}, "the newline after a password typed with echo off, to the terminal"),
    "signaler.cc.o": ({"write"}, "a signal handler's wake-up byte, to its own pipe"),
    "threader.cc.o": ({"write"}, "the child-end handler's wake-up byte, to the listener's own pipe"),
    "runcommand.cc.o": ({"write", "syscall"},
                        "a child's input to its pipe, a failed exec's errno and a detached "
                        "program's pid to the parent's pipes; syscall for close_range and pidfd_open, which change no file"),
}


def undefined(nm, archive):
    """{object: set of undefined symbols} of a static library."""
    out = subprocess.run([nm, "-u", "-A", archive], check=True, text=True,
                         stdout=subprocess.PIPE).stdout
    objects = {}
    for line in out.splitlines():
        # "archive:object:  U symbol" (nm -A); version suffixes dropped.
        head, _, sym = line.rpartition(" ")
        obj = head.split(":")[1] if head.count(":") >= 2 else None
        if not obj:
            continue
        objects.setdefault(obj, set()).add(sym.split("@")[0])
    return objects


def main(argv):
    nm, archives = argv[1], argv[2:]
    failures = []
    seen_layer = False
    for archive in archives:
        objects = undefined(nm, archive)
        if not objects:
            failures.append("%s: no object with undefined symbols (not an archive?)" % archive)
        for obj, syms in sorted(objects.items()):
            if obj == LAYER:
                seen_layer = True
                continue
            calls = syms & CHANGES
            allowed, _ = PIPES_AND_TERMINALS.get(obj, (set(), ""))
            bad = sorted(calls - allowed)
            if bad:
                failures.append("%s(%s) calls %s past the fault layer (support/iofault.h)"
                                % (archive.rsplit("/", 1)[-1], obj, ", ".join(bad)))
    if not seen_layer:
        failures.append("support/iofault.cc's object is in none of the archives")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
