// Test helper: the TCP sockets of this machine in a state, for a test that
// waits on a connection's state (its peer's end closed) or finds the
// process that holds a socket.

#ifndef QX_TESTS_SUPPORT_TCPTABLE_H
#define QX_TESTS_SUPPORT_TCPTABLE_H

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The sockets in one of the states (a mask of 1 << state) from the
// kernel's socket dump, which returns those alone: a machine's table is
// large (every connection closed lately waits there a while), and read as
// /proc/net/tcp pages, a socket opened or closed elsewhere between two
// pages shifts the rest, so that a line is skipped. False when the dump is
// not to be had.
inline bool TcpSocketsDumped(int family, unsigned states, std::vector<TcpSocket>* found) {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return false;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask = {};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = static_cast<unsigned char>(family);
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = states;
  sockaddr_nl kernel = {};
  kernel.nl_family = AF_NETLINK;
  bool done = sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
              static_cast<ssize_t>(sizeof ask);
  bool whole = false;
  alignas(nlmsghdr) char buf[65536];
  while (done && !whole) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    for (size_t at = 0; at + sizeof(nlmsghdr) <= static_cast<size_t>(n);) {
      const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(buf + at);
      if (h->nlmsg_len < sizeof(nlmsghdr) || at + h->nlmsg_len > static_cast<size_t>(n)) {
        done = false;
        break;
      }
      if (h->nlmsg_type == NLMSG_DONE) whole = true;
      if (h->nlmsg_type == NLMSG_ERROR) done = false;
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) break;
      if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const inet_diag_msg* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        TcpSocket s;
        s.localPort = ntohs(m->id.idiag_sport);
        s.remotePort = ntohs(m->id.idiag_dport);
        s.state = m->idiag_state;
        s.name = "socket:[" + std::to_string(m->idiag_inode) + "]";
        found->push_back(s);
      }
      at += NLMSG_ALIGN(h->nlmsg_len);
    }
  }
  close(fd);
  return done && whole;
}

// The TCP sockets of this machine in one of the states (a mask of
// 1 << state), from the kernel's dump, or else from /proc/net/tcp and tcp6.
inline std::vector<TcpSocket> TcpSockets(unsigned states) {
  std::vector<TcpSocket> found;
  if (TcpSocketsDumped(AF_INET, states, &found) && TcpSocketsDumped(AF_INET6, states, &found)) return found;
  found.clear();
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
      if (s.state < 32 && (states & (1u << s.state))) found.push_back(s);
    }
  }
  return found;
}

#endif
