#include "desktop/services/tcp-transport/tcp_helper.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <fstream>

namespace tcp {

qx::ECode Helper::ParseHeader(const char* header, int& length) {
  int value = 0;
  for (std::size_t i = 0; i + 1 < kHeaderSize; ++i) {
    if (header[i] < '0' || header[i] > '9') return qx::invalidProtocol;
    value = value * 10 + (header[i] - '0');
  }
  if (header[kHeaderSize - 1] != ' ' || value < 1) return qx::invalidProtocol;
  length = value;
  return qx::ok;
}

void Helper::FrameReply(qx::ECode code, std::string& reply) {
  if (reply.size() > kMaxBody) code = qx::serializationFailed;
  char header[16];
  if (code == qx::ok) {
    std::snprintf(header, sizeof header, "%05d ", static_cast<int>(reply.size()));
    reply.insert(0, header);
  } else {
    std::snprintf(header, sizeof header, "*%04d ", static_cast<int>(code));
    reply = header;
  }
}

namespace {

enum class Lookup { found, absent, unavailable };

// One exact query of the kernel's socket diagnostics: no walk over every
// socket of the machine.
Lookup AskDiagnostics(std::uint32_t address, std::uint16_t port, std::uint32_t peerAddress,
                      std::uint16_t peerPort, uid_t& uid) {
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return Lookup::unavailable;
  timeval limit = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query = {};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.request.sdiag_family = AF_INET;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = ~0u;
  query.request.id.idiag_sport = htons(port);
  query.request.id.idiag_dport = htons(peerPort);
  query.request.id.idiag_src[0] = htonl(address);
  query.request.id.idiag_dst[0] = htonl(peerAddress);
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel = {};
  kernel.nl_family = AF_NETLINK;
  Lookup result = Lookup::unavailable;
  if (sendto(fd, &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof query)) {
    alignas(nlmsghdr) char answer[8192];
    ssize_t got = recv(fd, answer, sizeof answer, 0);
    if (got > 0) {
      auto* h = reinterpret_cast<nlmsghdr*>(answer);
      int left = static_cast<int>(got);
      if (NLMSG_OK(h, left) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        // The kernel answers the socket a packet between the two ends would
        // reach, which may be a listener on the port: only the connected
        // socket itself counts.
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        const inet_diag_sockid& id = found->id;
        const inet_diag_sockid& asked = query.request.id;
        result = Lookup::absent;
        if (id.idiag_sport == asked.idiag_sport && id.idiag_dport == asked.idiag_dport &&
            id.idiag_src[0] == asked.idiag_src[0] && id.idiag_dst[0] == asked.idiag_dst[0]) {
          uid = static_cast<uid_t>(found->idiag_uid);
          result = Lookup::found;
        }
      } else if (NLMSG_OK(h, left) && h->nlmsg_type == NLMSG_ERROR &&
                 h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
                 static_cast<nlmsgerr*>(NLMSG_DATA(h))->error == -ENOENT) {
        result = Lookup::absent;
      }
    }
  }
  close(fd);
  return result;
}

}  // namespace

bool Helper::SocketUid(std::uint32_t address, std::uint16_t port, std::uint32_t peerAddress,
                       std::uint16_t peerPort, uid_t& uid) {
  switch (AskDiagnostics(address, port, peerAddress, peerPort, uid)) {
    case Lookup::found:
      return true;
    case Lookup::absent:
      return false;
    case Lookup::unavailable:
      break;
  }
  return SocketUidFromTable(address, port, peerAddress, peerPort, uid);
}

bool Helper::SocketUidFromTable(std::uint32_t address, std::uint16_t port,
                                std::uint32_t peerAddress, std::uint16_t peerPort, uid_t& uid) {
  // Lines: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when
  // retrnsmt uid ...", addresses as the hex of the address in network byte
  // order read as a native word, then ":" and the port in hex.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    unsigned slot, local, localPort, remote, remotePort, state;
    unsigned long queues, timer, retransmits, owner;
    if (std::sscanf(line.c_str(), " %u: %8X:%4X %8X:%4X %2X %lX:%*X %lX:%*X %lX %lu", &slot,
                    &local, &localPort, &remote, &remotePort, &state, &queues, &timer,
                    &retransmits, &owner) != 10)
      continue;
    if (local == htonl(address) && localPort == port && remote == htonl(peerAddress) &&
        remotePort == peerPort) {
      uid = static_cast<uid_t>(owner);
      return true;
    }
  }
  return false;
}

}  // namespace tcp
