// A port of this machine that another program holds while the object
// lives, in one of the ways a program holds a port: listening on it, as
// the local end of a connection of its own (bound first, without address
// reuse, as many clients bind), or as such an end its connection has just
// left (TIME-WAIT, which the kernel keeps for a minute). Plain sockets of
// this process; the port is one FreeLocalPort gave.

#ifndef QX_TESTS_DESKTOP_SANDBOXCONFIG_TESTUTIL_HELDPORT_H
#define QX_TESTS_DESKTOP_SANDBOXCONFIG_TESTUTIL_HELDPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/freeport.h"

class HeldPort {
 public:
  enum Kind { Listening, Connected, TimeWait };
  static const char* Name(Kind kind) {
    return kind == Listening ? "listening" : kind == Connected ? "a connection's end" : "a connection just ended";
  }

  explicit HeldPort(Kind kind, int wanted = 0) {
    // Another test may take a free port first: another is tried.
    for (int tries = 0; tries < 20 && !port; ++tries) {
      const int number = wanted ? wanted : FreeLocalPort();
      if (Hold(kind, number)) port = number;
      if (wanted) break;
    }
  }
  ~HeldPort() { Release(); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  // 0 when it could not be held.
  int port = 0;

 private:
  static sockaddr_in Loopback(int number) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(number));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  bool Hold(Kind kind, int number) {
    Release();
    own = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = Loopback(number);
    if (own < 0 || bind(own, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return false;
    if (kind == Listening) return listen(own, 4) == 0;
    peerListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = Loopback(0);
    socklen_t len = sizeof any;
    if (peerListener < 0 || bind(peerListener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        listen(peerListener, 4) != 0 || getsockname(peerListener, reinterpret_cast<sockaddr*>(&any), &len) != 0 ||
        connect(own, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
      return false;
    peer = accept(peerListener, nullptr, nullptr);
    if (peer < 0) return false;
    if (kind == Connected) return true;
    // Closed here first: this end waits out its TIME-WAIT once the peer
    // has closed too.
    close(own);
    own = -1;
    char byte;
    if (read(peer, &byte, 1) != 0) return false;
    close(peer);
    peer = -1;
    return true;
  }
  void Release() {
    for (int* fd : {&own, &peer, &peerListener})
      if (*fd >= 0) {
        close(*fd);
        *fd = -1;
      }
  }

  int own = -1;
  int peer = -1;
  int peerListener = -1;
};

#endif
