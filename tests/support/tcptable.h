// Test helper: the TCP sockets of this machine as /proc/net/tcp and tcp6
// list them, for a test that waits on a connection's state (its peer's end
// closed) or finds the process that holds a socket.

#ifndef QX_TESTS_SUPPORT_TCPTABLE_H
#define QX_TESTS_SUPPORT_TCPTABLE_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct TcpSocket {
  int localPort = 0;
  int remotePort = 0;
  unsigned state = 0;  // kTcpListen, kTcpCloseWait, ...
  // As a descriptor's link names it: "socket:[inode]".
  std::string name;
};

// The states, as the tables write them.
constexpr unsigned kTcpCloseWait = 0x08;  // the peer's end closed
constexpr unsigned kTcpListen = 0x0A;

inline std::vector<TcpSocket> TcpSockets() {
  std::vector<TcpSocket> found;
  const auto port = [](const std::string& address) {
    const size_t colon = address.rfind(':');
    return colon == std::string::npos ? 0 : static_cast<int>(std::strtol(address.c_str() + colon + 1, nullptr, 16));
  };
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      words >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (inode.empty()) continue;
      TcpSocket s;
      s.localPort = port(local);
      s.remotePort = port(remote);
      s.state = static_cast<unsigned>(std::strtoul(state.c_str(), nullptr, 16));
      s.name = "socket:[" + inode + "]";
      found.push_back(s);
    }
  }
  return found;
}

#endif
