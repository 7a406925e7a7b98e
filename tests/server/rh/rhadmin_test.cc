// The admin handlers a client reaches outside a command line: the abort a
// client sends instead of a callback, and the batch size of an import.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/rh/rhadmin.h"
#include "support/strbuf.h"
#include "tests/server/rh/rhtest.h"

namespace {

TEST(RhAdminImport, BatchSizeIsTheClientsWhenPositive) {
  struct Case {
    const char* line;  // null: not sent
    int want;
  } cases[] = {{nullptr, 5000}, {"0", 5000}, {"-20", 5000}, {"abc", 5000}, {"12", 12}};
  for (const Case& c : cases) {
    StrRef line(c.line ? c.line : "");
    EXPECT_EQ(AdminImportBatchSize(c.line ? &line : nullptr), c.want) << (c.line ? c.line : "-");
  }
}

using RhAdminTest = RhServerTest;

TEST_F(RhAdminTest, AbortedClientSideOperationEndsTheCommand) {
  AddUser("alice");
  Connect();
  std::vector<Seen> got = Call("dm-AbortCommand", CommandVars("alice"));
  ASSERT_EQ(Funcs(got), std::vector<std::string>{"client-Message"});
  EXPECT_EQ(MessageText(got[0]), "Client side operation(s) failed.  Command aborted.");
  // Ended: the connection goes on with the next command.
  // (counters lists the upgrade level every root has since start-up.)
  got = Call("user-counters", CommandVars("alice"));
  ASSERT_EQ(Funcs(got), std::vector<std::string>{"client-Message"});
  EXPECT_EQ(MessageText(got[0]).rfind("upgrade = ", 0), 0u) << MessageText(got[0]);
  EXPECT_EQ(Finish(), 0);
}

}  // namespace
