/*
 * Turns the port address in ppaddr into a listening or connected TCP socket. Listen and Connect
 * both go through BindOrConnect, which resolves the address and has CreateSocket walk the results
 * for the preferred family, then for the other one if that is allowed. SocketFor creates,
 * configures and binds or connects each candidate. Listen keeps its descriptor in s, from which
 * Accept takes connections, while Connect and Accept wrap theirs in a new NetTcpTransport. A
 * socket adopted through ListenOn waits in handed until the next Listen uses it in place of a
 * bind.
 */
#include "net/nettcpendpoint.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/keepalive.h"
#include "net/netaddrinfo.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgrpc.h"
#include "support/tunable.h"

namespace {

bool Traced(int level) { return qxdebug.Level(DT_NET) >= level; }

// Reads errno, so it must run before another call can change it. The text lives in buf and the
// pointer lasts no longer than that.
const char* SysText(StrBuf& buf) {
  Error::StrError(buf, errno);
  return buf.Text();
}

// Only raises a buffer: a size at or above the tunable is left alone. A failure is merely traced,
// as the socket still works with the buffer it has. The trace format must take a long and a
// string, in that order.
void RaiseBuffer(int fd, int opt, const char* trace) {
  int want = qxtunable.Get(TUN_NET_TCPSIZE);
  int cur = 0;
  socklen_t len = sizeof cur;
  if (getsockopt(fd, SOL_SOCKET, opt, &cur, &len) == 0 && cur >= want) return;
  if (setsockopt(fd, SOL_SOCKET, opt, &want, sizeof want) < 0 && Traced(1)) {
    StrBuf t;
    qxdebug.printf(trace, static_cast<long>(want), SysText(t));
  }
}

// A connect to a port of the ephemeral range that nobody listens on may be
// given that port as its own and reach itself; such a connection would
// hold the port against the server meant to listen there.
bool ConnectedToItself(int fd) {
  sockaddr_storage mine, peer;
  socklen_t mineLen = sizeof mine, peerLen = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineLen) < 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) < 0)
    return false;
  return mineLen == peerLen && !memcmp(&mine, &peer, mineLen);
}

// The monotonic clock does not jump when the wall clock is set, so deadlines built from it hold.
long long MonotonicMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// A connect that the peer has not answered by the deadline (0: none), or
// that the break no longer wants, fails with *timedOut set. A host that
// drops connection attempts unanswered (a firewall, a listener whose queue
// is full) would otherwise hold the caller for the system's own timeout,
// minutes. The socket leaves as blocking as it came; -1 with errno on
// failure.
int ConnectBy(int fd, const addrinfo* a, long long deadline, KeepAlive* stop, bool* timedOut) {
  // The break is asked this often while the peer is silent.
  const long long kBreakSliceMs = 100;
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int r = connect(fd, a->ai_addr, a->ai_addrlen);
  // EINPROGRESS means the handshake goes on in the background, and the socket turns writable once
  // it has succeeded or failed. Another error skips the wait and leaves r at -1 with its errno.
  if (r < 0 && errno == EINPROGRESS) {
    pollfd p = {fd, POLLOUT, 0};
    int ready;
    for (;;) {
      // A deadline already passed still takes an answer already there.
      long long wait = deadline ? deadline - MonotonicMs() : kBreakSliceMs;
      if (wait < 0) wait = 0;
      // A stop callback cuts the wait into slices: with 5000 ms left the poll lasts 100, with 40
      // ms left it lasts 40.
      if (stop && wait > kBreakSliceMs) wait = kBreakSliceMs;
      ready = poll(&p, 1, static_cast<int>(wait));
      // The wait is worked out afresh after a signal, so interruptions do not stretch the
      // deadline.
      if (ready < 0 && errno == EINTR) continue;
      if (ready != 0) break;
      if ((deadline && MonotonicMs() >= deadline) || (stop && !stop->IsAlive())) break;
    }
    // A zero here covers both a passed deadline and a break, which the caller therefore cannot
    // tell apart.
    if (ready == 0) {
      *timedOut = true;
      errno = ETIMEDOUT;
    } else if (ready > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      // Writable does not mean connected: SO_ERROR holds the outcome, 0 when the connection was
      // made.
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
      errno = err;
      if (!err) r = 0;
    }
  }
  // Restoring the flags may change errno, which the caller needs to describe the failure.
  const int saved = errno;
  fcntl(fd, F_SETFL, flags);
  errno = saved;
  return r;
}

}  // namespace

const char kHandedListenerVariable[] = "QXD_LISTEN_FD";

NetTcpEndPoint::NetTcpEndPoint(Error* e) : s(-1) {
  int r = NetUtils::InitNetwork();
  if (r) {
    StrBuf n;
    n << r;
    e->Net("Network initialization failure", n);
  }
}

// Besides the listening socket, one taken by ListenOn that no Listen has used yet is still owned
// here.
NetTcpEndPoint::~NetTcpEndPoint() {
  Unlisten();
  if (handed >= 0) close(handed);
  NetUtils::CleanupNetwork();
}

bool NetTcpEndPoint::ListenOn(int fd) {
  // Another descriptor is not this end point's to close.
  if (fd < 0 || !ListensOnOwnPort(fd)) return false;
  // A second adopted listener replaces the first, but handing over the same descriptor again must
  // not close it.
  if (handed >= 0 && handed != fd) close(handed);
  handed = fd;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return true;
}

// With s at -1 neither Unlisten nor the destructor closes the descriptor, so closing it is up to
// the caller.
int NetTcpEndPoint::ReleaseListener() {
  const int fd = s;
  s = -1;
  return fd;
}

// Checks in turn that fd is a stream socket, that listen has been called on it (SO_ACCEPTCONN) and
// that it is bound to the port in ppaddr. A descriptor that is no socket fails the first
// getsockopt.
bool NetTcpEndPoint::ListensOnOwnPort(int fd) {
  int type = 0, listening = 0;
  socklen_t len = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) < 0 || type != SOCK_STREAM) return false;
  len = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) < 0 || !listening) return false;
  sockaddr_storage addr;
  socklen_t addrLen = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addrLen) < 0) return false;
  int port = -1;
  if (addr.ss_family == AF_INET) port = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  else if (addr.ss_family == AF_INET6) port = ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  // The port stays -1 for a family other than IPv4 or IPv6. An address that asks for port 0 never
  // matches, since the bound port must be positive.
  return port > 0 && port == ppaddr.Port().Atoi();
}

void NetTcpEndPoint::GetListenAddress(int fd, int flags, StrBuf& buf) {
  sockaddr_storage addr;
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) < 0 ||
      len > 128) {
    buf.Set("unknown");
    return;
  }
  NetUtils::GetAddress(addr.ss_family, reinterpret_cast<sockaddr*>(&addr),
                       flags, buf);
}

StrPtr* NetTcpEndPoint::GetListenAddress(int flags) {
  // Without a socket (a listen that failed) the address asked for is it.
  if (s < 0 && ppaddr.GetPortString().Length()) listenAddress = ppaddr.GetPortString();
  else GetListenAddress(s, flags, listenAddress);
  return &listenAddress;
}

StrPtr* NetTcpEndPoint::GetHost() {
  hostText.Set(ppaddr.Host());
  return &hostText;
}

// Adds nothing here; a derived class can override it to set further options before the bind or
// connect.
void NetTcpEndPoint::MoreSocketSetup(int, AddrType, Error*) {}

bool NetTcpEndPoint::GetAddrInfo(AddrType type, NetAddrInfo& ai, Error* e) {
  e->Clear();
  const StrPtr& port = ppaddr.Port();
  // Port 65535 passes and 65536 is refused before the resolver sees it. A service name is not
  // numeric and goes on to be looked up.
  if (port.Length() && port.IsNumeric() && port.Atoi64() >= 65536) {
    e->Set(MsgRpc::TcpPortInvalid) << port;
    return false;
  }
  int family = AF_UNSPEC;
  if (ppaddr.MustIPv4())
    family = AF_INET;
  else if (ppaddr.MustIPv6())
    family = AF_INET6;
  int flags = AI_ALL;
  // AI_ADDRCONFIG leaves out families for which the host has no address configured, so it is not
  // set when WantIPv6 holds.
  if (!ppaddr.WantIPv6()) flags |= AI_ADDRCONFIG;
  if (type == AT_LISTEN) {
    // When the resolver is given no host, AI_PASSIVE makes it return the wildcard address, which
    // suits a bind.
    flags |= AI_PASSIVE;
    if (ppaddr.MayIPv4() && ppaddr.MayIPv6()) flags |= AI_V4MAPPED;
  }
  ai.SetHintsFamily(family);
  ai.SetHintsFlags(flags);
  if (Traced(1))
    qxdebug.printf("NetTcpEndPoint::GetAddrInfo(family=%d, flags=0x%x)\n",
                   family, flags);
  if (ai.GetInfo(e)) return true;
  // Only a rejected set of flags earns a second try, this time without AI_ALL and AI_V4MAPPED. The
  // first error is cleared so that it does not outlive a success.
  if (ai.Status() != EAI_BADFLAGS) return false;
  e->Clear();
  flags = 0;
  if (!ppaddr.WantIPv6()) flags |= AI_ADDRCONFIG;
  if (type == AT_LISTEN) flags |= AI_PASSIVE;
  ai.SetHintsFlags(flags);
  if (Traced(1))
    qxdebug.printf(
        "NetTcpEndPoint::GetAddrInfo(family=%d, flags=0x%x) [retry]\n",
        family, flags);
  return ai.GetInfo(e);
}

// Has to run before the bind or connect: the reuse options and IPV6_V6ONLY matter at the bind, and
// TCP settles its window scaling during the handshake. Options that fail here are traced and do
// not set e.
void NetTcpEndPoint::SetupSocket(int fd, int family, AddrType type, Error* e) {
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  RaiseBuffer(fd, SO_SNDBUF,
              "NetTcpEndPoint setsockopt(SO_SNDBUF, %ld) failed, error = %s\n");
  RaiseBuffer(fd, SO_RCVBUF,
              "NetTcpEndPoint setsockopt(SO_RCVBUF, %ld) failed, error = %s\n");
  if (type == AT_LISTEN) {
    int one = 1;
    StrBuf t;
    // Lets a restarted server bind its port while old connections are still in TIME_WAIT.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 &&
        Traced(1))
      qxdebug.printf(
          "NetTcpEndPoint setsockopt(SO_REUSEADDR) failed, error = %s\n",
          SysText(t));
    // SO_REUSEPORT allows several sockets to listen on the same port at once, so it depends on a
    // tunable.
    if (qxtunable.Get(TUN_NET_REUSEPORT) &&
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) < 0 &&
        Traced(1))
      qxdebug.printf(
          "NetTcpEndPoint setsockopt(SO_REUSEPORT) failed, error = %s\n",
          SysText(t));
    if (family == AF_INET6) {
      // With 0 an IPv6 wildcard socket also accepts IPv4 clients, seen as mapped addresses; with 1
      // it takes IPv6 alone.
      int only = ppaddr.MustIPv6() ? 1 : 0;
      if (Traced(1))
        qxdebug.printf("NetTcpEndPoint setsockopt(IPV6_V6ONLY, %d)\n", only);
      if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) < 0 &&
          Traced(1))
        qxdebug.printf(
            "NetTcpEndPoint setsockopt(IPV6_V6ONLY, %d) failed, error = %s\n",
            only, SysText(t));
    }
  }
  MoreSocketSetup(fd, type, e);
}

int NetTcpEndPoint::CreateSocket(AddrType type, const addrinfo* list,
                                 int family, Error* e, long long connectBy) {
  // A listen binds the first address of the family; a connect tries each
  // in turn, as a host may have some that do not answer.
  for (const addrinfo* a = list; a; a = a->ai_next) {
    if (family != AF_UNSPEC && a->ai_family != family) continue;
    // Checked before each address, so a long list of silent ones cannot overrun the shared bound.
    if (connectBy && MonotonicMs() >= connectBy) break;
    if (type == AT_CONNECT && connectBreak && !connectBreak->IsAlive()) break;
    int fd = SocketFor(type, a, connectBy, e);
    if (fd >= 0 || type == AT_LISTEN) return fd;
  }
  return -1;
}

int NetTcpEndPoint::SocketFor(AddrType type, const addrinfo* a, long long connectBy,
                              Error* e) {
  StrBuf where;
  NetUtils::GetAddress(a->ai_family, a->ai_addr, NetTransport::AF_PORT, where);
  if (Traced(1))
    qxdebug.printf("NetTcpEndPoint try socket(%d, %d, %d, %s)\n",
                   a->ai_family, a->ai_socktype, a->ai_protocol, where.Text());
  int fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
  if (fd < 0) {
    // Saved because reporting the error may change errno before the trace below uses it.
    int err = errno;
    e->Net("socket", "create");
    if (Traced(1)) {
      StrBuf t;
      Error::StrError(t, err);
      qxdebug.printf("NetTcpEndPoint socket(%d, %d, %d) failed, error = %s\n",
                     a->ai_family, a->ai_socktype, a->ai_protocol, t.Text());
    }
    return -1;
  }
  SetupSocket(fd, a->ai_family, type, e);
  bool timedOut = false;
  int r;
  if (type == AT_CONNECT && (connectBy || connectBreak)) {
    r = ConnectBy(fd, a, connectBy, connectBreak, &timedOut);
  } else {
    // Only bind is repeated after a signal. An interrupted connect goes on in the kernel, and a
    // second call could meet EALREADY, so it counts as a failure.
    do {
      r = type == AT_LISTEN ? bind(fd, a->ai_addr, a->ai_addrlen)
                            : connect(fd, a->ai_addr, a->ai_addrlen);
    } while (r < 0 && errno == EINTR && type == AT_LISTEN);
  }
  if (timedOut) {
    const int maxWait = qxtunable.Get(TUN_NET_MAXWAIT);
    if (Traced(1))
      qxdebug.printf("NetTcpEndPoint connect to %s unanswered after %d seconds\n", where.Text(),
                     maxWait);
    e->Set(MsgRpc::MaxWait) << "connect" << maxWait;
    close(fd);
    return -1;
  }
  if (r == 0 && type == AT_CONNECT && ConnectedToItself(fd)) {
    if (Traced(1))
      qxdebug.printf("NetTcpEndPoint connect to %s reached itself\n", where.Text());
    // Reset, not closed: a closed connection would keep the port in
    // TIME_WAIT. To the caller it is what it is: nobody listens there.
    linger abort = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    // Set after the calls above, which may change errno, so that the branch below reports an
    // ordinary refused connection.
    errno = ECONNREFUSED;
    r = -1;
  }
  if (r < 0) {
    bool six = a->ai_family == AF_INET6;
    const char* op = type == AT_LISTEN ? (six ? "bind (IPv6)" : "bind")
                                       : (six ? "connect (IPv6)" : "connect");
    if (six)
      e->Net2(op, where.Text());
    else
      e->Net(op, where.Text());
    close(fd);
    return -1;
  }
  return fd;
}

int NetTcpEndPoint::BindOrConnect(AddrType type, Error* e) {
  NetAddrInfo ai(ppaddr.Host(), ppaddr.Port());
  if (!GetAddrInfo(type, ai, e)) return -1;
  int family = ppaddr.PreferIPv6() ? AF_INET6 : AF_INET;
  // One bound for the whole connect, every address of both families.
  const int maxWait = type == AT_CONNECT ? qxtunable.Get(TUN_NET_MAXWAIT) : 0;
  const long long connectBy = maxWait > 0 ? MonotonicMs() + maxWait * 1000LL : 0;
  int fd = CreateSocket(type, ai.Begin(), family, e, connectBy);
  if (fd < 0) {
    // The second pass uses the same list and the same deadline: if the limit is 30 seconds and the
    // first family used 20, the other has 10 left.
    if (family == AF_INET6 && ppaddr.MayIPv4())
      fd = CreateSocket(type, ai.Begin(), AF_INET, e, connectBy);
    else if (family == AF_INET && ppaddr.MayIPv6())
      fd = CreateSocket(type, ai.Begin(), AF_INET6, e, connectBy);
  }
  // Errors left by addresses that failed on the way no longer matter once one has worked.
  if (fd >= 0) e->Clear();
  return fd;
}

void NetTcpEndPoint::Listen(Error* e) {
  // The old socket has to go first, or its hold on the port could make the new bind fail.
  Unlisten();
  if (handed >= 0) {
    // Ownership moves from handed to s, so the adopted socket serves one Listen and a later one
    // binds its own. It listens already and needs no call to listen.
    s = handed;
    handed = -1;
    // A write to a peer that has gone then fails with EPIPE instead of ending the process. The
    // setting holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
    if (Traced(1))
      qxdebug.printf("NetTcpEndPoint %s listening on the socket handed over\n",
                     GetListenAddress(NetTransport::AF_PORT)->Text());
    return;
  }
  s = BindOrConnect(AT_LISTEN, e);
  if (s < 0) {
    e->Set(MsgRpc::TcpListen) << ppaddr.Address();
    return;
  }
  if (listen(s, qxtunable.Get(TUN_NET_BACKLOG)) < 0) {
    e->Net("listen", ppaddr.GetPortString());
    StrBuf where;
    // The address is read from the socket itself, so this must come before the close.
    GetListenAddress(s, NetTransport::AF_PORT, where);
    close(s);
    s = -1;
    e->Set(MsgRpc::TcpListen) << where;
    return;
  }
  signal(SIGPIPE, SIG_IGN);
  if (Traced(1))
    qxdebug.printf("NetTcpEndPoint %s listening\n",
                   GetListenAddress(NetTransport::AF_PORT)->Text());
}

void NetTcpEndPoint::Unlisten() {
  if (s >= 0) {
    close(s);
    s = -1;
  }
}

NetTcpTransport* NetTcpEndPoint::Accept(Error* e) {
  if (Traced(4)) qxdebug.printf("NetTcpEndpoint accept on %d\n", s);
  int fd;
  do {
    fd = accept(s, nullptr, nullptr);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    e->Net("accept", "socket");
    e->Set(MsgRpc::TcpAccept);
    return nullptr;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The transport owns fd from here on and makes it non-blocking; the listening socket keeps its
  // own mode.
  NetTcpTransport* t = new NetTcpTransport(fd);
  t->SetPortParser(ppaddr);
  return t;
}

NetTcpTransport* NetTcpEndPoint::Connect(Error* e) {
  int fd = BindOrConnect(AT_CONNECT, e);
  if (fd < 0) {
    e->Set(MsgRpc::TcpConnect) << ppaddr.Address();
    return nullptr;
  }
  if (Traced(4)) qxdebug.printf("NetTcpEndpoint connect on %d\n", fd);
  // A client needs this as much as a server, since the other side may close while a request is
  // being written.
  signal(SIGPIPE, SIG_IGN);
  NetTcpTransport* t = new NetTcpTransport(fd);
  t->SetPortParser(ppaddr);
  return t;
}
