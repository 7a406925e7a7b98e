#!/bin/sh
# Times a submit of the benchmark tree (bench/make-tree.py, seed 7: 10,000
# text files, about 87 MB) opened for add in one change, over loopback,
# beside cp -r of the same tree, an svn import to a local svnserve and a
# git add + commit, all in one run. Reports the longest a table lock was
# held during the submit, from qxd's tracking. Installs the peers when
# missing. Prints seconds and ratios to cp -r.
set -eu
cd "$(dirname "$0")/../../.."
SRC=$(pwd)
BUILD=${BUILD:-build/bench}
W=$(mktemp -d /tmp/qxsubmitbench.XXXXXX)
BENCH_TARGETS="qxd qxrun sync_seed"
. bench/server/rh/peers.sh

python3 bench/make-tree.py "$W/tree"
echo "tree: $(find "$W/tree" -type f | wc -l) files, $(du -sm "$W/tree" | cut -f1) MB"
mkdir -p "$W/root"
cp -r "$W/tree" "$W/ws"
(cd "$W/root" && "$SEED" -o "$W/tree" "$W/ws" >/dev/null)

QP=$(port)
"$QXD" -r "$W/root" -p "127.0.0.1:$QP" -L "$W/qxd.log" -v track=1 >/dev/null 2>&1 &
PIDS="$PIDS $!"
wait_port "$QP"
t0=$(now)
(cd "$W/ws" && "$QXRUN" -p "127.0.0.1:$QP" -u bench -c ws submit -c 1 >"$W/submit.out")
t1=$(now)
qx=$(elapsed "$t0" "$t1")
tail -1 "$W/submit.out" | grep -q "Change 1 submitted." || { tail -5 "$W/submit.out" >&2; exit 1; }
held=$(python3 bench/server/rh/longest_hold.py "$W/qxd.log")

t0=$(now); cp -r "$W/tree" "$W/cp"; t1=$(now)
cp=$(elapsed "$t0" "$t1")

svnadmin create "$W/svnrepo"
printf '[general]\nanon-access = write\n' >"$W/svnrepo/conf/svnserve.conf"
SP=$(port)
svnserve -d --foreground -r "$W/svnrepo" --listen-host 127.0.0.1 --listen-port "$SP" &
PIDS="$PIDS $!"
wait_port "$SP"
t0=$(now); svn import -q -m import "$W/tree" "svn://127.0.0.1:$SP/trunk"; t1=$(now)
svn=$(elapsed "$t0" "$t1")

cp -r "$W/tree" "$W/gitws"
t0=$(now)
(cd "$W/gitws" && git init -q && git add -A && git -c user.name=b -c user.email=b@localhost commit -qm import)
t1=$(now)
git=$(elapsed "$t0" "$t1")

echo "submit of 10,000 new files in one change over loopback:"
printf '  cp -r               %6.2f s  1.00x\n' "$cp"
printf '  qx submit           %6.2f s  %sx\n' "$qx" "$(ratio "$qx" "$cp")"
printf '  svn import          %6.2f s  %sx\n' "$svn" "$(ratio "$svn" "$cp")"
printf '  git add + commit    %6.2f s  %sx\n' "$git" "$(ratio "$git" "$cp")"
printf '  longest table-lock hold during the qx submit: %s\n' "$held"
