#!/bin/sh
# Two sandboxes on one central //depot/main, each with its mirror
# //streams/main and dev child, write their own text into the same N files,
# copy up and submit at the same moment, ROUNDS times; whoever is refused
# merges down keeping the central text. Prints the rounds, the acknowledged
# edits (the files of every submit that ended in success), the edits found
# on central (those files whose central text is the acknowledged one) and
# how many refused submits told the user to merge down. An acknowledged
# edit that is not found on central is a lost update.
set -eu
cd "$(dirname "$0")/../.."
SRC=$(pwd)
BUILD=${BUILD:-build/bench}
W=$(mktemp -d /tmp/qxracebench.XXXXXX)
BENCH_TARGETS="qxd qxrun qxsandbox"
. bench/server/rh/peers.sh
N=${N:-1200}
ROUNDS=${ROUNDS:-20}

mkdir -p "$W/bin" "$W/home" "$W/a" "$W/b" "$W/cws" "$W/central"
cp "$SRC/$BUILD/programs/qxsandbox" "$W/bin/qxsandbox"
cp "$QXD" "$W/bin/qxsandbox-qxd"
export HOME="$W/home" XDG_CONFIG_HOME="$W/home/.config" QXTICKETS="$W/home/.tickets"
stop_all() {
  for s in a b; do "$W/bin/qxsandbox" stop -r "$W/$s/.qxsandbox" >/dev/null 2>&1 || true; done
  for p in $PIDS; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  # A server may still be writing its log as it goes.
  rm -rf "$W" 2>/dev/null || { sleep 1; rm -rf "$W"; }
}
trap stop_all EXIT INT TERM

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

# The N files, one line each.
write_files() {  # folder, text
  python3 - "$1" "$N" "$2" <<'PY'
import os, sys
root, n, text = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for i in range(n):
    d = os.path.join(root, "f", "d%02d" % (i % 30))
    os.makedirs(d, exist_ok=True)
    name = os.path.join(d, "f%04d.txt" % i)
    if os.path.exists(name):
        os.chmod(name, 0o644)
    with open(name, "w") as f:
        f.write(text + "\n")
PY
}
write_files "$W/cws" base
(cd "$W/cws" && find f -name '*.txt' | xargs "$QXRUN" -s -p "$C" -u bench -c cws add >/dev/null)
central submit -d base >/dev/null

sb() {  # sandbox, command...
  s=$1
  shift
  (cd "$W/$s" && "$QXRUN" -s -p "localhost:$(cat "$W/$s.port")" -u bench -c "bench-$s" "$@")
}
for s in a b; do
  BP=$(port)
  echo "$BP" > "$W/$s.port"
  (cd "$W/$s" && "$W/bin/qxsandbox" init -q -p "$BP" -R "$W/$s" -u bench -c "bench-$s" -P "$C" -l "$W/list-$s.xml")
  wait_port "$BP"
  sb "$s" remote -p "$C" >/dev/null
  sb "$s" integ //remote/depot/main/... //streams/main/... >/dev/null
  sb "$s" populate //streams/main/... //streams/dev/... >/dev/null
done

acked=0
found=0
told=0
refused=0
t0=$(now)
r=0
while [ "$r" -lt "$ROUNDS" ]; do
  for s in a b; do
    sb "$s" edit //streams/dev/f/... >/dev/null
    write_files "$W/$s" "$s round $r"
    sb "$s" submit -d "dev $r" >/dev/null
    sb "$s" copyup >/dev/null
  done
  sb a submit -d "race a $r" > "$W/a.out" 2>&1 &
  pa=$!
  sb b submit -d "race b $r" > "$W/b.out" 2>&1 &
  pb=$!
  sa=0
  wait "$pa" || sa=$?
  sb_=0
  wait "$pb" || sb_=$?
  central print -q //depot/main/f/... > "$W/central.txt"
  for s in a b; do
    if [ "$s" = a ]; then st=$sa; else st=$sb_; fi
    if [ "$st" -eq 0 ]; then
      acked=$((acked + N))
      found=$((found + $(grep -cx "$s round $r" "$W/central.txt" || true)))
    else
      refused=$((refused + 1))
      if grep -q "must merge from parent stream" "$W/$s.out"; then
        told=$((told + 1))
      elif [ -z "${other:-}" ]; then
        other=$(cat "$W/$s.out")
      fi
    fi
  done
  for s in a b; do
    if [ "$s" = a ]; then st=$sa; else st=$sb_; fi
    [ "$st" -eq 0 ] && continue
    sb "$s" merge //streams/main/... //streams/dev/... >/dev/null 2>&1 || true
    sb "$s" resolve -at >/dev/null 2>&1 || true
    sb "$s" submit -d "merged down $r" >/dev/null 2>&1 || true
  done
  r=$((r + 1))
done
t1=$(now)

echo "rounds: $ROUNDS of two submits of $N files each ($(elapsed "$t0" "$t1") s)"
echo "acknowledged edits: $acked"
echo "edits found on central: $found"
echo "refused submits: $refused, told to merge down: $told"
[ -z "${other:-}" ] || printf 'first refusal without the merge message:\n%s\n' "$other"
[ "$acked" -eq "$found" ] || { echo "lost updates: $((acked - found))" >&2; exit 1; }
