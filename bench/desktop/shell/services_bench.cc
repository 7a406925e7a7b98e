// The companion port end to end: HelpRequest round trips through the
// transport, the message server, the GUI-thread delegator and the
// workspace services server while the GUI thread runs its event loop;
// first one connection after another, then 20 clients at once. Reports
// p50 and p99 round trips, and the thread count and resident memory
// before and after, which are to stay flat.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/shell/shellworkspaceservices.h"
#include "services/messaging/packet.pb.h"
#include "services/protocol/interfaces/help.pb.h"
#include "tests/desktop/services/testutil_services.h"

namespace {

// The services' port, started once.
int ServicesPort() {
  static int port = [] {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int p = FreeLocalPort();
      if (Shell::services::Server::initilize(static_cast<unsigned>(p)) == qx::ok) return p;
      qx::clearError();
    }
    return 0;
  }();
  return port;
}

long StatusField(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

std::string HelpFrame() {
  services::messaging::Request envelope;
  envelope.set_name(services::protocol::interfaces::HelpRequest::descriptor()->full_name());
  envelope.set_value(services::protocol::interfaces::HelpRequest().SerializeAsString());
  return envelope.SerializeAsString();
}

// Microseconds of one connection's request and whole reply; -1 on failure.
double RoundTrip(int port, const std::string& body) {
  const auto start = std::chrono::steady_clock::now();
  servicestest::Client client(port);
  if (!client.connected) return -1;
  client.sendFrame(body);
  const std::string reply = client.readFrame();
  if (reply.size() < 7) return -1;
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Runs the clients while this (the GUI) thread serves; their round trips.
std::vector<double> Serve(int clients, int perClient, int port) {
  const std::string body = HelpFrame();
  std::vector<std::vector<double>> times(static_cast<size_t>(clients));
  std::atomic<int> running{clients};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < perClient; ++i) times[static_cast<size_t>(c)].push_back(RoundTrip(port, body));
      --running;
    });
  }
  while (running > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& v : times) all.insert(all.end(), v.begin(), v.end());
  return all;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void Report(benchmark::State& state, const std::vector<double>& times, long threads0, long rss0) {
  const long failed = std::count(times.begin(), times.end(), -1.0);
  state.counters["p50_us"] = Percentile(times, 0.50);
  state.counters["p99_us"] = Percentile(times, 0.99);
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["threads_before"] = static_cast<double>(threads0);
  state.counters["threads_after"] = static_cast<double>(StatusField("Threads"));
  state.counters["rss_kb_before"] = static_cast<double>(rss0);
  state.counters["rss_kb_after"] = static_cast<double>(StatusField("VmRSS"));
}

// Warms up with warmup round trips a client, then times perClient each.
void CompanionHelp(benchmark::State& state, int clients, int warmup, int perClient) {
  EnsureBenchApp();
  const int port = ServicesPort();
  if (!port) {
    state.SkipWithError("no port for the services");
    return;
  }
  Serve(clients, warmup, port);
  const long threads0 = StatusField("Threads");
  const long rss0 = StatusField("VmRSS");
  std::vector<double> times;
  for (auto _ : state) times = Serve(clients, perClient, port);
  Report(state, times, threads0, rss0);
}

void BM_CompanionHelpOneAtATime(benchmark::State& state) { CompanionHelp(state, 1, 50, 1000); }
BENCHMARK(BM_CompanionHelpOneAtATime)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompanionHelpTwentyClients(benchmark::State& state) { CompanionHelp(state, 20, 5, 50); }
BENCHMARK(BM_CompanionHelpTwentyClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
