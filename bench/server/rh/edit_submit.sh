#!/bin/sh
# Times the small-edit round a developer repeats: edit 1% of the benchmark
# tree (100 of 10,000 files), submit them, over loopback; ROUNDS rounds
# (default 3), first alone, then each with 1 GB of another program's unwritten data on
# the same file system, which a submit must not wait for. QXD names another
# qxd binary to compare. Prints the median and range of
# each and the ratio loaded / alone.
set -eu
cd "$(dirname "$0")/../../.."
SRC=$(pwd)
BUILD=${BUILD:-build/bench}
W=$(mktemp -d /tmp/qxeditbench.XXXXXX)
BENCH_TARGETS="qxd qxrun sync_seed"
OTHER=${QXD:-}
. bench/server/rh/peers.sh
[ -n "$OTHER" ] && QXD=$OTHER
ROUNDS=${ROUNDS:-3}

python3 bench/make-tree.py "$W/tree" >/dev/null
mkdir -p "$W/root" "$W/ws"
(cd "$W/root" && "$SEED" "$W/tree" "$W/ws" >/dev/null)
QP=$(port)
"$QXD" -r "$W/root" -p "127.0.0.1:$QP" -L "$W/qxd.log" >/dev/null 2>&1 &
PIDS="$PIDS $!"
wait_port "$QP"
qx() { (cd "$W/ws" && "$QXRUN" -p "127.0.0.1:$QP" -u bench -c ws "$@"); }
qx sync -q
(cd "$W/ws" && find . -type f | sort | awk 'NR % 100 == 1' >"$W/edits")
sync

round() {
  (cd "$W/ws" && xargs "$QXRUN" -p "127.0.0.1:$QP" -u bench -c ws edit <"$W/edits" >/dev/null)
  (cd "$W/ws" && while read -r f; do echo "edit $1" >>"$f"; done <"$W/edits")
  t0=$(now)
  qx submit -d "edit $1" >"$W/submit.out"
  t1=$(now)
  grep -q "submitted." "$W/submit.out" || { tail -5 "$W/submit.out" >&2; exit 1; }
  elapsed "$t0" "$t1"
}

# Every round alone first: a deleted gigabyte keeps the disk busy a while.
n=0
alone=""
for r in $(seq "$ROUNDS"); do
  n=$((n + 1)); sync; alone="$alone $(round "$n")"
done
loaded=""
for r in $(seq "$ROUNDS"); do
  # Another program's large write, left to the kernel's write-back.
  dd if=/dev/urandom of="$W/other$r" bs=1M count=1024 status=none
  n=$((n + 1)); loaded="$loaded $(round "$n")"
done
python3 - $alone / $loaded <<'PY'
import statistics, sys
a = sys.argv[1:]
i = a.index("/")
alone, loaded = [float(x) for x in a[:i]], [float(x) for x in a[i + 1:]]
ma, ml = statistics.median(alone), statistics.median(loaded)
print("submit of 100 edited files, median (range) of %d rounds:" % len(alone))
print("  alone                    %6.3f s (%.3f-%.3f)" % (ma, min(alone), max(alone)))
print("  beside 1 GB unwritten    %6.3f s (%.3f-%.3f)  %.2fx" % (ml, min(loaded), max(loaded), ml / ma))
PY
