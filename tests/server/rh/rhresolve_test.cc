// resolve through a proxy: their revision, taken for a content or a branch
// resolve, is delivered by the proxy that caches it, and the resolve is
// recorded on the acknowledgement that follows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/rh/rhexternal.h"
#include "support/error.h"
#include "tests/server/rh/rhtest.h"

namespace {

// The proxy answers an acknowledgement by calling back its "confirm".
void Answer(Rpc* rpc, Error* e) {
  RhRecord(rpc, e);
  StrPtr* confirm = rpc->GetVar("confirm");
  if (!confirm) return;
  std::string func(confirm->Text(), static_cast<size_t>(confirm->Length()));
  rpc->CopyVars();
  rpc->Invoke(func.c_str());
}

const RpcDispatch kProxyTable[] = {
    {"px-DeliverFile", RhRecord},   {"client-Ack", Answer},         {"client-OpenFile", RhRecord},
    {"client-WriteFile", RhRecord}, {"client-CloseFile", RhRecord}, {nullptr, nullptr}};

class RhResolveProxyTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    RhInstallExternal();
    clientTables.push_back(kProxyTable);
    Workspace();
    AddDepot();
    WholeDepotView();
    StoreRevision("//depot/f", 1, "one\n");
    StoreRevision("//depot/f", 2, "two\n");
  }

  // //depot/f opened for integrate at #1 with one kind pending from #2.
  void Pending(int state) {
    StoreOpened("f", DmtActInteg, 1);
    DmContext dm(DmtTableList());
    Error e;
    DmrResolve r;
    r.Init(StrRef("//depot/f"), StrRef("//ws/f"));
    r.RSsfrev = 1;
    r.RSefrev = 2;
    r.RSstate = state;
    r.RSbfile = "//depot/f";
    r.RSbrev = 1;
    dm.PutResolve(r, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  struct Stored {
    int state = -1;
    int action = -1;
  };
  Stored Read() {
    Stored s;
    DmContext dm(DmtTableList());
    DbQuery q(dm.Tables());
    DbTable* res = q.GetDb(kDmtTabResolve, 1);
    DbTable* work = q.GetDb(kDmtTabWorking, 1);
    Error e;
    if (!q.LockAll(&e)) return s;
    DbCursor c(res);
    DmrResolve r;
    if (c.Scan(reinterpret_cast<char*>(&r), &e)) s.state = r.RSstate;
    DbCursor d(work);
    DmrWorking w;
    if (d.Scan(reinterpret_cast<char*>(&w), &e)) s.action = w.WOaction;
    return s;
  }
};

TEST_F(RhResolveProxyTest, TheProxyDeliversTheirRevision) {
  struct Case {
    const char* kind;
    int pending, done;
    const char* confirm2;
    int action;  // of the opened file after
  } cases[] = {
      {"content", 0x1, 0x2, "server-ResolvedContent", DmtActInteg},
      {"branch", 0x10, 0x20, "server-ResolvedBranchDone", DmtActBranch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Pending(c.pending);
    Connect({{"client", "80"}, {"proxy", "2"}, {"fileSize", "0"}});
    std::vector<Seen> got = Call(
        "user-resolve", CommandVars("alice", {{"func", "user-resolve"}, {"", "-at"}, {"", "//depot/f"}}));
    const Seen* px = FindSeen(got, "px-DeliverFile");
    ASSERT_TRUE(px) << Funcs(got).size();
    EXPECT_EQ(px->Var("path"), "/home/ws/f");
    EXPECT_EQ(px->Var("handle"), "resolve");
    EXPECT_EQ(px->Var("confirm2"), c.confirm2);
    EXPECT_EQ(px->Var("depotName"), "depot");
    EXPECT_TRUE(px->Has("integRec"));
    EXPECT_EQ(px->Var("func2").size(), 64u);
    // The proxy, not the server, writes the file.
    EXPECT_FALSE(FindSeen(got, "client-OpenFile"));
    EXPECT_EQ(Finish(), 0);
    Stored s = Read();
    EXPECT_EQ(s.state, c.done);
    EXPECT_EQ(s.action, c.action);
  }
}

}  // namespace
