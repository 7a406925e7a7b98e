#include "rpc/rpc.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/netendpoint.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "rpc/rpctransport.h"
#include "support/debug.h"
#include "support/msgrpc.h"
#include "support/msgsupp.h"
#include "support/signaler.h"
#include "support/strarray.h"

namespace {

std::string Str(const StrPtr* s) { return s ? std::string(s->Text(), s->Length()) : "<none>"; }

// What the recording handlers saw, one line per message:
// "func: name=value name=value ...".
std::vector<std::string> seen;
std::vector<std::string> errors;
long long blobBytes = 0;
int peerDone = 0;

std::string Describe(Rpc* rpc) {
  std::string line = Str(rpc->GetVar("func")) + ":";
  StrRef var, val;
  for (int i = 0; rpc->GetVar(i, var, val); ++i) {
    std::string v = var == "sndbuf" || var == "rcvbuf" ? "N" : Str(&val);
    line += " " + Str(&var) + "=" + v;
  }
  for (int i = 0; i < rpc->GetArgc(); ++i) line += " [" + Str(rpc->GetArgi(i)) + "]";
  return line;
}

void Record(Rpc* rpc, Error*) { seen.push_back(Describe(rpc)); }

void RecordError(Rpc*, Error* e) {
  StrBuf b;
  e->Fmt(b);
  errors.push_back(b.Text());
}

void Fail(Rpc* rpc, Error* e) {
  seen.push_back(Describe(rpc));
  e->Set(MsgRpc::TooBig);  // any fatal message
}

void Blob(Rpc* rpc, Error*) { blobBytes += rpc->GetVar("data") ? rpc->GetVar("data")->Length() : 0; }

void Done(Rpc*, Error*) { peerDone = 1; }

// The outer message starts a nested dispatch and must find its own
// variables afterwards.
void Outer(Rpc* rpc, Error*) {
  rpc->Dispatch(Rpc::DfComplete, rpc->GetService()->GetDispatcher());
  seen.push_back("outer after: " + Str(rpc->GetVar("tag")));
}

// Fails, then dispatches again before it returns, as a command that
// flushes its callbacks on the way out does.
void FailThenDispatch(Rpc* rpc, Error* e) {
  e->Set(MsgRpc::TooBig);
  rpc->Dispatch(Rpc::DfComplete, rpc->GetService()->GetDispatcher());
  seen.push_back(std::string("failing after: ") + (e->Test() ? "failed" : "clear"));
}

void Inner(Rpc* rpc, Error*) {
  // A third level is refused at once: nothing is read.
  rpc->Dispatch(Rpc::DfComplete, rpc->GetService()->GetDispatcher());
  seen.push_back("inner after: " + Str(rpc->GetVar("tag")));
}

const RpcDispatch kRecording[] = {
    {"user-info", Record}, {"protocol", Record}, {"note", Record},   {"fail", Fail},
    {"outer", Outer},      {"inner", Inner},     {"x", Record},      {"blob", Blob},
    {"done", Done},        {"failing", FailThenDispatch},            {"errorHandler", RecordError},
    {nullptr, nullptr},
};

const RpcDispatch kCatchAll[] = {{"funcHandler", Record}, {nullptr, nullptr}};

std::string Listen(RpcService& s) {
  Error e;
  s.SetEndpoint("127.0.0.1:0", &e);
  s.Listen(&e);
  EXPECT_FALSE(e.Test());
  return Str(s.GetEndPoint()->GetListenAddress(NetTransport::AF_PORT));
}

class RpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QXTunable::SelectVariant(QXTunable::VariantDesktop);
    // Every wait of these tests ends on its own.
    qxtunable.Set("net.maxwait=10");
    seen.clear();
    errors.clear();
    blobBytes = 0;
    peerDone = 0;
    server.Dispatcher(kRecording);
    client.Dispatcher(kRecording);
    address = Listen(server);
  }
  void TearDown() override {
    // A closing transport that read last waits for its peer's end of
    // stream; leave it something to read so neither end waits.
    if (cli && srv && !cli->Dropped()) {
      cli->Invoke("note");
      cli->FlushTransport();
    }
    srv.reset();
    cli.reset();
    QXTunable::SelectVariant(QXTunable::VariantDesktop);
  }

  // Both ends in this process: the connect completes from the backlog.
  void ConnectPair() {
    Error e;
    client.SetEndpoint(address.c_str(), &e);
    cli = std::make_unique<Rpc>(&client);
    cli->Connect(&e);
    ASSERT_FALSE(e.Test());
    srv = std::make_unique<Rpc>(&server);
    srv->Connect(&e);
    ASSERT_FALSE(e.Test());
  }

  // A raw socket as the peer, for bytes an Rpc would never send.
  int ConnectRaw() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::atoi(address.substr(address.rfind(':') + 1).c_str())));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    Error e;
    srv = std::make_unique<Rpc>(&server);
    srv->Connect(&e);
    EXPECT_FALSE(e.Test());
    return fd;
  }

  void DispatchAll(Rpc* r) { r->Dispatch(Rpc::DfComplete, r->GetService()->GetDispatcher()); }

  RpcService server, client;
  std::unique_ptr<Rpc> srv, cli;
  std::string address;
};

// One variable and one frame as they are laid out on the wire.
std::string Var(const std::string& name, const std::string& value) {
  std::string out = name;
  out.push_back('\0');
  unsigned n = static_cast<unsigned>(value.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  return out + value + std::string(1, '\0');
}

std::string Header(unsigned n) {
  std::string h(5, '\0');
  for (int i = 0; i < 4; ++i) h[1 + i] = static_cast<char>((n >> (8 * i)) & 0xff);
  h[0] = static_cast<char>(h[1] ^ h[2] ^ h[3] ^ h[4]);
  return h;
}

std::string Frame(const std::string& body) { return Header(static_cast<unsigned>(body.size())) + body; }

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string ReadExactly(int fd, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, &out[got], n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

TEST(RpcDispatcher, LaterTablesOverrideAndBuiltinsRemain) {
  static const RpcDispatch mine[] = {{"protocol", Record}, {nullptr, nullptr}};
  RpcService s;
  s.Dispatcher(mine);
  EXPECT_EQ(s.GetDispatcher()->Find("protocol")->function, Record);
  const RpcDispatch* flush1 = s.GetDispatcher()->Find("flush1");
  ASSERT_NE(flush1, nullptr);
  EXPECT_STREQ(flush1->opName, "flush1");
  EXPECT_EQ(s.GetDispatcher()->Find("Protocol"), nullptr);  // case-sensitive
  EXPECT_EQ(s.GetDispatcher()->Find("funcHandler"), nullptr);
}

static void Other(Rpc*, Error*) {}

TEST(RpcDispatcher, TableAddedAfterALookupStillWinsAndFirstRowOfANameCounts) {
  static const RpcDispatch first[] = {{"work", Record}, {nullptr, nullptr}};
  static const RpcDispatch later[] = {{"work", Other}, {"work", Record}, {"more", Other},
                                      {nullptr, nullptr}};
  RpcDispatcher d;
  d.Add(first);
  ASSERT_NE(d.Find("work"), nullptr);
  EXPECT_EQ(d.Find("work")->function, Record);
  EXPECT_EQ(d.Find("more"), nullptr);
  d.Add(later);
  EXPECT_EQ(d.Find("work"), &later[0]);
  EXPECT_EQ(d.Find("more"), &later[2]);
}

TEST(RpcService, ProtocolVariablesAndHosts) {
  RpcService s;
  s.SetProtocolV("client=72");
  s.SetProtocolV("tag");
  s.SetProtocolV("x=a=b");
  RpcRecvBuffer r;
  r.GetBuffer()->Set(s.GetProtocolVars()->GetBuffer());
  Error e;
  r.Parse(&e);
  EXPECT_EQ(Str(r.GetVar("client")), "72");
  EXPECT_EQ(Str(r.GetVar("tag")), "");
  EXPECT_EQ(Str(r.GetVar("x")), "a=b");

  struct {
    const char* port;
    const char* host;
  } cases[] = {{"tcp:server:1666", "server"}, {"host:1666", "host"}, {"1666", ""}};
  for (auto& c : cases) {
    StrBuf host;
    Error he;
    RpcService::GetHost(StrRef(c.port), host, &he);
    EXPECT_EQ(std::string(host.Text(), host.Length()), c.host) << c.port;
  }
}

TEST_F(RpcTest, ProtocolMessageGoesFirstWithFuncLast) {
  client.SetProtocol(StrRef("client"), StrRef("72"));
  ConnectPair();
  cli->SetProtocolDynamic("api", StrRef("98"));
  cli->SetProtocolDynamic("api", StrRef("99"));
  cli->SetVar("x", "1");
  cli->SetVar("", "pos");
  cli->Invoke("user-info");
  cli->Invoke("note");
  cli->FlushTransport();
  for (int i = 0; i < 3; ++i) srv->DispatchOne(server.GetDispatcher());
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "protocol: client=72 api=99 sndbuf=N rcvbuf=N func=protocol",
                      "user-info: x=1 func=user-info [pos]", "note: func=note"}));
  EXPECT_EQ(cli->GetSendCount(), 2);  // the protocol message is not counted

  // "protocol" as the first function sends no extra one.
  seen.clear();
  Rpc second(&client);
  Error e;
  second.Connect(&e);
  Rpc accepted(&server);
  accepted.Connect(&e);
  second.SetVar("mine", "1");
  second.Invoke("protocol");
  second.Invoke("note");
  second.FlushTransport();
  accepted.DispatchOne(server.GetDispatcher());
  accepted.DispatchOne(server.GetDispatcher());
  EXPECT_EQ(seen, (std::vector<std::string>{"protocol: mine=1 func=protocol", "note: func=note"}));
  second.Invoke("note");
  second.FlushTransport();
}

TEST_F(RpcTest, FailedHandlersAndUnknownFunctionsDoNotEndTheConversation) {
  ConnectPair();
  cli->Invoke("nosuch");
  cli->Invoke("fail");
  cli->Invoke("note");
  cli->Release();
  cli->FlushTransport();
  DispatchAll(srv.get());
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Internal function 'nosuch' unregistered!",
                        "Operation 'fail' failed.\nRpc buffer too big to send!"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"protocol: sndbuf=N rcvbuf=N func=protocol",
                                            "fail: func=fail", "note: func=note"}));
  EXPECT_FALSE(srv->GetRecvError()->Test());

  // The release flag is clear again for the next command.
  cli->Invoke("note");
  cli->ReleaseFinal();
  cli->FlushTransport();
  DispatchAll(srv.get());
  EXPECT_EQ(seen.size(), 4u);

  // A funcHandler takes what no table names.
  server.Dispatcher(kCatchAll);
  cli->Invoke("other");
  cli->Release();
  cli->FlushTransport();
  DispatchAll(srv.get());
  EXPECT_EQ(seen.back(), "other: func=other");
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(RpcTest, NestedDispatchKeepsItsMessageAndStopsAtTwoLevels) {
  ConnectPair();
  cli->SetVar("tag", "outer");
  cli->Invoke("outer");
  cli->SetVar("tag", "inner");
  cli->Invoke("inner");
  cli->Release();
  cli->Invoke("note");
  cli->Release();
  cli->FlushTransport();
  DispatchAll(srv.get());
  EXPECT_EQ(seen, (std::vector<std::string>{"protocol: sndbuf=N rcvbuf=N func=protocol",
                                            "inner after: inner", "outer after: outer"}));
  DispatchAll(srv.get());
  EXPECT_EQ(seen.back(), "note: func=note");
}

TEST_F(RpcTest, AHandlerKeepsItsErrorAcrossTheHandlersItDispatches) {
  ConnectPair();
  cli->Invoke("failing");
  cli->Invoke("note");
  cli->Release();
  cli->FlushTransport();
  DispatchAll(srv.get());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], "note: func=note");
  EXPECT_EQ(seen[2], "failing after: failed");
  // The failure is reported once the failing handler returns.
  ASSERT_EQ(errors.size(), 1u);
}

TEST_F(RpcTest, EchoAndLoopbackAndArguments) {
  ConnectPair();
  srv->SetVar("arg", "hi");
  srv->Invoke("echo");
  srv->SetVar("x", "1");
  srv->SetVar("", "a0");
  srv->Loopback(srv->GetDispatchError());
  EXPECT_EQ(Str(srv->GetVar("x")), "1");
  EXPECT_EQ(Str(srv->GetArgi(0)), "a0");
  Error e;
  EXPECT_EQ(srv->GetArgi(1, &e), nullptr);
  EXPECT_TRUE(e.CheckId(MsgRpc::NoPoss));
  srv->FlushTransport();

  // The client's built-in "echo" prints the argument.
  int saved = dup(1);
  char path[] = "/tmp/rpc_echo_XXXXXX";
  int fd = mkstemp(path);
  dup2(fd, 1);
  cli->DispatchOne(client.GetDispatcher());  // protocol
  cli->DispatchOne(client.GetDispatcher());  // echo
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string printed(16, '\0');
  printed.resize(static_cast<size_t>(pread(fd, &printed[0], printed.size(), 0)));
  close(fd);
  unlink(path);
  EXPECT_EQ(printed, "hi\n");
}

TEST_F(RpcTest, EchoIsFramedExactlyOnTheWire) {
  int fd = ConnectRaw();
  srv->Invoke("protocol");
  srv->SetVar("arg", "hi");
  srv->Invoke("echo");
  srv->FlushTransport();
  std::string protocol = Frame(Var("func", "protocol"));
  std::string echo = Frame(Var("arg", "hi") + Var("func", "echo"));
  EXPECT_EQ(ReadExactly(fd, protocol.size() + echo.size()), protocol + echo);
  EXPECT_EQ(std::string("\x19\x19\0\0\0", 5), echo.substr(0, 5));
  close(fd);
}

// A message sent in parts as its variables are made is the message sent
// whole, byte for byte; announced at another length than it comes out,
// the conversation ends with nothing more sent.
TEST_F(RpcTest, AMessageSentInPartsIsFramedAsOneSentWhole) {
  const std::string body = Var("a", "1") + Var("b", std::string(300, 'x')) + Var("c", "3") +
                           Var("func", "echo");
  struct Case {
    const char* what;
    int announced;  // beside the body's length
    bool whole;     // the bytes read are the frame sent whole
  } cases[] = {
      {"as made", 0, true},
      {"announced short", -1, false},
      {"announced long", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = ConnectRaw();
    srv->Invoke("protocol");
    const std::string protocol = Frame(Var("func", "protocol"));
    srv->SetVar("a", "1");
    srv->StartParts(static_cast<int>(body.size()) + c.announced);
    srv->SetVar("b", StrRef(std::string(300, 'x').c_str()));
    srv->SendPart();
    srv->SetVar("c", "3");
    const int sent = srv->InvokeOne("echo");
    srv->FlushTransport();
    EXPECT_EQ(srv->Dropped(), !c.whole);
    if (c.whole) {
      EXPECT_EQ(sent, static_cast<int>(Frame(body).size()));
      EXPECT_EQ(ReadExactly(fd, protocol.size() + body.size() + 5), protocol + Frame(body));
    } else {
      EXPECT_TRUE(srv->GetSendError()->CheckId(MsgRpc::PartsLength));
      srv->SetVar("a", "b");
      EXPECT_EQ(srv->InvokeOne("note"), 0);
      // The peer is not left waiting for the rest of the frame: the stream
      // ends (a read that waits is cut after 10 s and fails the check).
      timeval wait{10, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      const std::string got = ReadExactly(fd, protocol.size() + body.size() + 100);
      EXPECT_LT(got.size(), protocol.size() + body.size() + 5);
      char more;
      EXPECT_EQ(read(fd, &more, 1), 0);
    }
    close(fd);
  }
}

TEST_F(RpcTest, BadFramesEndTheConversation) {
  std::string pastEnd = Var("func", "x");
  pastEnd[5] = 9;  // value length 9, one byte present
  struct Case {
    const char* what;
    std::string bytes;
    const ErrorId* want;
  } cases[] = {
      {"10-byte header", Header(10) + std::string(10, 'a'), &MsgRpc::NotQX},
      {"over the limit", Header(536870911), &MsgRpc::NotQX},
      {"bad check byte", std::string("\x01\x0e\0\0\0", 5), &MsgRpc::NotQX},
      {"variable past the body", Frame(pastEnd + std::string(4, '\0')), &MsgRpc::NotQX},
      {"no func", Frame(Var("other", "value")), &MsgSupp::NoParm},
      {"short body", Header(200) + "abc", &MsgRpc::Read},
      {"closed", "", &MsgRpc::Closed},
  };
  for (const Case& c : cases) {
    seen.clear();
    int fd = ConnectRaw();
    // A good 11-byte message first: it runs, and the bad one ends dispatch.
    WriteAll(fd, Frame(Var("func", "x")) + c.bytes);
    shutdown(fd, SHUT_WR);
    DispatchAll(srv.get());
    EXPECT_EQ(seen, std::vector<std::string>{"x: func=x"}) << c.what;
    EXPECT_TRUE(srv->GetRecvError()->CheckId(*c.want)) << c.what;
    EXPECT_TRUE(srv->Dropped());
    srv->SetVar("a", "b");
    EXPECT_EQ(srv->InvokeOne("note"), 0) << c.what;  // sticky: nothing more is sent
    close(fd);
  }
}

TEST_F(RpcTest, AnnouncedLengthIsNotAllocatedBeforeItArrives) {
  int fd = ConnectRaw();
  WriteAll(fd, Header(536870910) + std::string(1000, 'z'));
  shutdown(fd, SHUT_WR);
  srv->DispatchOne(server.GetDispatcher());
  EXPECT_TRUE(srv->GetRecvError()->CheckId(MsgRpc::Read));
  EXPECT_LT(srv->GetRecvBuffer()->GetBuffer()->BufSize(), 1u << 20);
  close(fd);
}

TEST_F(RpcTest, AMessageOverTheReceiveLimitEndsTheConversationUnread) {
  int fd = ConnectRaw();
  srv->SetRecvLimit(1000);
  // Only the header: the limit is told from it, no body is waited for.
  WriteAll(fd, Frame(Var("pad", std::string(900, 'p')) + Var("func", "x")) + Header(1001));
  DispatchAll(srv.get());
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(srv->GetRecvError()->CheckId(MsgRpc::TooBigBeforeCommand));
  StrBuf text;
  srv->GetRecvError()->Fmt(text);
  EXPECT_NE(std::string(text.Text()).find("message of 1001 bytes refused; at most 1000 bytes"),
            std::string::npos)
      << text.Text();
  close(fd);
}

// The interrupt clean-up runs on the signaler's own thread while the main
// thread goes on sending: the stream must come out whole.
TEST_F(RpcTest, AnInterruptFlushNeverRacesTheMainThreadsSends) {
  ConnectPair();
  std::thread reader([this] {
    while (!peerDone && !srv->Dropped()) srv->DispatchOne(server.GetDispatcher());
  });
  std::atomic<bool> stop{false};
  std::thread interrupts([&stop] {
    while (!stop) signaler.Intr();
  });
  const int kMessages = 2000;
  long long sent = 0;
  std::string blob(6000, 'b');
  for (int i = 0; i < kMessages && !cli->Dropped(); ++i) {
    int n = 1 + (i * 997) % static_cast<int>(blob.size());
    cli->SetVar("data", StrRef(blob.data(), n));
    cli->Invoke("blob");
    sent += n;
  }
  cli->Invoke("done");
  cli->FlushTransport();
  reader.join();
  stop = true;
  interrupts.join();
  StrBuf why;
  srv->GetRecvError()->Fmt(why);
  EXPECT_FALSE(srv->Dropped()) << why.Text();
  EXPECT_FALSE(cli->Dropped());
  EXPECT_EQ(peerDone, 1);
  EXPECT_EQ(blobBytes, sent);
}

// Runs fn in a forked child whose exit status is fn's result; the alarm
// bounds a child that hangs.
pid_t StartChild(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    _exit(fn());
  }
  return pid;
}

int WaitChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr int kBlobs = 1024;
constexpr int kBlobSize = 1024;  // 1 MiB each way

// Streams 1 MiB at the peer while the peer does the same, then waits for
// the peer's "done". Returns 0 when everything arrived.
int StreamBothWays(Rpc* r, bool compress, bool starts) {
  Error e;
  if (compress && starts) r->StartCompression(&e);
  std::string blob(kBlobSize, 'q');
  for (int i = 0; i < kBlobs; ++i) {
    blob[0] = static_cast<char>(i);
    r->SetVar("data", StrRef(blob.data(), kBlobSize));
    r->InvokeDuplex("blob");
  }
  r->FlushDuplex();
  r->Invoke("done");
  r->FlushTransport();
  while (!peerDone && !r->Dropped()) r->DispatchOne(r->GetService()->GetDispatcher());
  if (r->Dropped() || e.Test()) return 2;
  if (blobBytes != static_cast<long long>(kBlobs) * kBlobSize) return 3;
  if (r->GetForwardCount() != 0) return 4;
  return 0;
}

TEST_F(RpcTest, BothSidesStreamAtOnceWithAndWithoutCompression) {
  for (bool compress : {false, true}) {
    blobBytes = 0;
    peerDone = 0;
    std::string where = address;
    pid_t pid = StartChild([&]() {
      Error e;
      client.SetEndpoint(where.c_str(), &e);
      Rpc r(&client);
      r.Connect(&e);
      if (e.Test()) return 1;
      // Gone without closing: a close that read last would wait for us.
      _exit(StreamBothWays(&r, compress, true));
      return 0;
    });
    Rpc r(&server);
    Error e;
    r.Connect(&e);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(StreamBothWays(&r, compress, false), 0) << "compress " << compress;
    EXPECT_EQ(WaitChild(pid), 0) << "compress " << compress;
  }
}

void Collect(void* context, const StrPtr& line) {
  static_cast<std::vector<std::string>*>(context)->push_back(line.Text());
}

TEST_F(RpcTest, DuplexWindowSendsFlushMarkersAndBoundsTheUnacknowledged) {
  std::string where = address;
  pid_t pid = StartChild([&]() {
    Error e;
    client.SetEndpoint(where.c_str(), &e);
    Rpc r(&client);
    r.Connect(&e);
    r.Dispatch(Rpc::DfComplete, client.GetDispatcher());
    // Gone without closing: a close that read last would wait for us.
    _exit(r.GetRecvError()->Test() ? 1 : 0);
    return 0;
  });
  Rpc r(&server);
  Error e;
  r.Connect(&e);
  ASSERT_FALSE(e.Test());

  std::vector<std::string> lines;
  QXDebugConfig config;
  config.SetHook(Collect, &lines);
  config.Install();
  qxtunable.Set("rpc=2");
  std::string value(480, 'v');  // about 500 bytes a message
  std::vector<int> bytes;
  for (int i = 0; i < 10; ++i) {
    r.SetVar("data", StrRef(value.c_str()));
    r.InvokeDuplex("blob");
    EXPECT_LE(r.GetForwardCount(), 2000) << i;
  }
  r.FlushDuplex();
  EXPECT_EQ(r.GetForwardCount(), 0);
  r.Release();
  r.FlushTransport();
  qxtunable.Set("rpc=0");
  EXPECT_EQ(WaitChild(pid), 0);

  std::vector<std::string> invoked;
  for (const std::string& l : lines)
    if (l.rfind("Rpc invoking ", 0) == 0) invoked.push_back(l.substr(13, l.size() - 14));
  ASSERT_GE(invoked.size(), 4u);
  EXPECT_EQ(invoked[0], "protocol");
  EXPECT_EQ(invoked[1], "blob");
  EXPECT_EQ(invoked[2], "blob");
  EXPECT_EQ(invoked[3], "flush1");  // after the second message
}

TEST_F(RpcTest, PeerClosingDuringADuplexWaitEndsIt) {
  std::string where = address;
  pid_t pid = StartChild([&]() {
    Error e;
    client.SetEndpoint(where.c_str(), &e);
    Rpc r(&client);
    r.Connect(&e);
    r.DispatchOne(client.GetDispatcher());  // one message, then gone
    _exit(0);
    return 0;
  });
  Rpc r(&server);
  Error e;
  r.Connect(&e);
  ASSERT_FALSE(e.Test());
  std::string value(5000, 'v');
  r.SetVar("data", StrRef(value.c_str()));
  r.InvokeDuplex("blob");  // over the high mark: waits for a "flush2"
  EXPECT_TRUE(r.GetRecvError()->Test());
  EXPECT_EQ(WaitChild(pid), 0);
}

}  // namespace

namespace {

TEST_F(RpcTest, OversizedBodyIsRefusedAndNothingIsSent) {
  int fd = ConnectRaw();
  srv.reset();
  // A second raw connection, accepted as a bare transport.
  int fd2 = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ASSERT_EQ(connect(fd2, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  Error e;
  RpcTransport t(server.GetEndPoint()->Accept(&e));
  ASSERT_FALSE(e.Test());

  // The length is checked before a byte is read, so the text can be short.
  char small[16] = "func";
  StrRef huge(small, RpcFrame::kMaxBody + 1);
  Error re, se;
  t.Send(&huge, &re, &se);
  EXPECT_TRUE(se.CheckId(MsgRpc::TooBig));
  EXPECT_TRUE(se.IsFatal());

  std::string body = Var("func", "echo");
  StrRef ok(body.data(), static_cast<int>(body.size()));
  Error se2;
  t.Send(&ok, &re, &se2);
  t.Flush(&re, &se2);
  EXPECT_FALSE(se2.Test());
  EXPECT_EQ(ReadExactly(fd2, 19), Frame(body));
  close(fd);
  close(fd2);
}

TEST_F(RpcTest, PeerAnnouncedBuffersSizeTheWindowWithinBounds) {
  ConnectPair();
  int own = srv->GetRecvBuffering();
  ASSERT_GT(own, 0);
  struct {
    int peerRcvbuf;
    int wantRev;
  } cases[] = {
      {100000, 100000 - 700},
      {1000, 2000},                  // never below rpc.himark
      {-5, 2000},                    // nonsense from the peer
      {2147483647, 16 * 1024 * 1024}, // capped
  };
  for (auto& c : cases) {
    srv->SetHiMark(4096, c.peerRcvbuf);
    EXPECT_EQ(srv->GetRevHiMark(), c.wantRev) << c.peerRcvbuf;
    EXPECT_GE(srv->GetHiMark(), 2000);
  }
  // An explicit rpc.himark wins.
  qxtunable.Set("rpc.himark=3000");
  Rpc fresh(&server);
  fresh.SetHiMark(4096, 100000);
  EXPECT_EQ(fresh.GetRevHiMark(), 3000);
}

TEST_F(RpcTest, AcknowledgementsCannotTakeTheWindowBelowZero) {
  ConnectPair();
  cli->SetVar("data", "x");
  cli->InvokeOver("note");  // the message and a "flush1", not waited for
  int outstanding = cli->GetForwardCount();
  ASSERT_GT(outstanding, 60);
  struct {
    const char* fseq;
    int want;
  } cases[] = {{"-5", outstanding}, {"10", outstanding - 10}, {"99999999999", 0}};
  for (auto& c : cases) {
    cli->SetVar("fseq", c.fseq);
    Error e;
    cli->Loopback(&e);
    cli->GotFlushed();
    EXPECT_EQ(cli->GetForwardCount(), c.want) << c.fseq;
  }
}

// The funcs of the frames that arrive on fd, besides "protocol": waiting
// (bounded) until there are want of them, then taking only what is there.
// in keeps a frame's first part for the next call.
std::vector<std::string> FramesArriving(int fd, size_t want, std::string& in) {
  std::vector<std::string> funcs;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, funcs.size() < want ? 10000 : 0) != 1) break;
    char buf[65536];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    in.append(buf, static_cast<size_t>(r));
    while (in.size() >= 5) {
      size_t n = 0;
      for (int i = 0; i < 4; ++i) n |= size_t(static_cast<unsigned char>(in[1 + i])) << (8 * i);
      if (in.size() - 5 < n) break;
      const std::string key = std::string("func") + '\0';
      std::string body = in.substr(5, n);
      size_t f = body.rfind(key);
      std::string func = f == std::string::npos ? "?" : body.substr(f + key.size() + 4).c_str();
      if (func != "protocol") funcs.push_back(func);
      in.erase(0, 5 + n);
    }
  }
  return funcs;
}

TEST_F(RpcTest, PushOutputSendsWhatWasInvokedOnceThereIsEnoughOfIt) {
  int fd = ConnectRaw();
  // About 500 bytes a message, and every push below the connection's own
  // buffer (net.bufsize), which would send by itself once full.
  std::string value(480, 'v');
  struct {
    int invoke;  // messages invoked before the push
    int push;    // bytes the push asks for
    int arrive;  // messages the peer then has, besides "protocol"
  } steps[] = {
      {3, 2000, 0},  // under the mark: still queued
      {1, 2000, 4},  // the mark passed: all of them go
      {1, 2000, 0},  // counted from the last push, not from the start
      {0, 1, 1},     // a smaller mark takes what is left
      {0, 1, 0},     // nothing new, nothing sent
  };
  std::string carry;
  for (auto& s : steps) {
    for (int i = 0; i < s.invoke; ++i) {
      srv->SetVar("data", StrRef(value.c_str()));
      srv->Invoke("note");
    }
    srv->PushOutput(s.push);
    std::vector<std::string> got = FramesArriving(fd, static_cast<size_t>(s.arrive), carry);
    EXPECT_EQ(got, std::vector<std::string>(s.arrive, "note")) << s.invoke << " " << s.push;
  }
  EXPECT_FALSE(srv->Dropped());
  srv.reset();
  close(fd);
}

}  // namespace
