// The frame format of the companion port, and who is on the other end of a
// loopback connection. Stateless; safe from any thread.
//
// Request frame: the body length as five decimal digits (1 to 99999), a
// space, the body. Reply: the same with the reply body (0 to 99999 bytes),
// or on failure exactly "*" and the code in four digits and a space.

#ifndef QX_DESKTOP_SERVICES_TCP_TRANSPORT_TCP_HELPER_H
#define QX_DESKTOP_SERVICES_TCP_TRANSPORT_TCP_HELPER_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "desktop/core/error/qxerror.h"

namespace tcp {

// Bytes of a frame header, and the bound on a body that its five digits
// give.
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kMaxBody = 99999;

class Helper {
 public:
  // header: kHeaderSize bytes. ok with length set, or invalidProtocol (no
  // current error) for anything but five digits and a space, or a length
  // of 0.
  static qx::ECode ParseHeader(const char* header, int& length);

  // reply becomes the frame of an ok answer carrying it, or of a failure
  // with code. A body too long for the header becomes serializationFailed.
  static void FrameReply(qx::ECode code, std::string& reply);

  // The owner of the TCP socket at address:port that is connected to
  // peerAddress:peerPort (IPv4, addresses in host order), asked of the
  // kernel's socket diagnostics, or read from its table of sockets where
  // those cannot be asked. False when there is no such socket.
  static bool SocketUid(std::uint32_t address, std::uint16_t port, std::uint32_t peerAddress,
                        std::uint16_t peerPort, uid_t& uid);
  // The same from the table alone; slower, it grows with every socket.
  static bool SocketUidFromTable(std::uint32_t address, std::uint16_t port,
                                 std::uint32_t peerAddress, std::uint16_t peerPort, uid_t& uid);
};

}  // namespace tcp

#endif
