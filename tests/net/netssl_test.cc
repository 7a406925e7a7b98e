#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "net/netendpoint.h"
#include "net/netsslcredentials.h"
#include "net/netsslendpoint.h"
#include "net/netssltransport.h"
#include "support/error.h"
#include "support/msgrpc.h"
#include "support/timer.h"
#include "support/tunable.h"
#include "tests/net/nettest.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads exactly n bytes; false on error or early end.
bool ReadAll(NetTransport* t, char* buf, int n, Error* e) {
  int got = 0;
  while (got < n) {
    int r = t->Receive(buf + got, n - got, e);
    if (r <= 0) return false;
    got += r;
  }
  return true;
}

// A raw listening socket on the loopback address.
struct RawListener {
  RawListener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~RawListener() { close(fd); }
  int fd;
  int port;
};

int RawConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The SSL directory for the whole suite: generated once, named by QXSSLDIR.
ScratchDir* sslDir;

class NetSsl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NetSslEndPoint::Install();
    sslDir = dir = new ScratchDir;
    guard = new EnvGuard({"QXSSLDIR"});
    setenv("QXSSLDIR", dir->path().c_str(), 1);
    NetSslCredentials c;
    Error e;
    c.GenerateCredentials(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    NetSslCredentials r;
    r.ReadCredentials(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    fingerprint = r.GetFingerprint()->Text();
  }
  static void TearDownTestSuite() {
    delete guard;
    delete dir;
    NetEndPoint::SetFactory(NetEndPoint::KIND_SSL, nullptr);
  }
  void TearDown() override {
    qxtunable.Unset("net.maxwait");
    qxtunable.Unset("ssl.client.timeout");
  }

  // Listens on an ssl port of the loopback address.
  NetEndPoint* Listen(Error* e) {
    NetEndPoint* ep = NetEndPoint::Create("ssl:127.0.0.1:0", e);
    ep->Listen(e);
    return ep;
  }
  static std::string Port(NetEndPoint* ep, const char* prefix) {
    StrPtr* a = ep->GetListenAddress(NetTransport::AF_PORT);
    return std::string(prefix) + "127.0.0.1" + std::strrchr(a->Text(), ':');
  }

  // A child connects over TLS and runs client, which tells whether all
  // went well; this end runs server on the accepted transport, then sends
  // the one byte the child waits for before it closes.
  void Connected(const std::function<bool(NetTransport*)>& client,
                 const std::function<void(NetTransport*)>& server) {
    Error e;
    NetEndPoint* ep = Listen(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    std::string port = Port(ep, "ssl:");
    pid_t child = Spawn([&]() {
      Error ce;
      NetEndPoint* cep = NetEndPoint::Create(port.c_str(), &ce);
      NetTransport* t = cep->Connect(&ce);
      if (!t || ce.Test()) return 1;
      t->DoHandshake(&ce);
      if (ce.Test() || !client(t)) return 2;
      char c;
      if (!ReadAll(t, &c, 1, &ce)) return 3;
      delete t;
      delete cep;
      return 0;
    });
    NetTransport* t = ep->Accept(&e);
    ASSERT_NE(t, nullptr) << Text(e);
    t->DoHandshake(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    server(t);
    t->Send("x", 1, &e);
    delete t;
    EXPECT_EQ(Wait(child), 0);
    delete ep;
  }

  static ScratchDir* dir;
  static EnvGuard* guard;
  static std::string fingerprint;
};

ScratchDir* NetSsl::dir;
EnvGuard* NetSsl::guard;
std::string NetSsl::fingerprint;

TEST_F(NetSsl, EncryptedExchangeBothWays) {
  Error e;
  NetEndPoint* ep = Listen(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  StrBuf mine;
  ep->GetMyFingerprint(mine);
  EXPECT_EQ(fingerprint, mine.Text());
  StrBuf expires;
  ep->GetExpiration(expires);
  EXPECT_NE(std::string(expires.Text()).find("GMT"), std::string::npos);
  std::string port = Port(ep, "ssl:");
  const int kBulk = 3 << 20;

  pid_t child = Spawn([&]() {
    Error ce;
    NetEndPoint* cep = NetEndPoint::Create(port.c_str(), &ce);
    NetTransport* t = cep->Connect(&ce);
    if (!t || ce.Test()) return 1;
    t->DoHandshake(&ce);
    if (ce.Test()) return 2;
    StrBuf fp, type;
    t->GetPeerFingerprint(fp);
    t->GetEncryptionType(type);
    if (fingerprint != fp.Text() || std::string(type.Text()) != "encrypted") return 3;
    std::string bulk(kBulk, 'x');
    for (int i = 0; i < kBulk; ++i) bulk[i] = static_cast<char>(i * 7);
    t->Send(bulk.data(), kBulk, &ce);
    std::string back(kBulk, 0);
    if (!ReadAll(t, &back[0], kBulk, &ce) || back != bulk) return 4;
    t->Send("bye", 3, &ce);
    delete t;
    delete cep;
    return ce.Test() ? 5 : 0;
  });

  NetTransport* t = ep->Accept(&e);
  ASSERT_NE(t, nullptr) << Text(e);
  t->ClientMismatch(&e);
  EXPECT_FALSE(e.Test()) << Text(e);
  t->DoHandshake(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  StrBuf fp("x");
  t->GetPeerFingerprint(fp);
  EXPECT_EQ(fp.Length(), 0);
  std::string got(kBulk, 0);
  ASSERT_TRUE(ReadAll(t, &got[0], kBulk, &e)) << Text(e);
  for (int i = 0; i < kBulk; i += 4099) ASSERT_EQ(got[i], static_cast<char>(i * 7)) << i;
  t->Send(got.data(), kBulk, &e);
  char bye[3];
  ASSERT_TRUE(ReadAll(t, bye, 3, &e)) << Text(e);
  EXPECT_EQ(std::string(bye, 3), "bye");
  EXPECT_EQ(Wait(child), 0);
  delete t;
  delete ep;
}

// Both ends send and receive at once through windows of varying size, the
// way the buffered stream drives a transport, well past what the socket
// buffers hold: every byte arrives, in order, and neither end stalls.
bool Duplex(NetTransport* t, unsigned seedOut, unsigned seedIn, int n) {
  auto pattern = [](unsigned seed, int n) {
    std::string s(n, 0);
    for (int i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131u + seed) >> 3);
    return s;
  };
  std::string out = pattern(seedOut, n), in(n, 0);
  NetIoPtrs io{&out[0], &out[0], &in[0], &in[0]};
  Error se, re;
  unsigned r = seedOut;
  while ((io.sendPtr != &out[0] + n || io.recvPtr != &in[0] + n) && !se.Test() && !re.Test()) {
    r = r * 1103515245u + 12345u;
    // A send window only grows until its bytes are taken, as the
    // stream's does.
    char* end = io.sendPtr + 1 + static_cast<int>((r >> 8) % 70000);
    if (end > &out[0] + n) end = &out[0] + n;
    if (end > io.sendEnd) io.sendEnd = end;
    io.recvEnd = io.recvPtr + 1 + static_cast<int>((r >> 12) % 50000);
    if (io.recvEnd > &in[0] + n) io.recvEnd = &in[0] + n;
    if (!t->SendOrReceive(io, &se, &re)) break;
  }
  return !se.Test() && !re.Test() && in == pattern(seedIn, n);
}

TEST_F(NetSsl, BothEndsSendingAtOnceGetEveryByte) {
  const int kBulk = 12 << 20;
  Connected([&](NetTransport* t) { return Duplex(t, 2, 1, kBulk); },
            [&](NetTransport* t) { EXPECT_TRUE(Duplex(t, 1, 2, kBulk)); });
}

// Records read ahead of the caller count as input waiting, so that a relay
// choosing which side to read does not wait on a socket already drained.
TEST_F(NetSsl, InputReadAheadCountsAsPending) {
  const int kRecord = 16384, kSent = 3 * kRecord;
  auto client = [&](NetTransport* t) {
    // Sent once the server's handshake is over, so that none of it is read
    // with the handshake.
    Error ce;
    char c;
    if (!ReadAll(t, &c, 1, &ce)) return false;
    std::string bulk(kSent, 'p');
    t->Send(bulk.data(), kSent, &ce);
    return !ce.Test();
  };
  Connected(client, [&](NetTransport* t) {
    Error e;
    t->Send("g", 1, &e);
    // Wait until all three records are in the socket.
    Timer timer;
    timer.Start();
    int queued = 0;
    while (queued <= kSent && timer.Time() < 10000) {
      pollfd p{t->GetFd(), POLLIN, 0};
      poll(&p, 1, 50);
      ioctl(t->GetFd(), FIONREAD, &queued);
    }
    ASSERT_GT(queued, kSent);
    std::string got(kSent, 0);
    ASSERT_TRUE(ReadAll(t, &got[0], kRecord, &e)) << Text(e);
    EXPECT_GT(t->PendingInput(), 0);
    ASSERT_TRUE(ReadAll(t, &got[kRecord], kSent - kRecord, &e)) << Text(e);
    EXPECT_EQ(got, std::string(kSent, 'p'));
    EXPECT_EQ(t->PendingInput(), 0);
  });
}

TEST_F(NetSsl, ClearTextClientGetsTheClearTextMessage) {
  Error e;
  NetEndPoint* ep = Listen(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  std::string port = Port(ep, "");
  const std::string want =
      "Failed client connect, server using SSL.\nClient must add SSL protocol prefix to QXPORT.";

  pid_t child = Spawn([&]() {
    Error ce;
    NetEndPoint* cep = NetEndPoint::Create(port.c_str(), &ce);
    NetTransport* t = cep->Connect(&ce);
    if (!t) return 1;
    t->Send("plain words", 11, &ce);
    std::string reply;
    char buf[256];
    int n;
    while ((n = t->Receive(buf, sizeof buf, &ce)) > 0) reply.append(buf, n);
    delete t;
    delete cep;
    return reply == want ? 0 : 2;
  });

  NetTransport* t = ep->Accept(&e);
  ASSERT_NE(t, nullptr) << Text(e);
  pollfd p = {t->GetFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  t->ClientMismatch(&e);
  ASSERT_TRUE(e.CheckId(MsgRpc::SslCleartext)) << Text(e);
  StrBuf reply;
  e.Fmt(reply);
  Error se;
  t->Send(reply.Text(), reply.Length(), &se);
  EXPECT_FALSE(se.Test()) << Text(se);
  // The reply went out in the clear and the connection is closed.
  EXPECT_LT(t->GetFd(), 0);
  EXPECT_EQ(Wait(child), 0);
  delete t;
  delete ep;
}

TEST_F(NetSsl, SslClientOnAClearTextPortFails) {
  Error e;
  NetEndPoint* ep = NetEndPoint::Create("127.0.0.1:0", &e);
  ep->Listen(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  std::string port = Port(ep, "ssl:");
  pid_t child = Spawn([&]() {
    Error ce;
    NetEndPoint* cep = NetEndPoint::Create(port.c_str(), &ce);
    NetTransport* t = cep->Connect(&ce);
    if (!t) return 1;
    t->DoHandshake(&ce);
    delete t;
    delete cep;
    return ce.HasId(MsgRpc::SslConnect) ? 0 : 2;
  });
  NetTransport* t = ep->Accept(&e);
  ASSERT_NE(t, nullptr);
  // The peek looks only briefly; let the client's hello arrive first.
  pollfd p = {t->GetFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  t->ClientMismatch(&e);
  EXPECT_TRUE(e.HasId(MsgRpc::TcpPeerSsl)) << Text(e);
  delete t;
  EXPECT_EQ(Wait(child), 0);
  delete ep;
}

TEST_F(NetSsl, ClientHandshakeIsBounded) {
  struct Case {
    const char* tunables;
    int atLeastMs;
  } cases[] = {
      {"ssl.client.timeout=1", 900},
      {"ssl.client.timeout=30,net.maxwait=1", 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tunables);
    qxtunable.Set(c.tunables);
    // Accepted by the kernel, never answered.
    RawListener silent;
    std::string port = "ssl:127.0.0.1:" + std::to_string(silent.port);
    Error e;
    NetEndPoint* cep = NetEndPoint::Create(port.c_str(), &e);
    NetTransport* t = cep->Connect(&e);
    ASSERT_NE(t, nullptr) << Text(e);
    Timer timer;
    timer.Start();
    t->DoHandshake(&e);
    int ms = timer.Time();
    EXPECT_TRUE(e.CheckId(MsgRpc::SslConnect)) << Text(e);
    EXPECT_NE(Text(e).find("SSL connect to " + port + " failed"), std::string::npos) << Text(e);
    EXPECT_GE(ms, c.atLeastMs);
    EXPECT_LT(ms, 10000);
    EXPECT_LT(t->GetFd(), 0);
    delete t;
    delete cep;
    qxtunable.Unset("net.maxwait");
    qxtunable.Unset("ssl.client.timeout");
  }
}

TEST_F(NetSsl, ServerHandshakeIsBounded) {
  qxtunable.Set("net.maxwait=1");
  Error e;
  NetEndPoint* ep = Listen(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  StrPtr* a = ep->GetListenAddress(NetTransport::AF_PORT);
  int port = std::atoi(std::strrchr(a->Text(), ':') + 1);
  int quiet = RawConnect(port);
  ASSERT_GE(quiet, 0);
  NetTransport* t = ep->Accept(&e);
  ASSERT_NE(t, nullptr) << Text(e);
  Timer timer;
  timer.Start();
  t->ClientMismatch(&e);
  t->DoHandshake(&e);
  int ms = timer.Time();
  EXPECT_TRUE(e.CheckId(MsgRpc::SslAccept)) << Text(e);
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 5000);
  // Close does not wait past its own bound either.
  timer.Start();
  delete t;
  EXPECT_LT(timer.Time(), 3000);
  close(quiet);
  delete ep;
}

// A TLS server made directly with OpenSSL, serving one connection in a
// child: the certificate is whatever the test wants, and after the
// handshake the server says "hi" and ends TLS with a close notification.
pid_t RawTlsServer(int listenFd, EVP_PKEY* key, X509* cert) {
  return Spawn([=]() {
    signal(SIGPIPE, SIG_IGN);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_PrivateKey(ctx, key);
    SSL_CTX_use_certificate(ctx, cert);
    int fd = accept(listenFd, nullptr, nullptr);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) return 0;
    SSL_write(ssl, "hi", 2);
    SSL_shutdown(ssl);
    char c;
    while (read(fd, &c, 1) > 0) {
    }
    return 0;
  });
}

struct KeyAndCert {
  KeyAndCert() {
    FILE* f = std::fopen((*sslDir / "privatekey.txt").c_str(), "r");
    key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
  }
  ~KeyAndCert() {
    EVP_PKEY_free(key);
    X509_free(cert);
  }
  void MakeCert(long start, long end) {
    cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 3);
    X509_gmtime_adj(X509_getm_notBefore(cert), start);
    X509_gmtime_adj(X509_getm_notAfter(cert), end);
    X509_set_pubkey(cert, key);
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    X509_sign(cert, key, EVP_sha256());
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

class NetSslPeer : public NetSsl {
 protected:
  NetTransport* ConnectTo(int port, Error* e) {
    cep = NetEndPoint::Create(("ssl:127.0.0.1:" + std::to_string(port)).c_str(), e);
    return cep->Connect(e);
  }
  void TearDown() override {
    delete cep;
    NetSsl::TearDown();
  }
  NetEndPoint* cep = nullptr;
};

TEST_F(NetSslPeer, ExpiredServerCertificateIsRefused) {
  KeyAndCert kc;
  kc.MakeCert(-2 * 86400, -86400);
  RawListener l;
  pid_t child = RawTlsServer(l.fd, kc.key, kc.cert);
  Error e;
  NetTransport* t = ConnectTo(l.port, &e);
  ASSERT_NE(t, nullptr);
  t->DoHandshake(&e);
  EXPECT_TRUE(e.CheckId(MsgRpc::SslCertBadDates)) << Text(e);
  EXPECT_FALSE(e.HasId(MsgRpc::SslConnect)) << Text(e);
  StrBuf fp;
  t->GetPeerFingerprint(fp);
  EXPECT_EQ(fp.Length(), 0);
  delete t;
  EXPECT_EQ(Wait(child), 0);
}

TEST_F(NetSslPeer, PeerEndingTlsEndsTheStreamQuietly) {
  KeyAndCert kc;
  kc.MakeCert(-60, 86400);
  RawListener l;
  pid_t child = RawTlsServer(l.fd, kc.key, kc.cert);
  Error e;
  NetTransport* t = ConnectTo(l.port, &e);
  ASSERT_NE(t, nullptr);
  char buf[16];
  ASSERT_TRUE(ReadAll(t, buf, 2, &e)) << Text(e);
  EXPECT_EQ(std::string(buf, 2), "hi");
  StrBuf fp;
  t->GetPeerFingerprint(fp);
  EXPECT_EQ(fingerprint, fp.Text());
  EXPECT_EQ(t->Receive(buf, sizeof buf, &e), 0);
  EXPECT_FALSE(e.Test()) << Text(e);
  EXPECT_LT(t->GetFd(), 0);
  delete t;
  EXPECT_EQ(Wait(child), 0);
}

TEST_F(NetSsl, MaxWaitOnASilentPeer) {
  Error e;
  NetEndPoint* ep = Listen(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  std::string port = Port(ep, "ssl:");
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  pid_t child = Spawn([&]() {
    Error ce;
    NetEndPoint* cep = NetEndPoint::Create(port.c_str(), &ce);
    NetTransport* t = cep->Connect(&ce);
    if (!t) return 1;
    t->DoHandshake(&ce);
    char c;
    // Silent until the parent is done.
    if (read(done[0], &c, 1) < 0) return 2;
    delete t;
    delete cep;
    return ce.Test() ? 3 : 0;
  });
  NetTransport* t = ep->Accept(&e);
  ASSERT_NE(t, nullptr);
  t->DoHandshake(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  qxtunable.Set("net.maxwait=1");
  char buf[4];
  rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(t->Receive(buf, sizeof buf, &e), -1);
  getrusage(RUSAGE_SELF, &after);
  // The second of waiting is spent asleep, not asking the socket again.
  auto ms = [](const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
  };
  EXPECT_LT(ms(after) - ms(before), 200.0);
  EXPECT_TRUE(e.CheckId(MsgRpc::MaxWait)) << Text(e);
  EXPECT_EQ(Text(e), "TCP receive exceeded maximum configured duration of 1 seconds.");
  ASSERT_EQ(write(done[1], "x", 1), 1);
  delete t;
  EXPECT_EQ(Wait(child), 0);
  close(done[0]);
  close(done[1]);
  delete ep;
}

TEST_F(NetSsl, ListenNeedsASecureSslDir) {
  ScratchDir open;
  chmod(open.path().c_str(), 0755);
  EnvGuard g({"QXSSLDIR"});
  setenv("QXSSLDIR", open.path().c_str(), 1);
  Error e;
  NetEndPoint* ep = Listen(&e);
  EXPECT_TRUE(e.CheckId(MsgRpc::SslBadFsSecurity)) << Text(e);
  // No socket was opened: the address named is the one asked for, not one
  // a socket stands on (port 0 asked, no port given).
  EXPECT_EQ(std::string(ep->GetListenAddress(NetTransport::AF_PORT)->Text()), "ssl:127.0.0.1:0");
  StrBuf fp("x");
  ep->GetMyFingerprint(fp);
  EXPECT_EQ(fp.Length(), 0);
  delete ep;
}

TEST_F(NetSsl, OpensslClientCompletesAHandshake) {
  if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no openssl program";
  Error e;
  NetEndPoint* ep = Listen(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  StrPtr* a = ep->GetListenAddress(NetTransport::AF_PORT);
  std::string port = std::strrchr(a->Text(), ':') + 1;
  ScratchDir out;
  std::string log = out / "s_client.out";
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    alarm(20);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    dup2(fd, 1);
    dup2(fd, 2);
    dup2(in, 0);
    execl("/usr/bin/openssl", "openssl", "s_client", "-connect", ("127.0.0.1:" + port).c_str(),
          "-showcerts", static_cast<char*>(nullptr));
    _exit(127);
  }
  NetTransport* t = ep->Accept(&e);
  ASSERT_NE(t, nullptr) << Text(e);
  t->ClientMismatch(&e);
  t->DoHandshake(&e);
  EXPECT_FALSE(e.Test()) << Text(e);
  // With nothing to send, the program ends TLS and goes.
  char b[16];
  EXPECT_EQ(t->Receive(b, sizeof b, &e), 0);
  EXPECT_FALSE(e.Test()) << Text(e);
  delete t;
  EXPECT_EQ(Wait(child), 0);
  std::string text = ReadText(log);
  std::string cert = ReadText(dir->path() + "/certificate.txt");
  EXPECT_NE(text.find(cert), std::string::npos) << text;
  EXPECT_NE(text.find("O = Vostrell Autogen Cert"), std::string::npos) << text;
  EXPECT_NE(text.find("New, TLSv1."), std::string::npos) << text;
  // The program lists AES-256 first; the server's cheaper choice holds.
  EXPECT_NE(text.find("Cipher is TLS_AES_128_GCM_SHA256"), std::string::npos) << text;
  delete ep;
}

TEST(NetSslVersion, VersionStrings) {
  struct Case {
    unsigned long number;
    const char* text;
  } cases[] = {
      {0x30000130UL, "3.0.19"},
      {0x30200000UL, "3.2.0"},
      {0x1010117fUL, "1.1.1"},
      {0x0090819fUL, "0.9.8"},
  };
  for (const Case& c : cases) {
    StrBuf b;
    NetSslTransport::GetVersionString(b, c.number);
    EXPECT_STREQ(b.Text(), c.text) << std::hex << c.number;
  }
  // The library in use, as it names itself.
  StrBuf run;
  NetSslTransport::GetVersionString(run, OpenSSL_version_num());
  std::string own = OpenSSL_version(OPENSSL_VERSION);
  EXPECT_EQ(own.find(std::string("OpenSSL ") + run.Text() + " "), 0u) << own;
  Error e;
  NetSslTransport::ValidateRuntimeVsCompiletimeSSLVersion(&e);
  EXPECT_FALSE(e.Test());
}

}  // namespace
