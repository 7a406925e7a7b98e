// Bulk transfer of the same bytes over loopback TLS and over plain TCP in
// one run. QX_BENCH_BYTES sets the size (1 GiB by default); the counters
// are each side's throughput in MiB/s and the "ratio" of ssl time over tcp
// time.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/netendpoint.h"
#include "net/netsslcredentials.h"
#include "net/netsslendpoint.h"
#include "support/error.h"

namespace {

long long Bytes() {
  const char* s = std::getenv("QX_BENCH_BYTES");
  return s ? std::atoll(s) : 1ll << 30;
}

const int kChunk = 64 << 10;

// Seconds to move the bytes from a child to this process over prefix.
double Transfer(const char* prefix) {
  Error e;
  std::string listen = std::string(prefix) + "127.0.0.1:0";
  NetEndPoint* srv = NetEndPoint::Create(listen.c_str(), &e);
  srv->Listen(&e);
  if (e.Test()) return 0;
  const char* colon = std::strrchr(srv->GetListenAddress(2)->Text(), ':');
  std::string port = std::string(prefix) + "127.0.0.1" + colon;
  long long total = Bytes();
  pid_t pid = fork();
  if (pid == 0) {
    Error ce;
    NetEndPoint* ep = NetEndPoint::Create(port.c_str(), &ce);
    NetTransport* t = ep->Connect(&ce);
    if (!t) _exit(1);
    t->DoHandshake(&ce);
    std::vector<char> chunk(kChunk, 'x');
    for (long long sent = 0; sent < total && !ce.Test(); sent += kChunk)
      t->Send(chunk.data(), kChunk, &ce);
    char c;
    // Wait for the receiver to finish before closing.
    t->Receive(&c, 1, &ce);
    delete t;
    delete ep;
    _exit(0);
  }
  NetTransport* t = srv->Accept(&e);
  auto start = std::chrono::steady_clock::now();
  t->DoHandshake(&e);
  std::vector<char> in(kChunk);
  long long got = 0;
  int n;
  while (got < total && (n = t->Receive(in.data(), kChunk, &e)) > 0) got += n;
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t->Send("x", 1, &e);
  delete t;
  waitpid(pid, nullptr, 0);
  delete srv;
  return got == total ? secs : 0;
}

void BM_SslAgainstTcp(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  char dir[] = "/tmp/qx-sslbench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  setenv("QXSSLDIR", dir, 1);
  NetSslEndPoint::Install();
  Error e;
  NetSslCredentials creds;
  creds.GenerateCredentials(&e);
  double tcp = 0, ssl = 0;
  for (auto _ : state) {
    tcp += Transfer("");
    ssl += Transfer("ssl:");
  }
  unlink((std::string(dir) + "/privatekey.txt").c_str());
  unlink((std::string(dir) + "/certificate.txt").c_str());
  rmdir(dir);
  if (e.Test() || tcp <= 0 || ssl <= 0) {
    state.SkipWithError("transfer failed");
    return;
  }
  double mib = static_cast<double>(Bytes()) * state.iterations() / (1 << 20);
  state.counters["tcp_MiB_s"] = mib / tcp;
  state.counters["ssl_MiB_s"] = mib / ssl;
  state.counters["ratio"] = ssl / tcp;
}
BENCHMARK(BM_SslAgainstTcp)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
