/*
 * Checks the dispatch tables three ways: as arrays, walked up to the null name that ends them;
 * through the dispatchers of two services, which differ only in the second argument given to
 * RhAddDispatchTables; and against the server command table, whose names, aliases and flag strings
 * must agree with the handlers. Where two tables hold the same name, the row address or handler
 * pointer tells which one answered. The tests call no handler.
 */
#include "server/rh/rhdispatch.h"

#include <ctype.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rpc/rpcservice.h"
#include "server/rh/rh.h"
#include "support/servercommands.h"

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
      // For a name already in the set, insert gives false in second, so a duplicate fails at its
      // second row.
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
  // The index pins user-login to the third row of the forwarding table; a row put before it
  // changes the number needed here.
  EXPECT_EQ(forwarded, &rhAuthForwardTable[2]);
  // A command the forwarding table lacks still runs locally.
  EXPECT_NE(withAuth.GetDispatcher()->Find("user-sync"), nullptr);
  EXPECT_EQ(withAuth.GetDispatcher()->Find("user-sync"), plain.GetDispatcher()->Find("user-sync"));
}

const RpcDispatch* CommandRow(const std::string& name) {
  for (int i = 0; rhCommandTable[i].opName; ++i)
    if (rhCommandTable[i].opName == "user-" + name) return &rhCommandTable[i];
  return nullptr;
}

// The table the handlers parse their flags from names every command of the
// dispatch table and nothing else; another name of a command runs its
// handler with its flags.
TEST(RhDispatch, EveryCommandHasItsRowOfFlags) {
  for (int i = 0; rhCommandTable[i].opName; ++i) {
    const std::string op = rhCommandTable[i].opName;
    // Only user- rows are looked up, with the five-character prefix cut off: "user-sync" is sought
    // as "sync".
    if (op.compare(0, 5, "user-") != 0) continue;
    const ServerCommand* c = FindServerCommand(op.c_str() + 5);
    ASSERT_NE(c, nullptr) << op;
    if (std::string(c->command) == c->name) continue;
    const RpcDispatch* command = CommandRow(c->command);
    ASSERT_NE(command, nullptr) << op << " names " << c->command;
    EXPECT_EQ(command->function, rhCommandTable[i].function) << op;
    const ServerCommand* own = FindServerCommand(c->command);
    ASSERT_NE(own, nullptr) << c->command;
    EXPECT_EQ(own->command, std::string(own->name)) << "an alias names a command, not an alias";
    // Both or neither may be null. This is checked apart because the string comparison below runs
    // just when both are set.
    EXPECT_EQ(c->flags == nullptr, own->flags == nullptr) << op;
    if (c->flags && own->flags) {
      EXPECT_STREQ(c->flags, own->flags) << op;
    }
  }
  // Starting from an empty string, the strict less-than refuses an empty name, a repeat and a name
  // out of order.
  std::string last;
  for (const ServerCommand* c = kServerCommands; c->name; ++c) {
    const std::string name = c->name;
    EXPECT_LT(last, name) << "ordered, each once";
    last = name;
    // A sub-command's command is in the dispatch table.
    EXPECT_NE(CommandRow(name.substr(0, name.find(' '))), nullptr) << name;
    if (!c->flags) continue;
    // An option string: letters, each with at most one marker after it.
    for (const char* f = c->flags; *f; ++f) {
      EXPECT_TRUE(isalnum(static_cast<unsigned char>(*f))) << name << ": " << c->flags;
      // Steps over the marker so that the loop lands on the next letter: in "ab:c" it visits a, b
      // and c. A second marker in a row, as in "b::", is met as a letter and fails.
      if (f[1] == ':' || f[1] == '#' || f[1] == '.' || f[1] == '+') ++f;
    }
  }
  EXPECT_EQ(FindServerCommand("Sync"), nullptr);
  EXPECT_STREQ(ServerCommandFlags("nosuch"), "");
}

}  // namespace
