#include "server/rh/rhdispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rpc/rpcservice.h"
#include "server/rh/rh.h"

namespace {

int Rows(const RpcDispatch* t) {
  int n = 0;
  while (t[n].opName) ++n;
  return n;
}

TEST(RhDispatch, TablesHoldTheirRowsOnce) {
  struct Case {
    const RpcDispatch* table;
    int rows;
  } cases[] = {{rhCommandTable, 182}, {rhProtocolTable, 4}, {rhLbrTable, 4},
               {rhRmtTable, 6},       {rhAuthForwardTable, 9}};
  for (auto& c : cases) {
    EXPECT_EQ(Rows(c.table), c.rows) << c.table[0].opName;
    std::set<std::string> names;
    for (int i = 0; c.table[i].opName; ++i) {
      EXPECT_TRUE(names.insert(c.table[i].opName).second) << c.table[i].opName;
      EXPECT_NE(c.table[i].function, nullptr) << c.table[i].opName;
    }
  }
}

TEST(RhDispatch, LookupFollowsTheRegistrationOrder) {
  RpcService plain, withAuth;
  RhAddDispatchTables(&plain, 0);
  RhAddDispatchTables(&withAuth, 1);
  const RpcDispatch* loginRow = nullptr;
  for (int i = 0; rhCommandTable[i].opName; ++i)
    if (std::string(rhCommandTable[i].opName) == "user-login") loginRow = &rhCommandTable[i];
  ASSERT_NE(loginRow, nullptr);

  for (RpcService* s : {&plain, &withAuth}) {
    RpcDispatcher* d = s->GetDispatcher();
    // The server's "protocol" shadows the library's, which does nothing.
    EXPECT_EQ(d->Find("protocol")->function, rhProtocol);
    EXPECT_EQ(d->Find("funcHandler")->function, rhFuncHandler);
    EXPECT_EQ(d->Find("errorHandler")->function, rhErrorHandler);
    // The library's own rows stay reachable.
    ASSERT_NE(d->Find("release"), nullptr);
    EXPECT_STREQ(d->Find("flush1")->opName, "flush1");
    ASSERT_NE(d->Find("lbr-WriteFile"), nullptr);
    ASSERT_NE(d->Find("rmt-Journal"), nullptr);
    ASSERT_NE(d->Find("dm-UpdateUserSpecF"), nullptr);
    // Names compare exactly.
    EXPECT_EQ(d->Find("user-Login"), nullptr);
    EXPECT_EQ(d->Find("user-login "), nullptr);
  }
  EXPECT_EQ(plain.GetDispatcher()->Find("user-login"), loginRow);
  const RpcDispatch* forwarded = withAuth.GetDispatcher()->Find("user-login");
  EXPECT_EQ(forwarded, &rhAuthForwardTable[2]);
  // A command the forwarding table lacks still runs locally.
  EXPECT_NE(withAuth.GetDispatcher()->Find("user-sync"), nullptr);
  EXPECT_EQ(withAuth.GetDispatcher()->Find("user-sync"), plain.GetDispatcher()->Find("user-sync"));
}

}  // namespace
