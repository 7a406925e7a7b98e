/*
 * Moves bytes over one connected socket, which the constructor makes non-blocking. Send and
 * Receive set up the pointers of a NetIoPtrs and call SendOrReceive, which tries the transfer
 * through WriteReady or ReadReady and polls when the socket would block or a break callback has to
 * be asked first. Each successful transfer notes its direction in lastRead, from which Close
 * decides whether to wait for the peer. A descriptor of -1 marks the transport as closed.
 */
#include "net/nettcptransport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "net/netaddrinfo.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgrpc.h"
#include "support/timer.h"
#include "support/tunable.h"

namespace {

bool Traced(int level) { return qxdebug.Level(DT_NET) >= level; }

// Wake-up interval while a break callback or a maximum wait is in force.
const int kPollSliceMs = 500;
const int kPeekRetries = 200;
const int kDefaultBuffering = 4096;
const socklen_t kMaxAddrLen = 128;

}  // namespace

NetTcpTransport::NetTcpTransport(int fd)
    : t(fd), breakCallback(nullptr), lastRead(0) {
  int fl = fcntl(t, F_GETFL, 0);
  if (fl >= 0) fcntl(t, F_SETFL, fl | O_NONBLOCK);
  int one = 1;
  // Lets the kernel find out about a peer that vanished without closing, even while no data flows.
  setsockopt(t, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  // A message's last few bytes go out at once: held back until the peer
  // acknowledged the earlier ones, they waited out its delayed
  // acknowledgement (40 ms) whenever the peer had nothing to send. Not a
  // TCP socket: the call fails and changes nothing.
  setsockopt(t, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (Traced(1))
    qxdebug.printf("NetTcpTransport %s connected to %s\n",
                   GetAddress(AF_PORT)->Text(), GetPeerAddress(AF_PORT)->Text());
}

NetTcpTransport::~NetTcpTransport() { Close(); }

void NetTcpTransport::GetAddress(int fd, int flags, StrBuf& buf) {
  sockaddr_storage addr;
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) < 0 ||
      len > kMaxAddrLen) {
    buf.Set("unknown");
    return;
  }
  NetUtils::GetAddress(addr.ss_family, reinterpret_cast<sockaddr*>(&addr),
                       flags, buf);
}

void NetTcpTransport::GetPeerAddress(int fd, int flags, StrBuf& buf) {
  sockaddr_storage addr;
  socklen_t len = sizeof addr;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
    if (qxdebug.Level(DT_SSL) >= 1) {
      StrBuf t;
      Error::StrError(t, errno);
      qxdebug.printf("Unable to get peer address: %s\n", t.Text());
    }
    buf.Set("unknown");
    return;
  }
  if (len > kMaxAddrLen) {
    if (qxdebug.Level(DT_SSL) >= 1)
      qxdebug.printf("Unable to get peer address since addrlen > sizeof addr.\n");
    buf.Set("unknown");
    return;
  }
  NetUtils::GetAddress(addr.ss_family, reinterpret_cast<sockaddr*>(&addr),
                       flags, buf);
}

StrPtr* NetTcpTransport::GetAddress(int flags) {
  GetAddress(t, flags, myAddress);
  return &myAddress;
}

StrPtr* NetTcpTransport::GetPeerAddress(int flags) {
  GetPeerAddress(t, flags, peerAddress);
  return &peerAddress;
}

int NetTcpTransport::GetSendBuffering() {
  int size = 0, low = 0;
  socklen_t len = sizeof size;
  if (getsockopt(t, SOL_SOCKET, SO_SNDBUF, &size, &len) < 0)
    size = kDefaultBuffering;
  len = sizeof low;
  // Takes the low-water mark off the size: 16384 with a mark of 1 gives 16383. If the mark cannot
  // be read, the full size stands.
  if (getsockopt(t, SOL_SOCKET, SO_SNDLOWAT, &low, &len) == 0) size -= low;
  return size;
}

int NetTcpTransport::GetRecvBuffering() {
  int size = 0;
  socklen_t len = sizeof size;
  if (getsockopt(t, SOL_SOCKET, SO_RCVBUF, &size, &len) < 0)
    size = kDefaultBuffering;
  return size;
}

void NetTcpTransport::Send(const char* buffer, int length, Error* e) {
  NetIoPtrs io;
  io.sendPtr = const_cast<char*>(buffer);
  io.sendEnd = io.sendPtr + length;
  io.recvPtr = io.recvEnd = nullptr;
  // One call may take only part: of 10000 bytes it may accept 4000, which moves sendPtr on and
  // leaves 6000 for the next round. A return of 0 ends the loop.
  while (io.sendPtr != io.sendEnd)
    if (!SendOrReceive(io, e, e)) break;
}

int NetTcpTransport::Receive(char* buffer, int length, Error* e) {
  NetIoPtrs io;
  io.sendPtr = io.sendEnd = nullptr;
  io.recvPtr = buffer;
  io.recvEnd = buffer + length;
  // A single successful read ends the call, so fewer than length bytes is normal. Without an
  // error, 0 stands for the end of the stream.
  if (SendOrReceive(io, e, e)) return static_cast<int>(io.recvPtr - buffer);
  return e->Test() ? -1 : 0;
}

// Returns 1 once bytes have moved in one direction, and 0 at the end of the stream, on an error or
// when there is nothing to do. Sending goes first when both are wanted. A direction whose Error is
// already set is left out.
int NetTcpTransport::SendOrReceive(NetIoPtrs& io, Error* se, Error* re) {
  bool wantRecv = io.recvPtr != io.recvEnd && !re->Test();
  bool wantSend = io.sendPtr != io.sendEnd && !se->Test();
  if (t < 0 || (!wantRecv && !wantSend)) return 0;

  // The socket does not block: most calls find it ready, so the transfer
  // is tried first and waited for only when it would block; what it meets
  // is handled as after a wait. A receive that a break callback watches
  // asks the callback first, after the wait.
  if (wantSend) {
    int sent = WriteReady(io, se);
    if (sent > 0) return 1;
    if (sent == 0) {
      if (!wantRecv) return 0;
      // As after a wait that found the socket failed: what can be read yet is.
      return std::max(ReadReady(io, re), 0);
    }
  } else if (!breakCallback) {
    int got = ReadReady(io, re);
    if (got >= 0) return got;
  }

  int maxwait = qxtunable.Get(TUN_NET_MAXWAIT);
  Timer timer;
  if (maxwait) timer.Start();

  for (;;) {
    int wait = -1;
    if ((wantRecv && breakCallback) || maxwait) wait = kPollSliceMs;

    pollfd p;
    p.fd = t;
    p.events = static_cast<short>((wantRecv ? POLLIN : 0) |
                                  (wantSend ? POLLOUT : 0));
    p.revents = 0;
    int n = poll(&p, 1, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      re->Sys("select", "socket");
      return 0;
    }
    // Errors and hang-ups show as readiness so that read or write reports
    // them.
    bool readable = wantRecv && (p.revents & (POLLIN | POLLHUP | POLLERR));
    bool writable = wantSend && (p.revents & (POLLOUT | POLLHUP | POLLERR));

    // Checked only when a slice passes with nothing ready, so the limit can be overrun by part of
    // a slice. A maxwait of 2 ends at the first idle wake-up at or after 2000 ms.
    if (n == 0 && maxwait && timer.Time() >= maxwait * 1000) {
      // Spares Close its own wait for a peer that has just stayed silent for the whole limit.
      lastRead = 0;
      re->Set(MsgRpc::MaxWait) << (wantRecv ? "receive" : "send") << maxwait;
      return 0;
    }
    // Asked on each wake-up, even one that brought data, so a break comes before the bytes
    // waiting.
    if (wantRecv && breakCallback && !breakCallback->IsAlive()) {
      lastRead = 0;
      re->Set(MsgRpc::Break);
      return 0;
    }

    if (writable) {
      int sent = WriteReady(io, se);
      if (sent > 0) return 1;
      // The socket was not ready after all, so poll again.
      if (sent < 0) continue;
      // The failed write has set se, but a last message the peer sent before closing can still be
      // read below.
      if (!readable) return 0;
    }

    if (readable) {
      int got = ReadReady(io, re);
      if (got >= 0) return got;
    }
  }
}

int NetTcpTransport::WriteReady(NetIoPtrs& io, Error* se) {
  ssize_t w = write(t, io.sendPtr, io.sendEnd - io.sendPtr);
  if (w > 0) {
    if (Traced(4)) qxdebug.printf("NetTcpTransport send %d bytes\n", static_cast<int>(w));
    lastRead = 0;
    io.sendPtr += w;
    return 1;
  }
  // These are no failures: the caller polls and tries again, so se stays as it is.
  if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return -1;
  se->Net("write", "socket");
  se->Set(MsgRpc::TcpSend);
  return 0;
}

int NetTcpTransport::ReadReady(NetIoPtrs& io, Error* re) {
  ssize_t r = read(t, io.recvPtr, io.recvEnd - io.recvPtr);
  if (r > 0) {
    if (Traced(4)) qxdebug.printf("NetTcpTransport recv %d bytes\n", static_cast<int>(r));
    lastRead = 1;
    io.recvPtr += r;
    return 1;
  }
  // The end of the stream leaves re unset, which is how callers tell it from a failed read.
  if (r == 0) return 0;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -1;
  re->Net("read", "socket");
  re->Set(MsgRpc::TcpRecv);
  return 0;
}

int NetTcpTransport::IsAlive() { return PeerAlive(t); }

// Polls without waiting. Nothing to report means an open, quiet connection and gives 1. Otherwise
// FIONREAD decides: unread bytes count as alive, while a readable socket with 0 bytes waiting has
// reached its end.
int NetTcpTransport::PeerAlive(int fd) {
  if (fd < 0) return 0;
  pollfd p = {fd, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return 0;
  if (n == 0) return 1;
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) < 0) return 0;
  return waiting > 0;
}

void NetTcpTransport::Close() {
  if (t < 0) return;
  // The addresses are read from the socket, so this trace has to come before the close.
  if (Traced(1))
    qxdebug.printf("NetTcpTransport %s closing %s\n",
                   GetAddress(AF_PORT)->Text(), GetPeerAddress(AF_PORT)->Text());
  if (Traced(4)) qxdebug.printf("NetTcpTransport lastRead=%d\n", lastRead);
  // The side that closes first keeps the connection in TIME_WAIT, so after a read the peer is
  // given the chance to do so.
  if (lastRead) {
    // Let the peer close first, but never wait on a silent peer for ever.
    int maxwait = qxtunable.Get(TUN_NET_MAXWAIT);
    int limit = maxwait ? maxwait * 1000 : kCloseWaitMs;
    Timer timer;
    timer.Start();
    for (;;) {
      // Worked out again each round, so signals cannot lengthen the wait. A maxwait of 3 gives
      // 3000 ms in total.
      int left = limit - timer.Time();
      if (left <= 0) break;
      pollfd p;
      p.fd = t;
      p.events = POLLIN;
      p.revents = 0;
      int n = poll(&p, 1, left);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        char c;
        // End of stream, an error or a stray byte all end the wait; only a read that would block
        // or was interrupted goes round again.
        ssize_t r = read(t, &c, 1);
        if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      }
      break;
    }
  }
  close(t);
  t = -1;
}

void NetTcpTransport::ClientMismatch(Error* e) {
  if (t < 0) return;
  // Closes the descriptor directly, as Close might first wait for the peer.
  if (CheckForHandshake(t) == 1) {
    e->Net("accept", "socket");
    e->Set(MsgRpc::TcpPeerSsl);
    close(t);
    t = -1;
  }
}

// MSG_PEEK leaves the bytes queued for a later read. An empty socket is tried again after a
// millisecond, up to 200 times, so a silent peer gives -1 after about 0.2 seconds or a little
// more.
int NetTcpTransport::Peek(int fd, char* buffer, int length) {
  for (int tries = 0;; ++tries) {
    ssize_t n = recv(fd, buffer, length, MSG_PEEK);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      if (tries < 10 && qxdebug.Level(DT_SSL) >= 1)
        qxdebug.printf("Peek error is: %d\n", errno);
      return -1;
    }
    if (tries >= kPeekRetries) return -1;
    timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
  }
}
