// integrate, copy, merge and integrated against a running qxd, as a user
// runs them: a tree branched, submitted, changed on its source and
// integrated again, with the result synced into a second workspace.

#include <string>

#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "tests/e2e/e2edepot.h"

namespace {

class IntegTest : public DepotTest {
 protected:
  void SetUp() override {
    DepotTest::SetUp();
    Workspace("ws2", "alice");
    InRoot([&](DmContext& dm, Error& e) {
      PutViewLines(dm, "ws2", {{"//depot/...", "//ws2/..."}}, &e);
    });
  }
  QxOptions In(const std::string& client) {
    QxOptions o;
    o.client = o.dir = client;
    return o;
  }
  std::string Rel(const std::string& f) const { return Path("ws") + "/rel/" + f; }
};

TEST_F(IntegTest, BranchSubmitChangeIntegrateResolveSubmit) {
  Submit("//depot/main/a", "a1\nshared\n");
  Submit("//depot/main/b", "b1\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);

  int c1 = PendingChange();
  QxResult r = Qx({"integrate", "-c", std::to_string(c1), "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "//depot/rel/a#1 - branch/sync from //depot/main/a#1\n"
            "//depot/rel/b#1 - branch/sync from //depot/main/b#1\n");
  EXPECT_EQ(ReadFile("ws/rel/a"), "a1\nshared\n");
  r = Qx({"submit", "-c", std::to_string(c1)});
  ASSERT_EQ(r.status, 0) << r.err << r.out;

  // Nothing new on main: nothing to do.
  r = Qx({"integrate", "//depot/main/...", "//depot/rel/..."});
  EXPECT_EQ(r.err, "//depot/main/... - all revision(s) already integrated.\n");

  // Change one file on main: exactly that file is opened, based on what
  // was branched.
  Submit("//depot/main/a", "a2\nshared\n");
  int c2 = PendingChange();
  r = Qx({"integrate", "-o", "-c", std::to_string(c2), "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/rel/a#1 - integrate from //depot/main/a#2 using base //depot/main/a#1\n");
  // A second integrate of the same revision adds nothing.
  r = Qx({"integrate", "//depot/main/...", "//depot/rel/..."});
  EXPECT_EQ(r.err, "//depot/main/... - all revision(s) already integrated in pending changelist.\n");

  r = Qx({"resolve", "-am"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("ws/rel/a"), "a2\nshared\n");
  r = Qx({"submit", "-c", std::to_string(c2)});
  ASSERT_EQ(r.status, 0) << r.err << r.out;

  r = Qx({"integrated", "//depot/rel/a"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "//depot/rel/a#1 - branch from //depot/main/a#1\n"
            "//depot/rel/a#2 - copy from //depot/main/a#2\n")
      << r.out;

  r = Qx({"sync"}, In("ws2"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("ws2/rel/a"), "a2\nshared\n");
  EXPECT_EQ(ReadFile("ws2/rel/b"), "b1\n");
}

}  // namespace
