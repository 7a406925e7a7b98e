# Shared by the benchmarks that run qxd beside its peers (sourced, with
# W, the scratch folder, set): the clean-up of the scratch folder and of
# the servers started (their ids in PIDS), the peers installed when missing,
# the release build of the targets named in BENCH_TARGETS, and the timing
# and port helpers.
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
cmake --build "$BUILD" -j3 --target $BENCH_TARGETS >/dev/null
QXD=$SRC/$BUILD/programs/qxd
QXRUN=$SRC/$BUILD/programs/qxrun
SEED=$SRC/$BUILD/bench/server/rh/sync_seed

now() { date +%s.%N; }
elapsed() { python3 -c "print('%.3f' % ($2 - $1))"; }
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# Waits, bounded, until something listens on the port ($2: a command
# prefix to run the probe in, such as the namespace's).
wait_port() {
  ${2:-} python3 - "$1" <<'PY' || { echo "nothing listens on $1" >&2; exit 1; }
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
