// A stand-in for a host that drops connection attempts unanswered, as a
// firewall that drops them does: a loopback listener that never accepts,
// its queue already full, so that the system drops every further attempt.
// The descriptors it holds are the caller's to close.

#ifndef QX_TESTS_NET_NETSTANDIN_H
#define QX_TESTS_NET_NETSTANDIN_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// Its port, or -1 when this system answers such an attempt anyway.
inline int DroppingListener(std::vector<int>& held) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  held.push_back(fd);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0 || listen(fd, 0) != 0)
    return -1;
  // The one connection the queue holds, then one the system must drop.
  for (int i = 0; i < 2; ++i) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    held.push_back(c);
    int r = connect(c, reinterpret_cast<sockaddr*>(&at), sizeof at);
    pollfd p = {c, POLLOUT, 0};
    bool answered = r == 0 || poll(&p, 1, i ? 300 : 5000) > 0;
    if (answered != (i == 0)) return -1;
  }
  return ntohs(at.sin_port);
}

#endif
