#include "desktop/services/tcp-transport/tcp_helper.h"

#include <arpa/inet.h>

#include <cinttypes>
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

bool Helper::SocketUid(std::uint32_t address, std::uint16_t port, std::uint32_t peerAddress,
                       std::uint16_t peerPort, uid_t& uid) {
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
