#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/netendpoint.h"
#include "net/nettcpendpoint.h"
#include "support/error.h"
#include "support/msgrpc.h"
#include "support/timer.h"
#include "support/tunable.h"
#include "tests/net/netstandin.h"
#include "tests/net/nettest.h"
#include "tests/support/tcptable.h"

namespace {

struct Server {
  explicit Server(const char* port) : ep(NetEndPoint::Create(port, &e)) {
    ep->Listen(&e);
  }
  ~Server() { delete ep; }
  // The port string a client uses to reach the listener.
  std::string ClientPort(const char* host) {
    StrPtr* a = ep->GetListenAddress(NetTransport::AF_PORT);
    const char* colon = std::strrchr(a->Text(), ':');
    return std::string(host) + colon;
  }
  Error e;
  NetEndPoint* ep;
};

// Whether the connection sends each write at once, never waiting for the
// peer to acknowledge what went before.
bool SendsAtOnce(NetTransport* t) {
  int on = 0;
  socklen_t len = sizeof on;
  return getsockopt(t->GetFd(), IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on;
}

class NetTcp : public ::testing::TestWithParam<const char*> {};

TEST_P(NetTcp, ConnectAcceptExchange) {
  std::string host = GetParam();
  Server srv((host + ":0").c_str());
  ASSERT_FALSE(srv.e.Test()) << Text(srv.e);
  std::string port = srv.ClientPort(host.c_str());

  pid_t child = Spawn([&]() {
    Error e;
    NetEndPoint* ep = NetEndPoint::Create(port.c_str(), &e);
    NetTransport* t = ep->Connect(&e);
    if (!t) return 1;
    if (!SendsAtOnce(t)) return 3;
    t->Send("ping", 4, &e);
    char buf[8];
    int n = t->Receive(buf, sizeof buf, &e);
    int rc = (n == 4 && !std::memcmp(buf, "pong", 4) && !e.Test()) ? 0 : 2;
    // Writing last lets this side close without lingering.
    t->Send("bye", 3, &e);
    delete t;
    delete ep;
    return rc;
  });

  Error e;
  NetTransport* t = srv.ep->Accept(&e);
  ASSERT_NE(t, nullptr) << Text(e);
  EXPECT_TRUE(SendsAtOnce(t));
  t->ClientMismatch(&e);
  EXPECT_FALSE(e.Test());
  char buf[8];
  int got = 0;
  while (got < 4) {
    int n = t->Receive(buf + got, 4 - got, &e);
    ASSERT_GT(n, 0) << Text(e);
    got += n;
  }
  EXPECT_EQ(std::string(buf, 4), "ping");
  t->Send("pong", 4, &e);
  EXPECT_FALSE(e.Test());
  EXPECT_GE(t->GetRecvBuffering(), qxtunable.Get(TUN_NET_TCPSIZE));
  EXPECT_GT(t->GetSendBuffering(), 0);
  EXPECT_NE(std::string(t->GetPeerAddress(NetTransport::AF_PORT)->Text()),
            "unknown");
  got = 0;
  while (got < 3) {
    int n = t->Receive(buf + got, 3 - got, &e);
    ASSERT_GT(n, 0) << Text(e);
    got += n;
  }
  EXPECT_EQ(Wait(child), 0);
  // The peer has gone: end of stream, no error.
  EXPECT_EQ(t->Receive(buf, sizeof buf, &e), 0);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(t->IsAlive(), 0);
  delete t;
}

INSTANTIATE_TEST_SUITE_P(Loopback, NetTcp, ::testing::Values("127.0.0.1", "::1"));

TEST(NetTcpErrors, PortOutOfRangeAndUnresolvable) {
  struct Case {
    const char* port;
    bool listen;
    const ErrorId* first;
    const ErrorId* last;
    const char* text;
  } cases[] = {
      {"70000", true, &MsgRpc::TcpPortInvalid, &MsgRpc::TcpListen,
       "TCP port number 70000 is out of range."},
      {"localhost:70000", false, &MsgRpc::TcpPortInvalid, &MsgRpc::TcpConnect,
       "TCP port number 70000 is out of range."},
      {"no-such-host.invalid:1666", false, &MsgRpc::NameResolve,
       &MsgRpc::TcpConnect, "TCP connect to no-such-host.invalid:1666 failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    Error e;
    NetEndPoint* ep = NetEndPoint::Create(c.port, &e);
    if (c.listen)
      ep->Listen(&e);
    else
      EXPECT_EQ(ep->Connect(&e), nullptr);
    EXPECT_TRUE(e.CheckId(*c.first));
    EXPECT_TRUE(e.HasId(*c.last));
    EXPECT_NE(Text(e).find(c.text), std::string::npos) << Text(e);
    delete ep;
  }
}

TEST(NetTcpErrors, FamilyRules) {
  // A v6-only listener refuses IPv4 clients; "tcp64" falls back to IPv4.
  Server v6("tcp6:::1:0");
  ASSERT_FALSE(v6.e.Test()) << Text(v6.e);
  Error e;
  NetEndPoint* ep = NetEndPoint::Create(v6.ClientPort("127.0.0.1").c_str(), &e);
  EXPECT_EQ(ep->Connect(&e), nullptr);
  EXPECT_TRUE(e.HasId(MsgRpc::TcpConnect));
  delete ep;

  Server v4("127.0.0.1:0");
  e.Clear();
  ep = NetEndPoint::Create(v4.ClientPort("tcp64:127.0.0.1").c_str(), &e);
  NetTransport* t = ep->Connect(&e);
  EXPECT_NE(t, nullptr);
  EXPECT_FALSE(e.Test()) << Text(e);
  delete t;
  delete ep;
}

// A pair of connected TCP transports within one process.
struct Pair {
  Pair() : srv("127.0.0.1:0") {
    Error e;
    cep = NetEndPoint::Create(srv.ClientPort("127.0.0.1").c_str(), &e);
    client = cep->Connect(&e);
    server = srv.ep->Accept(&e);
  }
  ~Pair() {
    delete client;
    delete server;
    delete cep;
  }
  Server srv;
  NetEndPoint* cep;
  NetTransport* client;
  NetTransport* server;
};

struct Dead : KeepAlive {
  int IsAlive() override { return 0; }
};

// The socket step of an end point, over an address list the test makes.
struct ListEndPoint : NetTcpEndPoint {
  ListEndPoint() : NetTcpEndPoint(&ignored) {}
  using NetTcpEndPoint::CreateSocket;
  Error ignored;
};

TEST(NetTcpErrors, AConnectTriesEachAddressOfTheHostInTurn) {
  // One port nobody listens on, one that is listened on.
  int live = socket(AF_INET, SOCK_STREAM, 0), dead = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr[3] = {};
  for (sockaddr_in& a : addr) {
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ASSERT_EQ(bind(live, reinterpret_cast<sockaddr*>(&addr[0]), sizeof addr[0]), 0);
  ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&addr[1]), sizeof addr[1]), 0);
  ASSERT_EQ(listen(live, 1), 0);
  socklen_t len = sizeof addr[0];
  getsockname(live, reinterpret_cast<sockaddr*>(&addr[0]), &len);
  getsockname(dead, reinterpret_cast<sockaddr*>(&addr[1]), &len);
  // Bound, not listening: its port refuses, and no other socket of the
  // machine is given it meanwhile (closed, it could be).
  addr[2] = addr[1];

  // Refused, refused, listening: in the order a resolver gives them.
  addrinfo list[3] = {};
  int order[3] = {1, 2, 0};
  for (int i = 0; i < 3; ++i) {
    list[i].ai_family = AF_INET;
    list[i].ai_socktype = SOCK_STREAM;
    list[i].ai_addr = reinterpret_cast<sockaddr*>(&addr[order[i]]);
    list[i].ai_addrlen = sizeof(sockaddr_in);
    list[i].ai_next = i < 2 ? &list[i + 1] : nullptr;
  }
  ListEndPoint ep;
  Error e;
  int fd = ep.CreateSocket(NetTcpEndPoint::AT_CONNECT, list, AF_INET, &e);
  ASSERT_GE(fd, 0) << Text(e);
  sockaddr_in peer = {};
  len = sizeof peer;
  getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len);
  EXPECT_EQ(peer.sin_port, addr[0].sin_port);
  close(fd);

  // Every address refusing: a failure that says so.
  list[1].ai_next = nullptr;
  Error none;
  EXPECT_LT(ep.CreateSocket(NetTcpEndPoint::AT_CONNECT, list, AF_INET, &none), 0);
  EXPECT_NE(Text(none).find("connect"), std::string::npos) << Text(none);
  close(live);
  close(dead);
}

// The ephemeral range the kernel gives a connect its local port from.
bool EphemeralRange(int& low, int& high) {
  FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r");
  if (!f) return false;
  bool read = std::fscanf(f, "%d %d", &low, &high) == 2 && low > 0 && high >= low;
  std::fclose(f);
  return read;
}

sockaddr_in Loopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// A bind and listen as a server starting on the port makes them (reusing
// the address: other programs' closed connections may linger on it).
bool Bindable(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Loopback(port);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0;
  close(fd);
  return ok;
}

// The sockets of the machine on a local port: connections of the port to
// itself (open or closing), and others, but for those in TIME_WAIT, which a
// server's bind passes over. From the kernel's socket dump: /proc/net/tcp,
// read in pages, skips a line when another program's socket comes or goes
// between two, and on a busy machine that is the line looked for. A
// connection of the port to itself has it at both ends (only the ports
// are dumped; another host's port of that number is not looked for here).
struct PortUsers {
  int self = 0;
  int others = 0;
};

bool UsersOf(int port, PortUsers& users) {
  const unsigned kTimeWait = 6;
  const std::vector<TcpSocket> all = TcpSockets(~0u);
  for (const TcpSocket& s : all) {
    if (s.localPort != port) continue;
    if (s.remotePort == port) ++users.self;
    else if (s.state != kTimeWait) ++users.others;
  }
  return !all.empty() || access("/proc/net/tcp", R_OK) == 0;
}

// With nobody on a port of the ephemeral range, a connect to it is now and
// then given that very port as its own and reaches itself: a connection
// that would hold the port against the server meant to listen there.
TEST(NetTcpErrors, AConnectThatReachesItselfFailsAndLeavesThePortFree) {
  int low = 0, high = 0;
  PortUsers none;
  if (!EphemeralRange(low, high) || !UsersOf(0, none))
    GTEST_SKIP() << "no ephemeral port range or socket table to read";
  const int attempts = 2 * (high - low + 1);
  // Connects take even ports of the range first: a free one of those.
  int port = 0;
  for (int p = low + (low & 1); p <= high && !port; p += 2)
    if (Bindable(p)) port = p;
  ASSERT_NE(port, 0) << "no free port in " << low << "-" << high;

  // The kernel does connect a plain socket to itself on this port.
  sockaddr_in to = Loopback(port);
  bool reached = false;
  for (int i = 0; i < attempts && !reached; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in mine = {};
    socklen_t len = sizeof mine;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &len) == 0 &&
        mine.sin_port == to.sin_port) {
      reached = true;
      linger abort = {1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    close(fd);
  }
  if (!reached) GTEST_SKIP() << "this kernel never gave a connect to " << port << " that port";

  std::string address = "127.0.0.1:" + std::to_string(port);
  Error e;
  NetEndPoint* ep = NetEndPoint::Create(address.c_str(), &e);
  int connected = 0, held = 0;
  for (int i = 0; i < attempts; ++i) {
    e.Clear();
    NetTransport* t = ep->Connect(&e);
    if (t) {
      ++connected;
      PortUsers open;
      held += UsersOf(port, open) && open.self;
      delete t;
      continue;
    }
    ASSERT_TRUE(e.HasId(MsgRpc::TcpConnect)) << Text(e);
  }
  delete ep;
  EXPECT_EQ(connected, 0) << "connections made to a port nobody listens on, " << held
                          << " of them to itself";
  EXPECT_NE(Text(e).find("TCP connect to " + address + " failed."), std::string::npos)
      << Text(e);
  // Free for a server: nothing of the connects is left on it, open or
  // closing (other programs' connections may take the port meanwhile).
  PortUsers after;
  ASSERT_TRUE(UsersOf(port, after));
  EXPECT_EQ(after.self, 0) << "a connection of the port to itself is left";
  // A socket another program has bound but not yet connected is in neither
  // table; it lets go of the port (or connects) in time, however loaded the
  // machine, while one of ours would stay.
  bool bindable = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!after.others && !(bindable = Bindable(port)) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    after = PortUsers();
    ASSERT_TRUE(UsersOf(port, after));
  }
  if (!after.others) {
    EXPECT_TRUE(bindable) << "the port is held after the connects";
  }
}

TEST(NetTcpWaits, BreakAndMaxWait) {
  Pair p;
  ASSERT_NE(p.server, nullptr);
  char buf[4];
  Error e;
  Dead dead;
  p.server->SetBreak(&dead);
  EXPECT_EQ(p.server->Receive(buf, sizeof buf, &e), -1);
  EXPECT_TRUE(e.CheckId(MsgRpc::Break));
  p.server->SetBreak(nullptr);

  qxtunable.Set("net.maxwait=1");
  e.Clear();
  EXPECT_EQ(p.server->Receive(buf, sizeof buf, &e), -1);
  qxtunable.Unset("net.maxwait");
  EXPECT_TRUE(e.CheckId(MsgRpc::MaxWait));
  EXPECT_NE(Text(e).find("TCP receive exceeded maximum configured duration of 1 seconds."),
            std::string::npos) << Text(e);
}

// A loopback port that listens, one nobody listens on, and one that drops
// connection attempts unanswered; -1 when this system cannot make it.
enum class Peer { Listens, Refuses, Drops };

int PortThat(Peer kind, std::vector<int>& held) {
  if (kind == Peer::Drops) return DroppingListener(held);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at = Loopback(0);
  socklen_t len = sizeof at;
  if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0 ||
      (kind == Peer::Listens && listen(fd, 8) != 0)) {
    close(fd);
    return -1;
  }
  // One that refuses stays bound too, so that nothing else is given its
  // port meanwhile.
  held.push_back(fd);
  return ntohs(at.sin_port);
}

long long MonotonicMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

TEST(NetTcpErrors, AConnectToAddressesThatAllDropHasOneBoundForThemAll) {
  // Two addresses of a host, neither answering: the bound is the caller's
  // wait, not one per address.
  std::vector<int> held;
  sockaddr_in addr[2] = {};
  addrinfo list[2] = {};
  for (int i = 0; i < 2; ++i) {
    const int port = DroppingListener(held);
    if (port < 0) {
      for (int fd : held) close(fd);
      GTEST_SKIP() << "a connect to a listener whose queue is full is answered here";
    }
    addr[i] = Loopback(port);
    list[i].ai_family = AF_INET;
    list[i].ai_socktype = SOCK_STREAM;
    list[i].ai_addr = reinterpret_cast<sockaddr*>(&addr[i]);
    list[i].ai_addrlen = sizeof(sockaddr_in);
    list[i].ai_next = i ? nullptr : &list[1];
  }
  qxtunable.Set("net.maxwait=1");
  ListEndPoint ep;
  Error e;
  const long long start = MonotonicMs();
  const int fd = ep.CreateSocket(NetTcpEndPoint::AT_CONNECT, list, AF_INET, &e, start + 1000);
  const long long took = MonotonicMs() - start;
  qxtunable.Unset("net.maxwait");
  for (int h : held) close(h);
  EXPECT_LT(fd, 0);
  EXPECT_GE(took, 900);
  EXPECT_LT(took, 1800);
  EXPECT_EQ(Text(e), "TCP connect exceeded maximum configured duration of 1 seconds.");
}

TEST(NetTcpWaits, AConnectIsBoundedByMaxWait) {
  struct Case {
    Peer peer;
    bool connects;
    const char* said;  // with %s for the address; null: only the connect line
    long long atLeastMs, belowMs;
  } cases[] = {
      {Peer::Listens, true, "", 0, 1000},
      {Peer::Refuses, false, nullptr, 0, 1000},
      {Peer::Drops, false,
       "TCP connect to %s failed.\n"
       "TCP connect exceeded maximum configured duration of 1 seconds.",
       900, 5000},
  };
  for (const Case& c : cases) {
    std::vector<int> held;
    const int port = PortThat(c.peer, held);
    if (port < 0) {
      for (int fd : held) close(fd);
      GTEST_SKIP() << "no such port here (a connect to a listener whose queue is full "
                      "answered?)";
    }
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // In a child, which its alarm ends: a connect the bound does not end
    // would hold the suite for the system's own timeout.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = Spawn([&]() {
      close(out[0]);
      qxtunable.Set("net.maxwait=1");
      Error e;
      NetEndPoint* ep = NetEndPoint::Create(address.c_str(), &e);
      Timer took;
      took.Start();
      NetTransport* t = ep->Connect(&e);
      const std::string said = std::to_string(took.Time()) + " " + Text(e);
      if (t) t->Send("x", 1, &e);
      delete t;
      delete ep;
      return write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size())
                 ? (t ? 0 : 1)
                 : 2;
    });
    close(out[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    close(out[0]);
    const int status = Wait(child);
    const long long ms = std::atoll(got.c_str());
    const std::string said = got.substr(got.find(' ') + 1);
    EXPECT_EQ(status, c.connects ? 0 : 1) << address << " (100 + a signal: killed): " << got;
    EXPECT_GE(ms, c.atLeastMs) << address << ": " << said;
    EXPECT_LT(ms, c.belowMs) << address << ": " << said;
    if (c.said && *c.said) {
      char want[256];
      std::snprintf(want, sizeof want, c.said, address.c_str());
      EXPECT_EQ(said, want);
    } else if (!c.said) {
      EXPECT_EQ(said.find("exceeded"), std::string::npos) << said;
      EXPECT_NE(said.find("TCP connect to " + address + " failed."), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
      // What it sent arrives: the socket left the connect as one the
      // transport can use.
      Error e;
      NetTransport* mine = nullptr;
      int fd = accept(held[0], nullptr, nullptr);
      if (fd >= 0) mine = new NetTcpTransport(fd);
      ASSERT_NE(mine, nullptr);
      char x = 0;
      EXPECT_EQ(mine->Receive(&x, 1, &e), 1) << Text(e);
      EXPECT_EQ(x, 'x');
      delete mine;
    }
    for (int fd : held) close(fd);
  }
}

TEST(NetTcpWaits, CloseAfterReadIsBoundedBySilentPeer) {
  Pair p;
  Error e;
  p.client->Send("x", 1, &e);
  char c;
  ASSERT_EQ(p.server->Receive(&c, 1, &e), 1);
  // The client never closes; the server's linger must end on its own.
  qxtunable.Set("net.maxwait=1");
  p.server->Close();
  qxtunable.Unset("net.maxwait");
  EXPECT_EQ(p.server->GetFd(), -1);
}

TEST(NetTcpWaits, ClientMismatchSeesTlsHello) {
  Pair p;
  Error e;
  const char hello[] = {22, 3, 1, 0, 5};
  p.client->Send(hello, sizeof hello, &e);
  p.server->ClientMismatch(&e);
  EXPECT_TRUE(e.HasId(MsgRpc::TcpPeerSsl));
  EXPECT_EQ(p.server->GetFd(), -1);
}

}  // namespace

namespace {

// A socket of this machine on the port (0: any), listening or only bound.
int LoopbackSocket(int port, bool listening) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listening && listen(fd, 4) != 0)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in a = {};
  socklen_t len = sizeof a;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : -1;
}

}  // namespace

// A socket handed over is the end point's listener only when it listens
// on the end point's own port; any other descriptor is left open, its
// owner's, and the end point binds its port itself.
TEST(NetTcpHanded, OnlyASocketListeningOnTheOwnPortIsTakenAndServes) {
  const int held = LoopbackSocket(0, true);
  ASSERT_GE(held, 0) << strerror(errno);
  const int port = PortOf(held);
  const int elsewhere = LoopbackSocket(0, true);
  const int bound = LoopbackSocket(0, false);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const struct {
    const char* what;
    int fd;
    bool taken;
  } cases[] = {{"another port's listener", elsewhere, false},
               {"a socket only bound", bound, false},
               {"a pipe", p[0], false},
               {"the own port's listener", held, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.fd, 0);
    Error e;
    NetEndPoint* ep = NetEndPoint::Create(("127.0.0.1:" + std::to_string(port)).c_str(), &e);
    auto* tcp = dynamic_cast<NetTcpEndPoint*>(ep);
    ASSERT_NE(tcp, nullptr) << Text(e);
    EXPECT_EQ(tcp->ListenOn(c.fd), c.taken);
    tcp->Listen(&e);
    if (c.taken) {
      // It listens on what it was handed: a connection made there is its.
      EXPECT_FALSE(e.Test()) << Text(e);
      NetEndPoint* client = NetEndPoint::Create(("127.0.0.1:" + std::to_string(port)).c_str(), &e);
      NetTransport* t = client->Connect(&e);
      ASSERT_NE(t, nullptr) << Text(e);
      NetTransport* accepted = tcp->Accept(&e);
      EXPECT_NE(accepted, nullptr) << Text(e);
      delete accepted;
      delete t;
      delete client;
    } else {
      // Its own bind meets the port held by the test's listener.
      EXPECT_TRUE(e.Test());
      EXPECT_GE(fcntl(c.fd, F_GETFD), 0) << "a descriptor not taken was closed";
    }
    delete ep;
  }
  EXPECT_LT(fcntl(held, F_GETFD), 0) << "the end point's listener outlived it";
  close(elsewhere);
  close(bound);
  close(p[0]);
  close(p[1]);
}
