/*
 * Drives server specs through their text form: a form is shown or put together by hand, submitted
 * to a ServerMgr, and the rows of the server table are read back. Each show, submit or delete goes
 * to a newly built manager, so what one step leaves for the next is what it stored. Submit and
 * Delete report their outcome as message text as well as a number, and the tests compare both.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/dm/dmrows.h"
#include "server/dm/dmspecadmin.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "tests/server/dm/dmspectest.h"

namespace {

class ServerSpec : public SpecTest {
 protected:
  std::unique_ptr<ServerMgr> Mgr() {
    Error e;
    std::unique_ptr<ServerMgr> m(new ServerMgr(dm.get(), &caller, &text, 0, &e));
    EXPECT_FALSE(e.Test()) << Messages(e);
    return m;
  }
  std::string Show(const char* name) {
    Error e;
    // The temporary manager lives until the end of this statement, long enough for FormOf to
    // return the form as a string of its own.
    std::string f = FormOf(*Mgr(), name, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return f;
  }
  // Values go in unquoted, so a caller whose value holds a blank must add the quotes, as the "edge
  // 2" case does.
  static std::string Form(const char* id, const char* type, const char* services) {
    return std::string("ServerID:\t") + id + "\nType:\t" + type + "\nServices:\t" + services +
           "\nAddress:\tqx:1666\n";
  }
  std::vector<DmrServer> Rows() { return AllRows<DmrServer>(dm->Tables(), kDmtTabServer); }
};

TEST_F(ServerSpec, ANewServerIsAStandardServer) {
  std::string f = Show("edge1");
  EXPECT_EQ(f.rfind("# A Vostrell Server Specification.\n", 0), 0u) << f;
  for (const char* line : {"\nServerID:\tedge1\n", "\nType:\tserver\n", "\nServices:\tstandard\n",
                           "\nDescription:\n\tCreated by bob.\n"})
    EXPECT_NE(f.find(line), std::string::npos) << line << " in\n" << f;
  // An empty Name is left out of the form, not shown as a blank field.
  EXPECT_EQ(f.find("\nName:\t"), std::string::npos) << f;

  // Starts at a value Submit does not return here, so a result that was never set can't pass for 0
  // or 1.
  int ret = -1;
  EXPECT_EQ(Submit(*Mgr(), f, &ret), "Server edge1 saved.\n");
  EXPECT_EQ(ret, 1);
  ASSERT_EQ(Rows().size(), 1u);
  // The standard service is kept as a mask: 0x1 for db-read and 0x2 for db-write, plus 0x100 and
  // 0x800.
  EXPECT_EQ(Rows()[0].SVservices, 0x903);
  EXPECT_EQ(Rows()[0].SVdesc, "Created by bob.\n");
  EXPECT_EQ(Submit(*Mgr(), Show("edge1"), &ret), "Server edge1 not changed.\n");
  EXPECT_EQ(ret, 0);
}

TEST_F(ServerSpec, ServicesByNameOrByTheWordsInTheText) {
  // A mask that equals a named service is shown by that name: db-read, db-write and rmt-auth give
  // 0x1 + 0x2 + 0x200 = 0x203, shown as QXAUTH. Without db-write, 0x201 has no such name and is
  // shown as words. In "my-db-read" the known word is found inside the text, and the rest is
  // dropped.
  struct Case {
    const char* services;
    long long mask;
    const char* shown;
  } cases[] = {
      {"forwarding-replica", 0xE5, "forwarding-replica"},
      {"db-read,rmt-auth", 0x201, "db-read,rmt-auth"},
      {"db-read,db-write,rmt-auth", 0x203, "QXAUTH"},
      {"my-db-read", 0x1, "db-read"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Submit(*Mgr(), Form("s1", "server", c.services)), "Server s1 saved.\n")
        << c.services;
    // The cases share the id s1, so each save must replace the row and not add one.
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].SVservices, c.mask) << c.services;
    EXPECT_NE(Show("s1").find(std::string("\nServices:\t") + c.shown + "\n"), std::string::npos)
        << c.services;
  }
}

TEST_F(ServerSpec, BadFieldsFailTheFormBeforeAnythingIsWritten) {
  struct Case {
    const char* id;
    const char* type;
    const char* services;
    const char* message;
  } cases[] = {
      {"s1", "server", "read-only", "Invalid server services 'read-only'."},
      {"s1", "replica", "standard", "Invalid server type 'replica'."},
      {"s,1", "server", "standard", "Commas (,) not allowed in 's,1'."},
  };
  for (const Case& c : cases) {
    std::string out = Submit(*Mgr(), Form(c.id, c.type, c.services));
    // Compares the start only, because the form may add lines after the message.
    EXPECT_EQ(out.rfind(c.message, 0), 0u) << out;
  }
  EXPECT_TRUE(Rows().empty());

  // A blank in the id becomes an underscore.
  EXPECT_EQ(Submit(*Mgr(), Form("\"edge 2\"", "broker", "broker")), "Server edge_2 saved.\n");
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].SVid, "edge_2");
  EXPECT_EQ(Rows()[0].SVtype, 2);
}

TEST_F(ServerSpec, DeletingAServer) {
  ASSERT_EQ(Submit(*Mgr(), Form("s1", "proxy", "proxy")), "Server s1 saved.\n");
  Error e;
  EXPECT_EQ(Mgr()->Delete(StrRef("s2"), 0, &e), 0);
  EXPECT_EQ(Messages(e), "Server 's2' doesn't exist.\n");
  EXPECT_EQ(Rows().size(), 1u);
  // Messages would otherwise still hold the refusal, and the next comparison is exact.
  e.Clear();
  EXPECT_EQ(Mgr()->Delete(StrRef("s1"), 0, &e), 1);
  EXPECT_EQ(Messages(e), "Server s1 deleted.\n");
  EXPECT_TRUE(Rows().empty());
}

}  // namespace
