// Test helper: a program that listens on a port of 127.0.0.1 and never
// accepts, whose queue is full, so that the system answers no further
// connect there and drops each attempt unanswered.

#ifndef QX_TESTS_SUPPORT_FULLQUEUE_H
#define QX_TESTS_SUPPORT_FULLQUEUE_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// A socket listening on a free port of 127.0.0.1 with the backlog, and in
// port its "127.0.0.1:N" and in addr its address; -1 when none could be made.
inline int ListenOnLoopback(int backlog, std::string* port, sockaddr_in* addr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  socklen_t size = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  *addr = a;
  return fd;
}

class FullQueueListener {
 public:
  FullQueueListener() {
    sockaddr_in a{};
    std::string bound;
    fd = ListenOnLoopback(0, &bound, &a);
    if (fd < 0) return;
    // Filled by connects that wait in its queue, until the system says
    // the queue holds more than its bound (a listener's tcpi_unacked is
    // its queue, tcpi_sacked the bound).
    for (int tries = 0; tries < 64 && !Full(); ++tries) {
      const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (c < 0) return;
      fillers.push_back(c);
      connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      for (int looks = 0; looks < 200 && !Full() && !Queued(c); ++looks)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Full()) port = bound;
  }
  ~FullQueueListener() {
    for (int c : fillers) close(c);
    if (fd >= 0) close(fd);
  }
  // Lets the attempts still waiting be refused, so that the test ends.
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  std::string port;  // empty: the queue could not be filled

 private:
  int fd = -1;
  std::vector<int> fillers;

  bool Full() const {
    tcp_info info{};
    socklen_t len = sizeof info;
    return fd >= 0 && getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_unacked > info.tcpi_sacked;
  }
  // The filler's connect was taken into the queue.
  static bool Queued(int c) {
    tcp_info info{};
    socklen_t len = sizeof info;
    return getsockopt(c, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_ESTABLISHED;
  }
};

#endif
