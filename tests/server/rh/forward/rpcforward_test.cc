#include "server/rh/forward/rpcforward.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/netendpoint.h"
#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "support/md5.h"
#include "support/tunable.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string Str(const StrPtr* s) { return s ? std::string(s->Text(), s->Length()) : "<none>"; }

// What one end received: function name and variables of each message.
struct Seen {
  std::string func;
  std::map<std::string, std::string> vars;
};
std::vector<Seen> seen;

void Record(Rpc* rpc, Error*) {
  Seen s;
  StrRef var, val;
  for (int i = 0; rpc->GetVar(i, var, val); ++i) s.vars[Str(&var)] = Str(&val);
  s.func = s.vars["func"];
  seen.push_back(s);
}

// Window messages are recorded too, not answered.
const RpcDispatch kRecord[] = {
    {"funcHandler", Record}, {"flush1", Record}, {"flush2", Record}, {nullptr, nullptr}};

std::string Listen(RpcService& s) {
  Error e;
  s.SetEndpoint("127.0.0.1:0", &e);
  s.Listen(&e);
  EXPECT_FALSE(e.Test());
  return Str(s.GetEndPoint()->GetListenAddress(NetTransport::AF_PORT));
}

// A client C, the forwarder's two connections D (to C) and U, and the
// server S at the other end of U; every end in this process.
class ForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QXTunable::SelectVariant(QXTunable::VariantDesktop);
    qxtunable.Set("net.maxwait=10");
    seen.clear();
    clientSvc.Dispatcher(kRecord);
    serverSvc.Dispatcher(kRecord);
    std::string downAddr = Listen(downSvc);
    std::string serverAddr = Listen(serverSvc);
    Error e;
    clientSvc.SetEndpoint(downAddr.c_str(), &e);
    upSvc.SetEndpoint(serverAddr.c_str(), &e);
    c = std::make_unique<Rpc>(&clientSvc);
    c->Connect(&e);
    d = std::make_unique<Rpc>(&downSvc);
    d->Connect(&e);
    u = std::make_unique<Rpc>(&upSvc);
    u->Connect(&e);
    s = std::make_unique<Rpc>(&serverSvc);
    s->Connect(&e);
    ASSERT_FALSE(e.Test());
    fwd = std::make_unique<RpcForward>(d.get(), u.get());
  }

  void TearDown() override {
    fwd.reset();
    for (Rpc* r : {c.get(), s.get()}) {
      r->Invoke("bye");
      r->FlushTransport();
    }
    for (Rpc* r : {d.get(), u.get()}) r->FlushTransport();
  }

  // The server speaks; the forwarder relays n messages; the client reads
  // what reached it.
  void ServerSays(const char* func, const std::vector<std::pair<const char*, std::string>>& vars,
                  int relayed) {
    for (auto& v : vars) s->SetVar(v.first, v.second.c_str());
    s->Invoke(func);
    s->FlushTransport();
    for (int i = 0; i < relayed; ++i) fwd->ForwardOne();
    d->FlushTransport();
  }

  const Seen* Last(const char* func) {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->func == func) return &*it;
    return nullptr;
  }

  // Reads messages on r until one named func arrived.
  const Seen* ReadUntil(Rpc* r, const char* func) {
    for (int i = 0; i < 8 && !Last(func); ++i) r->DispatchOne(r->GetService()->GetDispatcher());
    return Last(func);
  }

  RpcService clientSvc, downSvc, upSvc, serverSvc;
  std::unique_ptr<Rpc> c, d, u, s;
  std::unique_ptr<RpcForward> fwd;
};

TEST_F(ForwardTest, TheServersWindowReachesTheClientInASizeItCanHold) {
  // The kernel doubles a requested receive buffer: 1500 asked gives 3000.
  int size = 1500;
  ASSERT_EQ(setsockopt(d->GetInputFd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
  ASSERT_EQ(d->GetRecvBuffering(), 3000);
  struct {
    const char* himark;
    const char* relayed;
  } cases[] = {{"8000", "3000"}, {"2000", "2000"}, {"5000", "2500"}};
  // The server's protocol message travels first.
  bool first = true;
  for (auto& k : cases) {
    seen.clear();
    ServerSays("flush1", {{"himark", k.himark}, {"other", "kept"}}, first ? 2 : 1);
    first = false;
    const Seen* got = ReadUntil(c.get(), "flush1");
    ASSERT_NE(got, nullptr) << k.himark;
    EXPECT_EQ(got->vars.at("himark"), k.relayed) << k.himark;
    EXPECT_EQ(got->vars.at("other"), "kept");
  }
}

TEST_F(ForwardTest, TheServerHearsTheAcknowledgementBeforeItIsReadAgain) {
  ServerSays("note", {}, 2);
  ReadUntil(c.get(), "note");
  // The client answers flush1 as any client does, on its own thread.
  std::thread client([this] {
    RpcDispatcher std;
    std.Add(rpcServices);
    c->DispatchOne(&std);
    c->FlushTransport();
  });
  s->SetVar("fseq", "6000");
  s->SetVar("himark", "4000");
  s->Invoke("flush1");
  s->FlushTransport();
  fwd->ForwardOne();  // returns only once the client's flush2 went up
  client.join();
  EXPECT_EQ(fwd->Outstanding(), 0);
  const Seen* ack = ReadUntil(s.get(), "flush2");
  ASSERT_NE(ack, nullptr);
  EXPECT_EQ(ack->vars.at("fseq"), "6000");
}

std::string Md5(const std::vector<std::string>& parts) {
  MD5 md;
  for (auto& p : parts) md.Update(p.data(), static_cast<int>(p.size()));
  StrBuf out;
  md.Final(out);
  return out.Text();
}

class ChainTest : public ForwardTest {
 protected:
  // The server's challenge reaches the client; the client's answer, with
  // vars, reaches the server through the forwarder.
  const Seen* Answer(const std::vector<std::pair<std::string, std::string>>& vars) {
    seen.clear();
    // Each side's protocol message goes first, once.
    ServerSays("client-Crypto", {{"token", "tok"}, {"serverAddress", "named:1"}}, started ? 1 : 2);
    ReadUntil(c.get(), "client-Crypto");
    for (auto& v : vars) c->SetVar(v.first.c_str(), v.second.c_str());
    c->Invoke("crypto");
    c->FlushTransport();
    if (!started) d->DispatchOne(fwd->DownDispatcher());
    started = true;
    d->DispatchOne(fwd->DownDispatcher());
    u->FlushTransport();
    return ReadUntil(s.get(), "crypto");
  }
  bool started = false;
  std::string Own() { return Str(d->GetAddress(2)); }
  std::string ClientAddr() { return Str(d->GetPeerAddress(2)); }
  std::string Reached() { return Str(u->GetPeerAddress(2)); }
};

TEST_F(ChainTest, AFirstForwarderReportsTheClientAndAClientsOwnCaddrAsAnAttack) {
  const Seen* got = Answer({{"daddr", Own()}, {"caddr", "6.6.6.6"}});
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->vars.at("attack"), "caddr");
  EXPECT_EQ(got->vars.at("caddr"), ClientAddr());
  EXPECT_EQ(got->vars.at("daddr0"), Reached());
  EXPECT_EQ(got->vars.count("svrname0"), 0u);
  EXPECT_EQ(got->vars.at("dhash0"), Md5({"caddr", "tok", Reached()}));
  EXPECT_EQ(fwd->AttackCount(), 1);
}

TEST_F(ChainTest, ASecondForwarderAddsItsNumberedHopAndAnAddressItWasNotAskedFor) {
  const Seen* got = Answer({{"daddr", Own()}, {"daddr0", "9.9.9.9:1"}, {"dhash0", "x"}});
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->vars.at("caddr1"), ClientAddr());
  EXPECT_EQ(got->vars.at("daddr1"), Reached());
  EXPECT_EQ(got->vars.at("attack1"), Own());
  EXPECT_EQ(got->vars.at("dhash1"), Md5({Own(), "tok", Reached()}));
  EXPECT_EQ(got->vars.count("attack"), 0u);
  // Where it was asked to go, nothing is flagged.
  got = Answer({{"daddr", Own()}, {"daddr0", Own()}});
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->vars.count("attack1"), 0u);
  EXPECT_EQ(got->vars.at("dhash1"), Md5({"tok", Reached()}));
}

TEST_F(ChainTest, TheServiceTicketIsTheOneStoredForTheAddressDialled) {
  ScratchDir dir;
  std::string file = dir.path() + "/tickets";
  // A ticket stored for the address the server names itself must not be
  // the one mixed in.
  std::ofstream(file) << "named:1=svc:WRONG\n" << Reached() << "=svc:RIGHT\n";
  StrRef user("svc"), tickets(file.c_str());
  fwd->SetServiceUser(&user, &tickets);
  const Seen* got = Answer({{"daddr", Own()}});
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->vars.at("svrname0"), "svc");
  EXPECT_EQ(got->vars.at("dhash0"), Md5({"svc", "RIGHT", "tok", Reached()}));
}

}  // namespace
