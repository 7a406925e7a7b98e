// Bulk transfer of the same bytes over loopback TLS and over plain TCP in
// one run, in turns. QX_BENCH_BYTES sets the size of one transfer (256 MiB
// by default) and QX_BENCH_ROUNDS the turns of each (5). On a busy machine
// the best turn is the one least disturbed: the counters are each side's
// best throughput in MiB/s, the "ratio" of the best ssl time over the best
// tcp time, and "cpu_ratio", the processor time of both ends over ssl
// against that over tcp, all turns together (with each one's processor
// seconds a GiB).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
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
  return s ? std::atoll(s) : 256ll << 20;
}

int Rounds() {
  const char* s = std::getenv("QX_BENCH_ROUNDS");
  return s && std::atoi(s) > 0 ? std::atoi(s) : 5;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double CpuSeconds(const rusage& u) { return Seconds(u.ru_utime) + Seconds(u.ru_stime); }

struct Turn {
  double secs;  // 0 when the transfer failed
  double cpu;   // both ends
};

const int kChunk = 64 << 10;

// Moves the bytes from a child to this process over prefix.
Turn Transfer(const char* prefix) {
  Error e;
  std::string listen = std::string(prefix) + "127.0.0.1:0";
  NetEndPoint* srv = NetEndPoint::Create(listen.c_str(), &e);
  srv->Listen(&e);
  if (e.Test()) return {0, 0};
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
  rusage before, after, child;
  getrusage(RUSAGE_SELF, &before);
  NetTransport* t = srv->Accept(&e);
  auto start = std::chrono::steady_clock::now();
  t->DoHandshake(&e);
  std::vector<char> in(kChunk);
  long long got = 0;
  int n;
  while (got < total && (n = t->Receive(in.data(), kChunk, &e)) > 0) got += n;
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  t->Send("x", 1, &e);
  delete t;
  int status = 0;
  wait4(pid, &status, 0, &child);
  delete srv;
  double cpu = CpuSeconds(after) - CpuSeconds(before) + CpuSeconds(child);
  return {got == total ? secs : 0, cpu};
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
  double tcp = 0, ssl = 0, tcpCpu = 0, sslCpu = 0;
  bool failed = false;
  for (auto _ : state) {
    for (int r = 0; r < Rounds(); ++r) {
      Turn a = Transfer(""), b = Transfer("ssl:");
      failed |= a.secs <= 0 || b.secs <= 0;
      if (!tcp || a.secs < tcp) tcp = a.secs;
      if (!ssl || b.secs < ssl) ssl = b.secs;
      tcpCpu += a.cpu;
      sslCpu += b.cpu;
    }
  }
  unlink((std::string(dir) + "/privatekey.txt").c_str());
  unlink((std::string(dir) + "/certificate.txt").c_str());
  rmdir(dir);
  if (e.Test() || failed) {
    state.SkipWithError("transfer failed");
    return;
  }
  double mib = static_cast<double>(Bytes()) / (1 << 20);
  state.counters["tcp_MiB_s"] = mib / tcp;
  state.counters["ssl_MiB_s"] = mib / ssl;
  state.counters["ratio"] = ssl / tcp;
  state.counters["cpu_ratio"] = sslCpu / tcpCpu;
  // Processor seconds of both ends for each GiB moved.
  double gib = mib * Rounds() / 1024;
  state.counters["tcp_cpu_s_GiB"] = tcpCpu / gib;
  state.counters["ssl_cpu_s_GiB"] = sslCpu / gib;
}
BENCHMARK(BM_SslAgainstTcp)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
