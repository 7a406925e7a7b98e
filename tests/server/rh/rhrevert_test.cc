// revert through a proxy: a have revision the proxy caches is delivered by
// it, and the opened file is released on the acknowledgement that follows.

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

// The proxy calls back the "confirm" of an acknowledgement or of a check,
// reporting its copy as changed.
void Answer(Rpc* rpc, Error* e) {
  RhRecord(rpc, e);
  StrPtr* confirm = rpc->GetVar("confirm");
  if (!confirm) return;
  // The name is copied by its length into a string of its own, so it holds whatever the calls
  // below do to the variables of rpc.
  std::string func(confirm->Text(), static_cast<size_t>(confirm->Length()));
  rpc->CopyVars();
  // Set after CopyVars, so that this status stands in the reply. It goes back for client-Ack as
  // well as for client-CheckFile, since both share this handler.
  rpc->SetVar("status", "exists");
  rpc->Invoke(func.c_str());
}

// Only the acknowledgement and the check are answered; the other functions are just recorded, and
// the null pair ends the table.
const RpcDispatch kProxyTable[] = {
    {"px-DeliverFile", RhRecord},   {"client-Ack", Answer},         {"client-CheckFile", Answer},
    {"client-OpenFile", RhRecord},  {"client-WriteFile", RhRecord}, {"client-CloseFile", RhRecord},
    {nullptr, nullptr}};

class RhRevertProxyTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    RhInstallExternal();
    clientTables.push_back(kProxyTable);
    Workspace();
    AddDepot();
    WholeDepotView();
    StoreRevision("//depot/f", 1, "one\n");
  }


  // Counts every row of the opened files table, whatever its file. A failed lock gives -1, so it
  // can't pass for the 0 the test expects.
  int OpenedCount() {
    DmContext dm(DmtTableList());
    DbQuery q(dm.Tables());
    DbTable* t = q.GetDb(kDmtTabWorking, 1);
    Error e;
    if (!q.LockAll(&e)) return -1;
    DbCursor c(t);
    DmrWorking w;
    int n = 0;
    while (c.Scan(reinterpret_cast<char*>(&w), &e)) ++n;
    return n;
  }

};

TEST_F(RhRevertProxyTest, TheProxyRestoresTheHaveRevision) {
  struct Case {
    const char* what;
    const char* level;
    bool checked;
  } cases[] = {
      {"a client that checks its file first", "80", true},
      {"a client without the check", "0", false},
  };
  // Both cases run on the same database: the first revert must release the file before StoreOpened
  // opens it again for the second.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreOpened("f", DmtActEdit, 1);
    // With a limit of 0, the four bytes of "one\n" are over it, which makes the file the proxy's
    // to deliver.
    Connect({{"client", c.level}, {"proxy", "2"}, {"fileSize", "0"}});
    std::vector<Seen> got =
        Call("user-revert", CommandVars("alice", {{"func", "user-revert"}, {"", "//depot/f"}}));
    // Level 80 brings a client-CheckFile before the delivery, level 0 none; what follows must be
    // the same for both.
    EXPECT_EQ(FindSeen(got, "client-CheckFile") != nullptr, c.checked);
    const Seen* px = FindSeen(got, "px-DeliverFile");
    ASSERT_TRUE(px) << Funcs(got).size();
    EXPECT_EQ(px->Var("path"), "/home/ws/f");
    EXPECT_EQ(px->Var("handle"), "revert");
    EXPECT_EQ(px->Var("depotName"), "depot");
    EXPECT_TRUE(px->Has("workRec"));
    EXPECT_TRUE(px->Has("perms"));
    EXPECT_TRUE(px->Has("type"));
    EXPECT_EQ(px->Var("func2").size(), 64u);
    // No client-OpenFile means the content was not sent from the server itself.
    EXPECT_FALSE(FindSeen(got, "client-OpenFile"));
    const Seen* ack = FindSeen(got, "client-Ack");
    ASSERT_TRUE(ack);
    // Answer has called this function back by now, and that callback is what takes the row away,
    // hence the count of 0 below.
    EXPECT_EQ(ack->Var("confirm"), "dm-ReleaseFile");
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(OpenedCount(), 0);
  }
}

}  // namespace
