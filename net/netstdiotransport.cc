/*
 * Carries a byte stream over a pair of descriptors, reading from in and writing to out. Send loops
 * until the whole buffer is written or a write fails, while Receive hands back what a single read
 * yields, polling in slices first when a break callback is set. Liveness and address queries go to
 * static helpers of NetTcpTransport and look at in alone. Close sets both descriptors to -1, so
 * the destructor can run it again.
 */
#include "net/netstdiotransport.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/nettcptransport.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgrpc.h"

namespace {

bool Traced(int level) { return qxdebug.Level(DT_NET) >= level; }

const char kWhat[] = "socket stdio";

// A socket write that cannot raise SIGPIPE; other descriptors fall back to
// write (a serving process ignores SIGPIPE).
ssize_t WriteSome(int fd, const char* p, size_t n) {
  // MSG_NOSIGNAL turns the signal into a plain EPIPE error; ENOTSOCK gives away a pipe or file.
  ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
  if (w < 0 && errno == ENOTSOCK) w = write(fd, p, n);
  return w;
}

}  // namespace

NetStdioTransport::NetStdioTransport(int in, int out)
    : in(in), out(out), breakCallback_(nullptr) {}

NetStdioTransport::~NetStdioTransport() { Close(); }

int NetStdioTransport::IsAlive() { return NetTcpTransport::PeerAlive(in); }

StrPtr* NetStdioTransport::GetAddress(int flags) {
  NetTcpTransport::GetAddress(in, flags, addr);
  return &addr;
}

StrPtr* NetStdioTransport::GetPeerAddress(int flags) {
  NetTcpTransport::GetPeerAddress(in, flags, addr);
  return &addr;
}

void NetStdioTransport::Send(const char* buffer, int length, Error* e) {
  if (Traced(4)) qxdebug.printf("NetStdioTransport send %d bytes\n", length);
  // A write cut short by a signal goes on; one that stops short fails.
  int done = 0;
  while (done < length) {
    ssize_t w = out < 0 ? -1 : WriteSome(out, buffer + done, static_cast<size_t>(length - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (out < 0) errno = EBADF;
      e->Net("write", kWhat);
      e->Set(MsgRpc::TcpSend);
      return;
    }
    done += static_cast<int>(w);
  }
}

int NetStdioTransport::Receive(char* buffer, int length, Error* e) {
  if (breakCallback_) {
    for (;;) {
      pollfd p = {in, POLLIN, 0};
      int n = poll(&p, 1, kBreakPollMs);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        e->Sys("select", kWhat);
        return 0;
      }
      // Asked after each completed poll, even one that found data, so a break wins over bytes
      // waiting.
      if (!breakCallback_->IsAlive()) {
        e->Set(MsgRpc::Break);
        return 0;
      }
      if (n > 0) break;
    }
  }
  ssize_t r;
  do {
    r = read(in, buffer, static_cast<size_t>(length));
  } while (r < 0 && errno == EINTR);
  // The end of the stream returns 0 with e untouched; a failure returns -1.
  if (r < 0) {
    e->Net("read", kWhat);
    e->Set(MsgRpc::TcpRecv);
  }
  if (Traced(4)) qxdebug.printf("NetStdioTransport recv %d bytes\n", static_cast<int>(r));
  return static_cast<int>(r);
}

void NetStdioTransport::Close() {
  if (in >= 0) close(in);
  // One descriptor may serve both directions and must then be closed once.
  if (out >= 0 && out != in) close(out);
  in = out = -1;
}
