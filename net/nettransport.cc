/*
 * Supplies the transport parts that do not depend on the kind of stream: one exchange step over
 * the virtual Send and Receive, and a handshake check over the virtual Peek.
 */
#include "net/nettransport.h"

#include "support/debug.h"
#include "support/error.h"

namespace {
// A TLS handshake record of protocol version 3.1 starts so.
const unsigned char kTlsHandshake[3] = {22, 3, 1};
}  // namespace

int NetTransport::SendOrReceive(NetIoPtrs& io, Error* se, Error* re) {
  // Sending goes first; receiving gets its turn once nothing is left to send or se holds an error.
  if (io.sendPtr != io.sendEnd && !se->Test()) {
    Send(io.sendPtr, static_cast<int>(io.sendEnd - io.sendPtr), se);
    if (se->Test()) return 0;
    io.sendPtr = io.sendEnd;
    return 1;
  }
  if (io.recvPtr != io.recvEnd && !re->Test()) {
    int n = Receive(io.recvPtr, static_cast<int>(io.recvEnd - io.recvPtr), re);
    if (n <= 0) return 0;
    io.recvPtr += n;
    return 1;
  }
  return 0;
}

// Without an override, CheckForHandshake gets -1 from here and answers 0.
int NetTransport::Peek(int, char*, int) { return -1; }

int NetTransport::CheckForHandshake(int fd) {
  unsigned char buf[3];
  int n = Peek(fd, reinterpret_cast<char*>(buf), 3);
  if (n < 3) {
    if (qxdebug.Level(DT_SSL) >= 1) qxdebug.printf("Peek return %d bytes.\n", n);
    return 0;
  }
  if (buf[0] == kTlsHandshake[0] && buf[1] == kTlsHandshake[1] &&
      buf[2] == kTlsHandshake[2])
    return 1;
  if (qxdebug.Level(DT_SSL) >= 1) qxdebug.printf("Peek signature not SSL.\n");
  return 2;
}
