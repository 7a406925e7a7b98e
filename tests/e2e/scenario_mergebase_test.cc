// A release branch that moved on after it was made: main changes again,
// and the merge into the release takes as its base the main revision the
// branch was made from, so edits of different lines merge by themselves,
// and so do the attributes each side changed.

#include <string>

#include "tests/e2e/scenario.h"

namespace {

class MergeBaseStory : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    Depot("depot");
    Client("alice-ws", "alice", "//depot/main/... //alice-ws/...");
    Client("bob-ws", "bob", "//depot/rel/... //bob-ws/...");
  }
  QxOptions alice = At("alice", "alice-ws");
  QxOptions bob = At("bob", "bob-ws");

  // a.txt and b.txt of the workspace rewritten to text (added when add is
  // set), b given the propagating attribute name=value, and submitted.
  void Change(const QxOptions& who, const std::string& text, const std::string& name = "",
              const std::string& value = "", bool add = false) {
    if (!add) Ok({"edit", "a.txt", "b.txt"}, who);
    for (const char* f : {"/a.txt", "/b.txt"}) WriteFile(who.dir + f, text);
    if (add) Ok({"add", "a.txt", "b.txt"}, who);
    if (!name.empty()) Ok({"attribute", "-p", "-n", name, "-v", value, "b.txt"}, who);
    Ok({"submit", "-d", "work"}, who);
  }
};

TEST_F(MergeBaseStory, TheReleaseMergesFromTheRevisionItWasBranchedFrom) {
  Change(alice, "one\ntwo\nthree\n", "", "", true);
  Change(alice, "one\ntwo\nthree\nfour\n", "owner", "alice");

  // rel#1 from main#2; then each side edits a line of its own, and b an
  // attribute of its own.
  EXPECT_EQ(Ok({"integrate", "//depot/main/...", "//depot/rel/..."}, bob),
            "//depot/rel/a.txt#1 - branch/sync from //depot/main/a.txt#1,#2\n"
            "//depot/rel/b.txt#1 - branch/sync from //depot/main/b.txt#1,#2\n");
  Ok({"submit", "-d", "release"}, bob);
  Change(bob, "ONE\ntwo\nthree\nfour\n", "reviewed", "yes");
  Change(alice, "one\ntwo\nTHREE\nfour\n", "owner", "carol");

  // Either history stage finds the base; only the third-generation one
  // schedules attribute resolves, so b goes through it.
  EXPECT_EQ(Ok({"integrate", "-o", "//depot/main/a.txt", "//depot/rel/a.txt"}, bob),
            "//depot/rel/a.txt#2 - integrate from //depot/main/a.txt#3 using base "
            "//depot/main/a.txt#2\n");
  EXPECT_EQ(Ok({"integrate", "-3", "-o", "//depot/main/b.txt", "//depot/rel/b.txt"}, bob),
            "//depot/rel/b.txt#2 - integrate from //depot/main/b.txt#3 using base "
            "//depot/main/b.txt#2\n");
  std::string out = Ok({"resolve", "-am"}, bob);
  EXPECT_EQ(out.find("skipped"), std::string::npos) << out;
  EXPECT_NE(out.find("b.txt - resolving attributes from //depot/main/b.txt#3\n"), std::string::npos)
      << out;
  for (const char* f : {"a.txt", "b.txt"})
    EXPECT_EQ(ReadFile(std::string("bob-ws/") + f), "ONE\ntwo\nTHREE\nfour\n") << f;
  // main changed the owner, rel added its review: both are kept.
  std::string attrs = Ok({"fstat", "-Oa", "//depot/rel/b.txt"}, bob);
  EXPECT_NE(attrs.find("... openattr-owner carol\n"), std::string::npos) << attrs;
  EXPECT_NE(attrs.find("... openattr-reviewed yes\n"), std::string::npos) << attrs;
  EXPECT_EQ(Qx({"resolve", "-am"}, bob).err, "No file(s) to resolve.\n");
  Ok({"submit", "-d", "merge main"}, bob);

  EXPECT_EQ(Ok({"integrated", "//depot/rel/..."}, bob),
            "//depot/rel/a.txt#1 - branch from //depot/main/a.txt#1,#2\n"
            "//depot/rel/a.txt#3 - merge from //depot/main/a.txt#3\n"
            "//depot/rel/b.txt#1 - branch from //depot/main/b.txt#1,#2\n"
            "//depot/rel/b.txt#3 - merge from //depot/main/b.txt#3\n");
  attrs = Ok({"fstat", "-Oa", "//depot/rel/b.txt"}, bob);
  EXPECT_NE(attrs.find("... attr-owner carol\n"), std::string::npos) << attrs;
  EXPECT_NE(attrs.find("... attr-reviewed yes\n"), std::string::npos) << attrs;
  // Nothing is left to bring over.
  EXPECT_EQ(Qx({"integrate", "//depot/main/...", "//depot/rel/..."}, bob).err,
            "//depot/main/... - all revision(s) already integrated.\n");
}

}  // namespace
