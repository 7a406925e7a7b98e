// sync through a proxy: the server hands each file to the proxy to deliver
// instead of sending the content, and the have list moves only when the
// acknowledgement that follows comes back.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/lbr/lbr.h"
#include "server/rh/rhexternal.h"
#include "support/error.h"
#include "tests/server/rh/rhtest.h"

namespace {

// Whether the proxy answers "client-Ack" by calling back its "confirm".
bool confirmAcks = true;

void Ack(Rpc* rpc, Error* e) {
  RhRecord(rpc, e);
  StrPtr* confirm = rpc->GetVar("confirm");
  if (!confirmAcks || !confirm) return;
  std::string func(confirm->Text(), static_cast<size_t>(confirm->Length()));
  rpc->CopyVars();
  rpc->Invoke(func.c_str());
}

const RpcDispatch kProxyTable[] = {
    {"px-DeliverFile", RhRecord}, {"client-Ack", Ack},           {"client-OpenFile", RhRecord},
    {"client-WriteFile", RhRecord}, {"client-CloseFile", RhRecord}, {nullptr, nullptr}};

class RhSyncProxyTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    RhInstallExternal();
    confirmAcks = true;
    clientTables.push_back(kProxyTable);
    Workspace();
    AddDepot();
    WholeDepotView();
  }

  void Submit(int rev, const std::string& content) { StoreRevision("//depot/f", rev, content); }

  // The revision of //depot/f the have list gives ws, 0 for none.
  int HaveRev() {
    DmContext dm(DmtTableList());
    DbQuery q(dm.Tables());
    DbTable* t = q.GetDb(dm.HaveTable(), 1);
    Error e;
    if (!q.LockAll(&e)) return -1;
    DbCursor c(t);
    DmrHave h;
    int rev = 0;
    while (c.Scan(reinterpret_cast<char*>(&h), &e))
      if (h.HAcfile == StrRef("//ws/f")) rev = h.HArev;
    return rev;
  }

  static const Seen* Find(const std::vector<Seen>& got, const std::string& func) {
    return FindSeen(got, func);
  }
};

TEST_F(RhSyncProxyTest, TheProxyDeliversAndTheHaveListFollowsItsAcknowledgement) {
  Submit(1, "one\n");
  Submit(2, "two\n");
  // Files over the proxy's size limit (none here) are its to deliver.
  Connect({{"client", "80"}, {"proxy", "2"}, {"fileSize", "0"}});
  struct Case {
    const char* what;
    const char* arg;
    bool confirms;
    int haveAfter;
  } cases[] = {
      {"acknowledged", "//depot/f#1", true, 1},
      {"never acknowledged", "//depot/f#2", false, 1},
      {"acknowledged later", "//depot/f#2", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    confirmAcks = c.confirms;
    // A variable without a name is an argument.
    std::vector<Seen> got =
        Call("user-sync", CommandVars("alice", {{"func", "user-sync"}, {"", c.arg}}));
    const Seen* px = Find(got, "px-DeliverFile");
    ASSERT_TRUE(px) << Funcs(got).size();
    EXPECT_EQ(px->Var("path"), "/home/ws/f");
    EXPECT_EQ(px->Var("action"), "add");
    EXPECT_EQ(px->Var("confirm"), "dm-TookFile");
    EXPECT_EQ(px->Var("handle"), "sync");
    EXPECT_EQ(px->Var("depotName"), "depot");
    EXPECT_TRUE(px->Has("haveRec"));
    EXPECT_TRUE(px->Has("revRec"));
    // The proxy fetches the content with the signature it was given.
    EXPECT_EQ(px->Var("func2").size(), 64u);
    // The content itself does not travel from here.
    EXPECT_FALSE(Find(got, "client-OpenFile"));
    const Seen* ack = Find(got, "client-Ack");
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->Var("action"), "add");
    EXPECT_EQ(ack->Var("haveRec"), px->Var("haveRec"));
    EXPECT_EQ(HaveRev(), c.haveAfter);
  }
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhSyncProxyTest, AFileWithinTheProxysLimitIsSentAsUsual) {
  Submit(1, "one\n");
  Connect({{"client", "80"}, {"proxy", "2"}, {"fileSize", "100"}});
  std::vector<Seen> got = Call("user-sync", CommandVars("alice", {{"func", "user-sync"}}));
  EXPECT_FALSE(Find(got, "px-DeliverFile"));
  const Seen* write = Find(got, "client-WriteFile");
  ASSERT_TRUE(write);
  EXPECT_EQ(write->Var("data"), "one\n");
  EXPECT_EQ(HaveRev(), 1);
  EXPECT_EQ(Finish(), 0);
}

}  // namespace
