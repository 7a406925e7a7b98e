// Test helpers of the companion services: a tcp::Server on a free
// loopback port run on a thread of its own, and a plain blocking socket
// client whose reads give up after a few seconds, so a missing reply fails
// a test instead of hanging it.

#ifndef QX_TESTS_DESKTOP_SERVICES_TESTUTIL_SERVICES_H
#define QX_TESTS_DESKTOP_SERVICES_TESTUTIL_SERVICES_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include "desktop/services/tcp-transport/tcp_server.h"
#include "tests/support/freeport.h"

namespace servicestest {

// Reads give up after 10 s.
class Client {
 public:
  explicit Client(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { close(fd); }

  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void sendFrame(const std::string& body) {
    char header[8];
    snprintf(header, sizeof header, "%05d ", static_cast<int>(body.size()));
    send(header + body);
  }
  // n bytes, or fewer when the peer closed or the time ran out.
  std::string read(size_t n) {
    std::string got;
    char chunk[65536];
    while (got.size() < n) {
      ssize_t r = recv(fd, chunk, std::min(sizeof chunk, n - got.size()), 0);
      if (r <= 0) break;
      got.append(chunk, static_cast<size_t>(r));
    }
    return got;
  }
  // A whole reply frame: the failure frame, or header and body.
  std::string readFrame() {
    std::string header = read(6);
    if (header.size() < 6 || header[0] == '*') return header;
    return header + read(static_cast<size_t>(std::stoi(header.substr(0, 5))));
  }
  // True when the peer closed without sending anything more (a reset when
  // it dropped bytes unread).
  bool closedSilently() {
    char c;
    ssize_t r = recv(fd, &c, 1, 0);
    return r == 0 || (r < 0 && errno == ECONNRESET);
  }
  void shutdownWrite() { shutdown(fd, SHUT_WR); }

  int fd;
  bool connected = false;
};

// A transport serving on a free port until stop or destruction.
struct TestServer {
  ~TestServer() { stop(); }
  // False when no port could be had.
  bool start(size_t threads) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      server = std::make_shared<tcp::Server>();
      port = FreeLocalPort();
      if (server->init(static_cast<uint16_t>(port), threads) == qx::ok) {
        running = std::async(std::launch::async, [s = server] { s->run(); });
        return true;
      }
      qx::clearError();
    }
    server.reset();
    return false;
  }
  // False when run did not end in time.
  bool stop() {
    if (!server) return true;
    server->stop();
    bool ended = !running.valid() ||
                 running.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (ended) server.reset();
    return ended;
  }

  tcp::ServerPtr server;
  std::future<void> running;
  int port = 0;
};

}  // namespace servicestest

#endif
