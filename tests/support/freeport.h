// Test helper: a TCP port on 127.0.0.1 that nothing listens on at the time
// of the call, held from other tests' picks, whether one accepts, and the
// wait until one can be bound again. Another process may take it before the caller binds it, so
// callers that start a server retry with another port when it fails.

#ifndef QX_TESTS_SUPPORT_FREEPORT_H
#define QX_TESTS_SUPPORT_FREEPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace freeport_detail {

// The kernel's range for the local ends of outgoing connections.
inline void EphemeralRange(int* low, int* high) {
  *low = 32768;
  *high = 60999;
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int l = 0, h = 0;
  if (in >> l >> h && l > 0 && h >= l) {
    *low = l;
    *high = h;
  }
}

inline bool CanBind(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// A port handed out is held for the tests of other processes by a name in
// the abstract socket space: a test that stops its server and starts it
// again on the same port would otherwise find another test's server there.
// The name goes with the process (or the socket); nothing stays on disk.
// Only the latest holds are kept, as a test uses its ports while it runs.
inline bool Hold(int port) {
  static std::mutex lock;
  static std::deque<int> held;
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return true;  // no way to hold it; the bind check still stands
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  char name[64];
  const int n = std::snprintf(name, sizeof name, "qx-tests-port-%d", port);
  std::memcpy(a.sun_path + 1, name, static_cast<size_t>(n));
  const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
  if (bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0) {
    close(s);
    return false;
  }
  std::lock_guard<std::mutex> guard(lock);
  held.push_back(s);
  while (held.size() > 64) {
    close(held.front());
    held.pop_front();
  }
  return true;
}

// Ports of the candidate bands that web engines refuse to load from (the
// desktop's applet tests load pages from a test server's port).
inline bool RefusedByWebEngines(int port) {
  static const int kRefused[] = {1719, 1720, 1723, 2049, 3659, 4045, 5060, 5061, 6000, 6566,
                                 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
  for (int r : kRefused)
    if (r == port) return true;
  return false;
}

}  // namespace freeport_detail

// Taken outside the ephemeral range: a server a test stops and starts again
// on its port would otherwise find it held by some outgoing connection's
// local end (thousands run beside it), and fail to bind. The port after it
// is kept in the same band, as a sandbox gives it to its local server.
inline int FreeLocalPort() {
  int low = 0, high = 0;
  freeport_detail::EphemeralRange(&low, &high);
  int first = 10000, last = low - 2;
  if (last - first < 2000) {
    first = high + 1;
    last = 65000;
  }
  if (last - first < 2000) {
    first = 1024;
    last = 65000;
  }
  static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<int> in(first, last);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = in(pick);
    if (freeport_detail::RefusedByWebEngines(port) || freeport_detail::RefusedByWebEngines(port + 1)) continue;
    if (!freeport_detail::CanBind(port) || !freeport_detail::CanBind(port + 1)) continue;
    if (freeport_detail::Hold(port) && freeport_detail::Hold(port + 1)) return port;
  }
  for (;;) {
    const int port = in(pick);
    if (!freeport_detail::RefusedByWebEngines(port)) return port;
  }
}

// Waits, within ms, until a server can bind the port on 127.0.0.1 as one
// binds it (SO_REUSEADDR): a port a server stopped on stays bound a while
// by other sockets there, the local end of an outgoing connection where the
// port lies in the ephemeral range, or one that closed first (TIME-WAIT, a
// minute). held, when set, is called once, the first time it cannot be
// bound. Whether it can be.
inline bool WaitLocalPortBindable(int port, int ms, const std::function<void()>& held = nullptr) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (bool told = false;; told = true) {
    if (freeport_detail::CanBind(port)) return true;
    if (!told && held) held();
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A port on 127.0.0.1 where nothing listens for as long as it lives: bound
// without listening (and without SO_REUSEADDR, so no other socket binds it),
// a connection there is refused.
class ClosedLocalPort {
 public:
  ClosedLocalPort() : s(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      number = ntohs(a.sin_port);
  }
  ~ClosedLocalPort() {
    if (s >= 0) close(s);
  }
  ClosedLocalPort(const ClosedLocalPort&) = delete;
  ClosedLocalPort& operator=(const ClosedLocalPort&) = delete;
  // 0 when no port could be held.
  int Number() const { return number; }

 private:
  int s;
  int number = 0;
};

// A connection to the port on 127.0.0.1, or -1 when nothing accepts it.
inline int ConnectLocalPort(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  close(s);
  return -1;
}

// Whether something accepts connections at the port on 127.0.0.1.
inline bool LocalPortAccepts(int port) {
  const int s = ConnectLocalPort(port);
  if (s >= 0) close(s);
  return s >= 0;
}

#endif
