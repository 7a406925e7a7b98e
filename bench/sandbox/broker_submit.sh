#!/bin/sh
# Times a submit through the broker into a mirror: 1,000 new files of three
# types (text, binary, text+x) made in a development child of the mirror
# //streams/main, copied up into the mirror and submitted there, which
# copies them to the central server; beside a direct submit of the same
# files to the central server in a workspace of its own. Prints seconds,
# the ratio and the commands the broker sent the central server.
set -eu
cd "$(dirname "$0")/../.."
SRC=$(pwd)
BUILD=${BUILD:-build/bench}
W=$(mktemp -d /tmp/qxsubmitbench.XXXXXX)
BENCH_TARGETS="qxd qxrun qxsandbox"
. bench/server/rh/peers.sh
QXSANDBOX=$SRC/$BUILD/programs/qxsandbox
N=${N:-1000}

mkdir -p "$W/bin" "$W/home" "$W/ws" "$W/cws" "$W/direct" "$W/central"
cp "$QXSANDBOX" "$W/bin/qxsandbox"
cp "$QXD" "$W/bin/qxsandbox-qxd"
export HOME="$W/home" XDG_CONFIG_HOME="$W/home/.config" QXTICKETS="$W/home/.tickets"
stop_sandbox() {
  [ -n "${AUDIT:-}" ] && cp "$W/ws/.qxsandbox/qxsandbox.audit.log" "$AUDIT" 2>/dev/null
  "$W/bin/qxsandbox" stop -r "$W/ws/.qxsandbox" >/dev/null 2>&1 || true
  # The local server may still be writing its root as it stops.
  cleanup 2>/dev/null || { wait_refused "$BP"; rm -rf "$W"; }
}
wait_refused() {
  python3 - "$1" <<'PY'
import socket, sys, time
end = time.time() + 20
while time.time() < end:
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.5).close()
        time.sleep(0.05)
    except OSError:
        sys.exit(0)
PY
}
trap stop_sandbox EXIT INT TERM

CP=$(port)
BP=$(port)
"$QXD" -r "$W/central" -p "127.0.0.1:$CP" -L "$W/central.log" >/dev/null 2>&1 &
PIDS="$PIDS $!"
wait_port "$CP"
C="127.0.0.1:$CP"
central() { (cd "$W/cws" && "$QXRUN" -s -p "$C" -u bench -c cws "$@"); }
direct() { (cd "$W/direct" && "$QXRUN" -s -p "$C" -u bench -c direct "$@"); }
printf 'User: bench\nEmail: bench@central.example\nFullName: bench\n' > "$W/user.form"
central -i "$W/user.form" user -f -i >/dev/null
central depot -d depot >/dev/null
printf 'Depot: depot\nType: stream\nMap: depot/...\n' > "$W/depot.form"
central -i "$W/depot.form" depot -i >/dev/null
for s in main other; do
  printf 'Stream: //depot/%s\nOwner: bench\nName: %s\nParent: none\nType: mainline\nPaths:\n\tshare ...\n' $s $s > "$W/stream.form"
  central -i "$W/stream.form" stream -i >/dev/null
done
printf 'Client: cws\nOwner: bench\nRoot: %s\nStream: //depot/main\n' "$W/cws" > "$W/cws.form"
central -i "$W/cws.form" client -i >/dev/null
printf 'Client: direct\nOwner: bench\nRoot: %s\nStream: //depot/other\n' "$W/direct" > "$W/direct.form"
direct -i "$W/direct.form" client -i >/dev/null
echo seed > "$W/cws/seed.txt"
central add seed.txt >/dev/null
central submit -d seed >/dev/null

# N files under dir/new: a third text, a third binary, a third executable text.
make_files() {
  python3 - "$1" "$N" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, "new", "d%02d" % (i % 20))
    os.makedirs(d, exist_ok=True)
    kind = i % 3
    name = os.path.join(d, "f%04d.%s" % (i, ("txt", "bin", "sh")[kind]))
    with open(name, "wb") as f:
        if kind == 1:
            f.write(bytes((i * 7 + j) % 256 for j in range(2048)))
        else:
            f.write(("line %d of file %d\n" % (0, i)).encode() * 40)
PY
}
add_files() {  # folder, port, client
  (cd "$W/$1" && find new -name '*.txt' | xargs "$QXRUN" -s -p "$2" -u bench -c "$3" add -t text >/dev/null)
  (cd "$W/$1" && find new -name '*.bin' | xargs "$QXRUN" -s -p "$2" -u bench -c "$3" add -t binary >/dev/null)
  (cd "$W/$1" && find new -name '*.sh' | xargs "$QXRUN" -s -p "$2" -u bench -c "$3" add -t text+x >/dev/null)
}

(cd "$W/ws" && "$W/bin/qxsandbox" init -q -p "$BP" -R "$W/ws" -u bench -c bench-ws -P "$C" -l "$W/list.xml")
wait_port "$BP"
B="localhost:$BP"
local_() { (cd "$W/ws" && "$QXRUN" -s -p "$B" -u bench -c bench-ws "$@"); }
local_ remote -p "$C" >/dev/null
local_ integ //remote/depot/main/... //streams/main/... >/dev/null
local_ populate //streams/main/... //streams/dev/... >/dev/null
make_files "$W/ws"
add_files ws "$B" bench-ws
local_ submit -d "new files" >/dev/null
t0=$(now); local_ copy //streams/dev/... //streams/main/... >/dev/null; t1=$(now)
copy=$(elapsed "$t0" "$t1")
AUDITLOG="$W/ws/.qxsandbox/qxsandbox.audit.log"
before=$(grep -c '^cent ' "$AUDITLOG" || true)
grep '^cent ' "$AUDITLOG" > "$W/cent.before" || true
t0=$(now); local_ submit -d "Through the mirror" > "$W/submit.out" 2>&1 || { cat "$W/submit.out" >&2; exit 1; }; t1=$(now)
mirror=$(elapsed "$t0" "$t1")
grep '^cent ' "$AUDITLOG" | tail -n +$((before + 1)) | sed 's/^cent [^ ]* //' > "$W/cent.sent"
got=$(central files //depot/main/new/... | wc -l)
[ "$got" -eq "$N" ] || { echo "central holds $got of $N files" >&2; exit 1; }

make_files "$W/direct"
add_files direct "$C" direct
t0=$(now); direct submit -d "Direct" >/dev/null; t1=$(now)
plain=$(elapsed "$t0" "$t1")

echo "copy up of $N files into the mirror: $copy s"
echo "submit through the mirror (copy to the central server, local submit, sweep): $mirror s"
echo "direct submit to the central server: $plain s"
echo "ratio mirror submit / direct submit: $(ratio "$mirror" "$plain") (goal: 3 or less)"
echo "commands the broker sent the central server during the submit: $(wc -l < "$W/cent.sent")"
sed 's/ -ztag//' "$W/cent.sent" | awk '{print $2}' | sort | uniq -c | sort -rn
