#!/bin/sh
# One submit of a seeded change, for farm-bench to time beside another
# build's: copies the seeded root, starts QXD on it over loopback, submits
# change 1 from the workspace with QXRUN, stops the server and removes the
# copy. The submit's own seconds are appended to TIMES when it is set.
#   submit_one.sh QXD QXRUN SEEDED_ROOT WORKSPACE
set -eu
QXD=$1 QXRUN=$2 SEEDED=$3 WS=$4
W=$(mktemp -d /tmp/qxsubmitone.XXXXXX)
trap 'kill "$P" 2>/dev/null; wait "$P" 2>/dev/null; rm -rf "$W"' EXIT
cp -a "$SEEDED" "$W/root"
QP=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$QXD" -r "$W/root" -p "127.0.0.1:$QP" -L "$W/qxd.log" >/dev/null 2>&1 &
P=$!
n=0
until "$QXRUN" -p "127.0.0.1:$QP" -u bench -c ws info >/dev/null 2>&1; do
  n=$((n + 1)); [ "$n" -lt 400 ] || exit 1; sleep 0.05
done
t0=$(date +%s.%N)
(cd "$WS" && "$QXRUN" -p "127.0.0.1:$QP" -u bench -c ws submit -c 1 >"$W/submit.out")
t1=$(date +%s.%N)
tail -1 "$W/submit.out" | grep -q "Change 1 submitted." || { tail -5 "$W/submit.out" >&2; exit 1; }
[ -z "${TIMES:-}" ] || echo "$t1 $t0" | awk '{printf "%.3f\n", $1 - $2}' >>"$TIMES"
