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
PIDS=""
cleanup() {
  for p in $PIDS; do kill "$p" 2>/dev/null || true; done
  rm -rf "$W"
}
trap cleanup EXIT INT TERM

need=""
command -v svnserve >/dev/null || need="$need subversion"
command -v git >/dev/null || need="$need git"
if [ -n "$need" ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $need >/dev/null
fi

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=ON -DQX_BENCH=ON >/dev/null
cmake --build "$BUILD" -j3 --target qxd qxrun sync_seed >/dev/null
QXD=$SRC/$BUILD/programs/qxd
QXRUN=$SRC/$BUILD/tests/e2e/qxrun
SEED=$SRC/$BUILD/bench/server/rh/sync_seed

python3 bench/make-tree.py "$W/tree"
echo "tree: $(find "$W/tree" -type f | wc -l) files, $(du -sm "$W/tree" | cut -f1) MB"
mkdir -p "$W/root"
cp -r "$W/tree" "$W/ws"
(cd "$W/root" && "$SEED" -o "$W/tree" "$W/ws" >/dev/null)

now() { date +%s.%N; }
elapsed() { python3 -c "print('%.3f' % ($2 - $1))"; }
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  python3 - "$1" <<'PY' || { echo "nothing listens on $1" >&2; exit 1; }
import socket, sys, time
end = time.time() + 20
while time.time() < end:
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.5).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
PY
}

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
