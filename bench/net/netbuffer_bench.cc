// Bulk transfer over loopback TCP: through NetBuffer against a plain socket
// copy of the same bytes. QX_BENCH_BYTES sets the size (1 GiB for the full
// run); the "ratio" counter is NetBuffer time over plain time.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/netbuffer.h"
#include "net/netendpoint.h"
#include "support/error.h"

namespace {

long long Bytes() {
  const char* s = std::getenv("QX_BENCH_BYTES");
  return s ? std::atoll(s) : 64ll << 20;
}

const int kChunk = 1000;  // small writes, the case buffering is for

// Seconds to move the bytes from a child to this process.
double Transfer(bool buffered) {
  Error e;
  NetEndPoint* srv = NetEndPoint::Create("127.0.0.1:0", &e);
  srv->Listen(&e);
  const char* colon = std::strrchr(srv->GetListenAddress(2)->Text(), ':');
  std::string port = std::string("127.0.0.1") + colon;
  long long total = Bytes();
  pid_t pid = fork();
  if (pid == 0) {
    Error ce;
    NetEndPoint* ep = NetEndPoint::Create(port.c_str(), &ce);
    NetTransport* t = ep->Connect(&ce);
    if (!t) _exit(1);
    std::vector<char> chunk(kChunk, 'x');
    if (buffered) {
      NetBuffer nb(t);
      Error re;
      for (long long sent = 0; sent < total && !ce.Test(); sent += kChunk)
        nb.Send(chunk.data(), kChunk, &re, &ce);
      nb.Flush(&re, &ce);
    } else {
      for (long long sent = 0; sent < total && !ce.Test(); sent += kChunk)
        t->Send(chunk.data(), kChunk, &ce);
      delete t;
    }
    delete ep;
    _exit(0);
  }
  auto start = std::chrono::steady_clock::now();
  NetTransport* t = srv->Accept(&e);
  std::vector<char> in(kChunk);
  long long got = 0;
  if (buffered) {
    NetBuffer nb(t);
    Error se;
    while (got < total && nb.Receive(in.data(), kChunk, &e, &se) == kChunk) got += kChunk;
  } else {
    int n;
    while (got < total && (n = t->Receive(in.data(), kChunk, &e)) > 0) got += n;
    delete t;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  waitpid(pid, nullptr, 0);
  delete srv;
  return secs;
}

void BM_BulkTransferRatio(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  double plain = 0, buffered = 0;
  for (auto _ : state) {
    plain += Transfer(false);
    buffered += Transfer(true);
  }
  state.counters["ratio"] = buffered / plain;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Bytes() * 2);
}
BENCHMARK(BM_BulkTransferRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
