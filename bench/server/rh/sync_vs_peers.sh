#!/bin/sh
# Times a sync of the benchmark tree (bench/make-tree.py, seed 7: 10,000
# text files, about 87 MB) into an empty workspace over loopback, beside
# cp -r of the same tree, a checkout from a local svnserve and a clone from
# a local git daemon, all in one run; then the same sync through a relay
# that adds 50 ms of latency each way (latency_relay.py). Reports the
# longest a table lock was held during the sync, from qxd's tracking.
# Installs the peers when missing. Prints seconds and ratios to cp -r.
set -eu
cd "$(dirname "$0")/../../.."
SRC=$(pwd)
BUILD=${BUILD:-build/bench}
W=$(mktemp -d /tmp/qxsyncbench.XXXXXX)
BENCH_TARGETS="qxd qxrun sync_seed"
. bench/server/rh/peers.sh

python3 bench/make-tree.py "$W/tree"
echo "tree: $(find "$W/tree" -type f | wc -l) files, $(du -sm "$W/tree" | cut -f1) MB"
mkdir -p "$W/root" "$W/ws"
(cd "$W/root" && "$SEED" "$W/tree" "$W/ws" >/dev/null)

QP=$(port)
# Tracking on: each command's lock times go to the log.
"$QXD" -r "$W/root" -p "127.0.0.1:$QP" -L "$W/qxd.log" -v track=1 >/dev/null 2>&1 &
PIDS="$PIDS $!"
wait_port "$QP"
t0=$(now); (cd "$W/ws" && "$QXRUN" -p "127.0.0.1:$QP" -u bench -c ws sync -q); t1=$(now)
qx=$(elapsed "$t0" "$t1")
diff -r "$W/tree" "$W/ws" >/dev/null || { echo "sync: workspace differs from the tree" >&2; exit 1; }
echo "qx sync: $qx s"
held=$(python3 bench/server/rh/longest_hold.py "$W/qxd.log")

t0=$(now); cp -r "$W/tree" "$W/cp"; t1=$(now)
cp=$(elapsed "$t0" "$t1")

svnadmin create "$W/svnrepo"
svn import -q -m import "$W/tree" "file://$W/svnrepo/trunk"
SP=$(port)
svnserve -d --foreground -r "$W/svnrepo" --listen-host 127.0.0.1 --listen-port "$SP" &
PIDS="$PIDS $!"
wait_port "$SP"
t0=$(now); svn checkout -q "svn://127.0.0.1:$SP/trunk" "$W/svnws"; t1=$(now)
svn=$(elapsed "$t0" "$t1")

git init -q "$W/gitsrc"
cp -r "$W/tree/." "$W/gitsrc/"
(cd "$W/gitsrc" && git add -A && git -c user.name=b -c user.email=b@localhost commit -qm import)
git clone -q --bare "$W/gitsrc" "$W/gitrepo.git"
# Packed, as a served repository is: loose objects would be packed again by each clone.
git -C "$W/gitrepo.git" repack -adq
GP=$(port)
git daemon --reuseaddr --informative-errors --export-all --base-path="$W" --listen=127.0.0.1 \
  --port="$GP" "$W" 2>"$W/gitd.log" &
PIDS="$PIDS $!"
wait_port "$GP"
t0=$(now)
git clone -q "git://127.0.0.1:$GP/gitrepo.git" "$W/gitws" || { cat "$W/gitd.log" >&2; exit 1; }
t1=$(now)
git=$(elapsed "$t0" "$t1")

echo "sync of 10,000 files into an empty workspace over loopback:"
printf '  cp -r         %6.2f s  1.00x\n' "$cp"
printf '  qx sync       %6.2f s  %sx\n' "$qx" "$(ratio "$qx" "$cp")"
printf '  svn checkout  %6.2f s  %sx\n' "$svn" "$(ratio "$svn" "$cp")"
printf '  git clone     %6.2f s  %sx\n' "$git" "$(ratio "$git" "$cp")"

printf '  longest table-lock hold during the qx sync: %s\n' "$held"

# 50 ms of latency each way: the client talks to qxd through the relay.
# The have list is emptied without touching files (flush to #none), so the
# second sync is a real one into an empty workspace again.
(cd "$W/ws" && "$QXRUN" -p "127.0.0.1:$QP" -u bench -c ws flush -q "//...#none")
rm -rf "$W/ws"; mkdir -p "$W/ws"
RP=$(port)
python3 bench/server/rh/latency_relay.py "$RP" "$QP" 50 &
PIDS="$PIDS $!"
wait_port "$RP"
t0=$(now); (cd "$W/ws" && "$QXRUN" -p "127.0.0.1:$RP" -u bench -c ws sync -q); t1=$(now)
lat=$(elapsed "$t0" "$t1")
diff -r "$W/tree" "$W/ws" >/dev/null || { echo "sync: workspace differs from the tree" >&2; exit 1; }
printf '  qx sync with 50 ms added each way  %6.2f s  (%sx the loopback sync)\n' "$lat" \
  "$(ratio "$lat" "$qx")"
