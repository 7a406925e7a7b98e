// The companion transport against a plain loopback echo server written with
// blocking socket calls, in the same run, over the same client: 10,000
// round trips of a 100-byte frame on one connection, and 1,000 connections
// of one frame each. Counters: p50 and p99 of one round trip (µs) for both
// and their ratios, and the thread count and resident memory (KB) of the
// process before and after, which must stay flat.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/services/tcp-transport/tcp_server.h"

namespace {

const int kRoundTrips = 10000;
const int kConnections = 1000;
const size_t kBody = 100;

long StatusField(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  return -1;
}

sockaddr_in Loopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool ReadAll(int fd, char* into, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = recv(fd, into + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a = Loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One framed exchange; the reply is read whole.
bool RoundTrip(int fd, const std::string& frame) {
  char header[6];
  if (!WriteAll(fd, frame) || !ReadAll(fd, header, 6) || header[0] == '*') return false;
  std::string body(static_cast<size_t>(std::stoi(std::string(header, 5))), '\0');
  return ReadAll(fd, &body[0], body.size());
}

// Frames back whatever body arrives, one connection at a time.
class PlainEcho {
 public:
  PlainEcho() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Loopback(0);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 128);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread = std::thread([this] { serve(); });
  }
  ~PlainEcho() {
    stopping = true;
    shutdown(listener, SHUT_RDWR);
    thread.join();
    close(listener);
  }
  int port = 0;

 private:
  void serve() {
    while (!stopping) {
      int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char header[6];
      while (ReadAll(fd, header, 6)) {
        std::string body(static_cast<size_t>(std::stoi(std::string(header, 5))), '\0');
        if (!ReadAll(fd, &body[0], body.size()) || !WriteAll(fd, std::string(header, 6) + body))
          break;
      }
      close(fd);
    }
  }
  int listener = -1;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

// Answers the first frame and every later one with the body it carries.
struct Echo : ITransportListener, ITransportChannelListener,
              std::enable_shared_from_this<Echo> {
  qx::ECode received(const ITransportChannelPtr& channel, const std::string& request,
                     std::string& reply) override {
    channel->subscribeListener(shared_from_this());
    reply = request;
    return qx::ok;
  }
  qx::ECode received(const std::string& request, std::string& reply) override {
    reply = request;
    return qx::ok;
  }
};

struct Transport {
  Transport() {
    server->init(0, 1);
    server->subscribe(std::static_pointer_cast<ITransportListener>(echo));
    thread = std::thread([this] { server->run(); });
    port = server->port();
  }
  ~Transport() {
    server->stop();
    thread.join();
  }
  std::shared_ptr<Echo> echo = std::make_shared<Echo>();
  tcp::ServerPtr server = std::make_shared<tcp::Server>();
  std::thread thread;
  int port = 0;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

std::string Frame() {
  char header[8];
  std::snprintf(header, sizeof header, "%05zu ", kBody);
  return header + std::string(kBody, 'x');
}

// One exchange with each server first, so their threads and buffers exist
// before the counts taken to compare with.
void WarmUp(int port, int otherPort, const std::string& frame) {
  for (int p : {port, otherPort}) {
    int fd = Connect(p);
    if (fd >= 0) RoundTrip(fd, frame);
    close(fd);
  }
}

// Round trips in µs of the transport (ours) and the echo server (theirs),
// with the process's thread count and memory from before the run.
void Report(benchmark::State& state, const std::vector<double>& ours,
            const std::vector<double>& theirs, long threadsBefore, long rssBefore) {
  state.counters["p50_us"] = Percentile(ours, 0.5);
  state.counters["p99_us"] = Percentile(ours, 0.99);
  state.counters["echo_p50_us"] = Percentile(theirs, 0.5);
  state.counters["echo_p99_us"] = Percentile(theirs, 0.99);
  state.counters["p50_ratio"] = Percentile(ours, 0.5) / Percentile(theirs, 0.5);
  state.counters["p99_ratio"] = Percentile(ours, 0.99) / Percentile(theirs, 0.99);
  state.counters["threads_before"] = threadsBefore;
  state.counters["threads_after"] = StatusField("Threads");
  state.counters["rss_kb_before"] = rssBefore;
  state.counters["rss_kb_after"] = StatusField("VmRSS");
}

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point from) {
  return std::chrono::duration<double, std::micro>(Clock::now() - from).count();
}

// connection_each 0: kRoundTrips round trips on one connection to each
// server; 1: kConnections connections of one round trip each (connect and
// close timed too). The two servers take turns, so both see the same load.
void RoundTrips(benchmark::State& state) {
  const bool connectionEach = state.range(0) == 1;
  Transport transport;
  PlainEcho plain;
  const std::string frame = Frame();
  WarmUp(transport.port, plain.port, frame);
  long threadsBefore = StatusField("Threads"), rssBefore = StatusField("VmRSS");
  struct Side {
    int port;
    int fd;
    std::vector<double> times;
  };
  Side sides[] = {{transport.port, -1, {}}, {plain.port, -1, {}}};
  for (auto _ : state) {
    if (!connectionEach)
      for (Side& side : sides) side.fd = Connect(side.port);
    for (int i = 0; i < (connectionEach ? kConnections : kRoundTrips); ++i) {
      for (Side& side : sides) {
        auto t = Clock::now();
        if (connectionEach) side.fd = Connect(side.port);
        if (side.fd < 0 || !RoundTrip(side.fd, frame)) state.SkipWithError("round trip failed");
        if (connectionEach) {
          close(side.fd);
          side.fd = -1;
        }
        side.times.push_back(Micros(t));
      }
    }
    for (Side& side : sides) {
      if (side.fd >= 0) close(side.fd);
      side.fd = -1;
    }
  }
  Report(state, sides[0].times, sides[1].times, threadsBefore, rssBefore);
}
BENCHMARK(RoundTrips)
    ->ArgName("connection_each")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
