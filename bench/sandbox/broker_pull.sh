#!/bin/sh
# Times the broker's pull: the benchmark tree (bench/make-tree.py, seed 7:
# 10,000 files, about 87 MB) submitted on a central qxd in one change, then
# "qx pull" into an empty mirror of its stream, beside a plain sync of the
# same files from the central server into an empty workspace; then the
# pull that finds nothing new, and a pull after a central change of 100
# files. Prints seconds and the ratios to the sync.
set -eu
cd "$(dirname "$0")/../.."
SRC=$(pwd)
BUILD=${BUILD:-build/bench}
W=$(mktemp -d /tmp/qxpullbench.XXXXXX)
BENCH_TARGETS="qxd qxrun qxsandbox"
. bench/server/rh/peers.sh
QXSANDBOX=$SRC/$BUILD/programs/qxsandbox

mkdir -p "$W/bin" "$W/home" "$W/ws" "$W/cws" "$W/central"
cp "$QXSANDBOX" "$W/bin/qxsandbox"
cp "$QXD" "$W/bin/qxsandbox-qxd"
export HOME="$W/home" XDG_CONFIG_HOME="$W/home/.config" QXTICKETS="$W/home/.tickets"
# AUDIT names a file that keeps the broker's audit log of the run.
stop_sandbox() {
  [ -n "${AUDIT:-}" ] && cp "$W/ws/.qxsandbox/qxsandbox.audit.log" "$AUDIT" 2>/dev/null
  "$W/bin/qxsandbox" stop -r "$W/ws/.qxsandbox" >/dev/null 2>&1 || true
  cleanup
}
trap stop_sandbox EXIT INT TERM

# The central server, its stream //depot/main and a workspace of it.
CP=$(port)
"$QXD" -r "$W/central" -p "127.0.0.1:$CP" -L "$W/central.log" >/dev/null 2>&1 &
PIDS="$PIDS $!"
wait_port "$CP"
C="127.0.0.1:$CP"
central() { (cd "$W/cws" && "$QXRUN" -s -p "$C" -u bench -c cws "$@"); }
printf 'User: bench\nEmail: bench@central.example\nFullName: bench\n' > "$W/user.form"
central -i "$W/user.form" user -f -i >/dev/null
central depot -d depot >/dev/null
printf 'Depot: depot\nType: stream\nMap: depot/...\n' > "$W/depot.form"
central -i "$W/depot.form" depot -i >/dev/null
printf 'Stream: //depot/main\nOwner: bench\nName: main\nParent: none\nType: mainline\nPaths:\n\tshare ...\n' > "$W/stream.form"
central -i "$W/stream.form" stream -i >/dev/null
printf 'Client: cws\nOwner: bench\nRoot: %s\nStream: //depot/main\n' "$W/cws" > "$W/cws.form"
central -i "$W/cws.form" client -i >/dev/null
python3 bench/make-tree.py "$W/cws/tree"
echo "tree: $(find "$W/cws/tree" -type f | wc -l) files, $(du -sm "$W/cws/tree" | cut -f1) MB"
(cd "$W/cws" && find tree -type f -print0 | xargs -0 "$QXRUN" -s -p "$C" -u bench -c cws add >/dev/null)
central submit -d seed >/dev/null

# The sandbox, its remote depot and an empty mirror //mirrors/main of the
# central stream, written by hand as the integrate command will.
BP=$(port)
(cd "$W/ws" && "$W/bin/qxsandbox" init -q -p "$BP" -R "$W/ws" -u bench -c bench-ws -P "$C" -l "$W/list.xml")
wait_port "$BP"
B="localhost:$BP"
local_() { (cd "$W/ws" && "$QXRUN" -s -p "$B" -u bench -c bench-ws "$@"); }
local_ remote -p "$C" >/dev/null
# The local server reaches the central one as the remote depot user under
# a name of its own (the broker's central user is no service user).
local_ configure set sandqxd#serviceUser=remote >/dev/null
local_ configure set QXNAME=sandqxd >/dev/null
printf 'Depot: mirrors\nType: stream\nMap: mirrors/...\n' > "$W/mirrors.form"
local_ -i "$W/mirrors.form" depot -i >/dev/null
printf 'Stream: //mirrors/main\nOwner: qxsandbox\nName: main\nParent: none\nType: mainline\nOptions: allsubmit locked toparent fromparent\nDescription:\n\tmirror\nPaths:\n\tshare ...\n' > "$W/mirror.form"
local_ -i "$W/mirror.form" stream -i >/dev/null
local_ protect -o > "$W/protect.form"
grep -v 'list user bench \* -//' "$W/protect.form" > "$W/open.form"
local_ -i "$W/open.form" protect -i >/dev/null
printf 'Branch: mirrors_main\nOwner: qxsandbox\nDescription:\n\tmirror map\n\t\n\t[qxsandbox]\n\tCentralStream://depot/main\n\tRemoteDepot:remote\nView:\n\t//remote/depot/main/... //mirrors/main/...\n' > "$W/branch.form"
local_ -i "$W/branch.form" branch -i >/dev/null
local_ -i "$W/protect.form" protect -i >/dev/null

timed_pull() {
  t0=$(now); local_ pull //mirrors/main > "$W/pull.out" 2>&1 || true; t1=$(now)
  elapsed "$t0" "$t1"
}
full=$(timed_pull)
copied=$(local_ files //mirrors/main/... | wc -l)
[ "$copied" -eq 10000 ] || { echo "pull: $copied files in the mirror" >&2; tail -5 "$W/pull.out" >&2; exit 1; }

# The plain sync of the same files into an empty workspace.
mkdir -p "$W/plain"
printf 'Client: plain\nOwner: bench\nRoot: %s\nStream: //depot/main\n' "$W/plain" > "$W/plain.form"
central -i "$W/plain.form" client -i >/dev/null
t0=$(now); (cd "$W/plain" && "$QXRUN" -s -p "$C" -u bench -c plain sync -q); t1=$(now)
sync=$(elapsed "$t0" "$t1")
diff -r "$W/cws/tree" "$W/plain/tree" >/dev/null || { echo "sync: plain differs from the tree" >&2; exit 1; }

noop=$(timed_pull)
grep -q "already integrated" "$W/pull.out" || { echo "no-op pull: $(cat "$W/pull.out")" >&2; exit 1; }

# A central change of 100 files.
(cd "$W/cws" && find tree -type f | sort | head -100 > "$W/hundred")
(cd "$W/cws" && xargs "$QXRUN" -s -p "$C" -u bench -c cws edit < "$W/hundred" >/dev/null)
(cd "$W/cws" && while read -r f; do echo "changed" >> "$f"; done < "$W/hundred")
central submit -d hundred >/dev/null
hundred=$(timed_pull)
grep -c " - import from \| - integrate from \| - copy from " "$W/pull.out" > "$W/count" || true
echo "full pull of the tree: $full s"
echo "plain sync from the central server: $sync s"
echo "ratio full pull / sync: $(ratio "$full" "$sync") (goal: 3 or less)"
echo "no-op pull: $noop s, $(ratio "$noop" "$sync") of the sync"
echo "pull after 100 central files changed: $hundred s ($(cat "$W/count") files reported)"
