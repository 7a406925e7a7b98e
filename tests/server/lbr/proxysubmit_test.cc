// Cache-on-submit on the replica's side of a relayed submit: the client's
// transfer callbacks reach a local connection, are passed on unchanged to
// the central server's, and leave the file in this root's archive only
// where the central server asked for it and accepted the submit.

#include "server/lbr/proxysubmit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/netendpoint.h"
#include "rpc/rpcservice.h"
#include "server/lbr/dmrpc.h"
#include "support/maptable.h"
#include "support/tunable.h"
#include "tests/server/lbr/lbrtest.h"

namespace {

std::vector<std::string> relayed;

void Note(Rpc* rpc, Error*) {
  StrPtr* f = rpc->GetVar("func");
  StrPtr* data = rpc->GetVar("data");
  relayed.push_back(std::string(f->Text()) + (data ? ":" + std::string(data->Text()) : ""));
}

const RpcDispatch kCentral[] = {{"funcHandler", Note}, {nullptr, nullptr}};

std::string Listen(RpcService& s) {
  Error e;
  s.SetEndpoint("127.0.0.1:0", &e);
  s.Listen(&e);
  StrPtr* a = s.GetEndPoint()->GetListenAddress(NetTransport::AF_PORT);
  return a ? a->Text() : "";
}

// The client C, the replica's request handler connection D with forwardTo
// set to U, and the central server S.
class CacheTest : public LbrRoot {
 protected:
  void SetUp() override {
    LbrRoot::SetUp();
    QXTunable::SelectVariant(QXTunable::VariantServer);
    qxtunable.Set("net.maxwait=10");
    relayed.clear();
    central.Dispatcher(kCentral);
    std::string down = Listen(replica), up = Listen(central);
    Error e;
    clientSvc.SetEndpoint(down.c_str(), &e);
    upSvc.SetEndpoint(up.c_str(), &e);
    c = std::make_unique<Rpc>(&clientSvc);
    c->Connect(&e);
    d = std::make_unique<DmRpc>(&replica, 1);
    d->Connect(&e);
    u = std::make_unique<Rpc>(&upSvc);
    u->Connect(&e);
    s = std::make_unique<Rpc>(&central);
    s->Connect(&e);
    ASSERT_FALSE(e.Test());
    map.Insert(StrRef("//depot/..."), StrRef("depot/..."));
    d->forwardTo = u.get();
    d->depotMap = &map;
    d->submitCache = &cache;
    dispatcher.Add(rpcServices);
    dispatcher.Add(proxySubmitTable);
    cache.Issued(StrRef("sig"));
  }
  void TearDown() override {
    d->submitCache = nullptr;
    for (Rpc* r : {c.get(), u.get()}) {
      r->Invoke("bye");
      r->FlushTransport();
    }
    LbrRoot::TearDown();
  }

  // The client sends func with vars; the replica handles it.
  void Client(const char* func, const std::vector<std::pair<const char*, std::string>>& vars) {
    for (auto& v : vars) c->SetVar(v.first, v.second.c_str());
    c->Invoke(func);
    c->FlushTransport();
    if (!started) d->DispatchOne(&dispatcher);  // the client's protocol
    started = true;
    d->DispatchOne(&dispatcher);
  }

  // One file's transfer: open, one write, then submit or forsake.
  void Transfer(const std::string& depotRec, const std::string& type, const std::string& text,
                const char* end = "dm-SubmitFile", const char* func2 = "sig") {
    Client("dm-LbrOpen", {{"depotName", "depot"}, {"depotRec", depotRec}, {"handle", "h"},
                          {"lbrType", type}, {"lbrRev", "1.1"}, {"func2", func2}});
    Client("lbr-WriteFile", {{"handle", "h"}, {"data", text}});
    Client(end, {{"handle", "h"}});
  }

  std::string Cached(const char* file, int kind = LbrKindBinary) {
    std::unique_ptr<Lbr> a = Make(kind, file, "1.1");
    Error e;
    std::string text = Fetch(a.get(), &e);
    return e.Test() ? "<none>" : text;
  }

  RpcService clientSvc, replica, upSvc, central;
  std::unique_ptr<Rpc> c, u, s;
  std::unique_ptr<DmRpc> d;
  MapTable map;
  ProxySubmitCache cache;
  RpcDispatcher dispatcher;
  bool started = false;
};

TEST_F(CacheTest, AnAcceptedSubmitLeavesItsFilesInTheLocalArchive) {
  Transfer("//depot/a.txt", "1", "hello\n");
  // Nothing is checked in before the central server has accepted.
  EXPECT_EQ(Cached("depot/a.txt"), "<none>");
  EXPECT_EQ(cache.Held(), 1);
  Error e;
  cache.Finish(1, &e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(Cached("depot/a.txt"), "hello\n");

  // The central server saw every message as the client sent it.
  u->FlushTransport();
  for (int i = 0; i < 4; ++i) s->DispatchOne(central.GetDispatcher());
  EXPECT_EQ(relayed, (std::vector<std::string>{"dm-LbrOpen", "lbr-WriteFile:hello\n",
                                               "dm-SubmitFile"}));
}

TEST_F(CacheTest, OnlyWhatTheCentralServerAskedForAndKeptIsCached) {
  struct Case {
    const char* what;
    std::string depotRec, type, end, func2;
    int accepted;
  } cases[] = {
      {"stored by archive trigger", "//depot/t1", "8", "dm-SubmitFile", "sig", 1},
      {"never asked for", "//depot/t2", "1", "dm-SubmitFile", "forged", 1},
      {"forsaken", "//depot/t3", "1", "lbr-ForsakeFile", "sig", 1},
      {"refused by the central server", "//depot/t4", "1", "dm-SubmitFile", "sig", 0},
      {"leaving the root", "//depot/../t5", "1", "dm-SubmitFile", "sig", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Transfer(k.depotRec, k.type, "x\n", k.end.c_str(), k.func2.c_str());
    Error e;
    cache.Finish(k.accepted, &e);
    std::string local = "depot/" + k.depotRec.substr(8);
    if (k.depotRec.find("..") == std::string::npos) {
      EXPECT_EQ(Cached(local.c_str()), "<none>");
    }
    EXPECT_FALSE(Exists("t5,d"));
    EXPECT_EQ(cache.Held(), 0);
  }
}

TEST_F(CacheTest, KeywordsAreCachedInTheirBareForm) {
  // Full copy with all keywords expanded.
  Transfer("//depot/k.txt", std::to_string(0x20 | LbrKindBinary), "id $Id: //depot/k.txt#3 $\n");
  Error e;
  cache.Finish(1, &e);
  EXPECT_EQ(Cached("depot/k.txt"), "id $Id$\n");
}

TEST_F(CacheTest, AConnectionWithoutCachingOnlyRelays) {
  d->mode = 0;
  Transfer("//depot/m.txt", "1", "m\n");
  Error e;
  cache.Finish(1, &e);
  EXPECT_EQ(Cached("depot/m.txt"), "<none>");
}

}  // namespace
