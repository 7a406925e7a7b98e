// The admin handlers a client reaches outside a command line: the abort a
// client sends instead of a callback, and the batch size of an import.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/db/dbtableinfo.h"
#include "server/rh/rhadmin.h"
#include "support/strbuf.h"
#include "tests/server/rh/rhtest.h"

namespace {

// The rows are compared by position, so adding or moving a type in kRhSpecDepotTypes needs the
// same change here. Letters are case-sensitive: 's' is stream and 'S' server, 't' typemap and 'T'
// triggers.
TEST(RhSpecDepotTypes, EachTypeNamesTheTableThatHoldsItAndItsSpecCommand) {
  struct {
    const char* word;
    const char* table;
    char letter;
    SpecCmdType type;
  } want[] = {
      {"client", "db.domain", 'c', SpecClient},    {"label", "db.domain", 'l', SpecLabel},
      {"branch", "db.domain", 'b', SpecBranch},    {"depot", "db.domain", 'd', SpecDepot},
      {"typemap", "db.domain", 't', SpecTypeMap},  {"group", "db.group", 'g', SpecGroup},
      {"user", "db.user", 'u', SpecUser},          {"job", "db.job", 'j', SpecJob},
      {"stream", "db.domain", 's', SpecStream},    {"server", "db.server", 'S', SpecServer},
      {"protect", "db.protect", 'p', SpecProtect}, {"triggers", "db.trigger", 'T', SpecTriggers},
      {"jobspec", "db.bodtext", 'e', SpecForm},
  };
  int i = 0;
  for (const auto& w : want) {
    const RhSpecDepotType& t = kRhSpecDepotTypes[i++];
    // Stops the test at a table that ends early, before the loop indexes past its null terminator.
    ASSERT_NE(t.word, nullptr);
    EXPECT_STREQ(t.word, w.word);
    EXPECT_EQ(t.table, DbTableIndex(w.table)) << w.word;
    EXPECT_EQ(t.letter, w.letter) << w.word;
    EXPECT_EQ(t.type, w.type) << w.word;
    // Compares addresses: the lookup must return the table's own row, and a word listed twice
    // would give the earlier one.
    EXPECT_EQ(RhFindSpecDepotType(StrRef(w.word)), &t);
  }
  // After the loop i equals the number of expected rows, so this fails if the table has an extra
  // type.
  EXPECT_EQ(kRhSpecDepotTypes[i].word, nullptr);
  for (const char* other : {"Client", "change", "", "clients"})
    EXPECT_EQ(RhFindSpecDepotType(StrRef(other)), nullptr) << other;
}

// Anything not above zero falls back to 5000, text without digits included; 12 is taken as it is.
TEST(RhAdminImport, BatchSizeIsTheClientsWhenPositive) {
  struct Case {
    const char* line;  // null: not sent
    int want;
  } cases[] = {{nullptr, 5000}, {"0", 5000}, {"-20", 5000}, {"abc", 5000}, {"12", 12}};
  for (const Case& c : cases) {
    // StrRef is never built from null; an unsent value is passed as a null pointer in the call
    // below, which keeps it apart from an empty one.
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
  // rfind with position 0 can match just at the start, so this is a prefix test that leaves the
  // counter's value open.
  EXPECT_EQ(MessageText(got[0]).rfind("upgrade = ", 0), 0u) << MessageText(got[0]);
  EXPECT_EQ(Finish(), 0);
}

}  // namespace
