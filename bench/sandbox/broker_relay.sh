#!/bin/sh
# Times what the broker's relay costs: a sync of the benchmark tree
# (bench/make-tree.py, seed 7: 10,000 files, about 87 MB) from a sandbox
# through the broker port beside the same sync straight from the
# sandbox's own qxd port, in the same run and alternating; then 200 "info"
# commands, each on a new connection, both ways. Prints seconds, the
# ratio broker / direct and the cost of one broker connection.
set -eu
cd "$(dirname "$0")/../.."
SRC=$(pwd)
BUILD=${BUILD:-build/bench}
W=$(mktemp -d /tmp/qxbrokerbench.XXXXXX)
BENCH_TARGETS="qxd qxrun qxsandbox"
. bench/server/rh/peers.sh
QXSANDBOX=$SRC/$BUILD/programs/qxsandbox

# The broker finds its local server beside itself.
mkdir -p "$W/bin" "$W/home" "$W/ws"
cp "$QXSANDBOX" "$W/bin/qxsandbox"
cp "$QXD" "$W/bin/qxsandbox-qxd"
export HOME="$W/home" XDG_CONFIG_HOME="$W/home/.config" QXTICKETS="$W/home/.tickets"
stop_sandbox() { "$W/bin/qxsandbox" stop -r "$W/ws/.qxsandbox" >/dev/null 2>&1 || true; cleanup; }
trap stop_sandbox EXIT INT TERM

BP=$(port)
(cd "$W/ws" && "$W/bin/qxsandbox" init -q -p "$BP" -R "$W/ws" -u bench -c bench-ws -l "$W/list.xml")
wait_port "$BP"
LP=$("$W/bin/qxsandbox" list -l "$W/list.xml" | awk '{print $3}')
LP=${LP#localhost:}
# The user's ticket, filed by init under the broker's address, serves the
# local port too.
sed -n "s/^localhost:$BP=/localhost:$LP=/p" "$QXTICKETS" >> "$QXTICKETS"

python3 bench/make-tree.py "$W/ws/tree"
echo "tree: $(find "$W/ws/tree" -type f | wc -l) files, $(du -sm "$W/ws/tree" | cut -f1) MB"
B="localhost:$BP"
L="localhost:$LP"
# add takes file names, not wildcards.
(cd "$W/ws" && find tree -type f -print0 | xargs -0 "$QXRUN" -s -p "$B" -u bench -c bench-ws add >/dev/null &&
  "$QXRUN" -s -p "$B" -u bench -c bench-ws submit -d seed >/dev/null)

# A fresh workspace on the local stream per sync.
workspace() {
  mkdir -p "$W/$1"
  printf 'Client: %s\nOwner: bench\nRoot: %s\nStream: //streams/local\nView:\n\t//streams/local/... //%s/...\n' \
    "$1" "$W/$1" "$1" > "$W/$1.form"
  (cd "$W/$1" && "$QXRUN" -s -p "$L" -u bench -c "$1" -i "$W/$1.form" client -i >/dev/null)
}
sync_from() {
  workspace "$2"
  t0=$(now); (cd "$W/$2" && "$QXRUN" -s -p "$1" -u bench -c "$2" sync -q); t1=$(now)
  diff -r "$W/ws/tree" "$W/$2/tree" >/dev/null || { echo "sync: $2 differs from the tree" >&2; exit 1; }
  rm -rf "$W/$2"
  elapsed "$t0" "$t1"
}
viab=""; direct=""
for round in 1 2 3; do
  if [ $((round % 2)) -eq 1 ]; then
    viab="$viab $(sync_from "$B" "b$round")"; direct="$direct $(sync_from "$L" "d$round")"
  else
    direct="$direct $(sync_from "$L" "d$round")"; viab="$viab $(sync_from "$B" "b$round")"
  fi
done
median() { python3 -c "import statistics,sys; print('%.3f' % statistics.median(map(float, sys.argv[1:])))" "$@"; }
sb=$(median $viab); sd=$(median $direct)
echo "sync through the broker: $sb s (rounds:$viab)"
echo "sync from the local qxd: $sd s (rounds:$direct)"
echo "ratio broker / direct: $(ratio "$sb" "$sd") (goal: 1.25 or less)"

infos() {
  t0=$(now)
  i=0
  while [ $i -lt 200 ]; do
    (cd "$W/ws" && "$QXRUN" -s -p "$1" -u bench -c bench-ws info >/dev/null)
    i=$((i + 1))
  done
  t1=$(now)
  elapsed "$t0" "$t1"
}
ib=$(infos "$B"); id=$(infos "$L")
echo "200 info, new connection each, through the broker: $ib s"
echo "200 info, new connection each, from the local qxd: $id s"
echo "one broker connection costs: $(python3 -c "print('%.2f ms' % (($ib - $id) * 1000 / 200))")"
