#!/usr/bin/env python3
"""The longest any table lock was held by one command, from the tracking
lines of a qxd log (qxd -v track=1): per table, its "max" lock line, or its
"total" line when it was locked once in that mode.
  longest_hold.py QXD-LOG"""
import re
import sys

LOCKS = re.compile(r"^---   locks read/write (\d+)/(\d+)")
TIMES = re.compile(r"^---   (total|max) lock wait\+held read/write \d+ms\+(\d+)ms/\d+ms\+(\d+)ms")

best = (0, "none")
table, locks = None, (0, 0)
with open(sys.argv[1], errors="replace") as log:
    for line in log:
        if line.startswith("--- ") and not line.startswith("---  "):
            table, locks = line[4:].strip(), (0, 0)
            continue
        m = LOCKS.match(line)
        if m:
            locks = (int(m.group(1)), int(m.group(2)))
            continue
        m = TIMES.match(line)
        if not m or table is None:
            continue
        held = (int(m.group(2)), int(m.group(3)))
        for mode, name in ((0, "read"), (1, "write")):
            # A total stands for one hold only when there was one lock.
            if m.group(1) == "max" or locks[mode] == 1:
                if held[mode] > best[0]:
                    best = (held[mode], f"{table} ({name})")
print(f"{best[0]} ms, {best[1]}")
