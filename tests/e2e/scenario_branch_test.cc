// Two developers on a mainline and its release branch: files added and
// edited, the branch made, both sides changed, the change integrated with
// one file merged by itself and one in conflict, and the history commands
// telling what happened.

#include <string>

#include "tests/e2e/scenario.h"

namespace {

class BranchStory : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    Depot("depot");
    Client("alice-ws", "alice", "//depot/... //alice-ws/...");
    Client("bob-ws", "bob", "//depot/... //bob-ws/...");
  }
  QxOptions alice = At("alice", "alice-ws");
  QxOptions bob = At("bob", "bob-ws");
};

TEST_F(BranchStory, BranchChangeBothSidesIntegrateAndResolve) {
  WriteFile("alice-ws/main/a.txt", "one\ntwo\nthree\n");
  WriteFile("alice-ws/main/b.txt", "config=1\n");
  Ok({"add", "main/a.txt", "main/b.txt"}, alice);
  Ok({"submit", "-d", "first files"}, alice);
  Ok({"edit", "main/a.txt"}, alice);
  WriteFile("alice-ws/main/a.txt", "one\ntwo\nthree\nfour\n");
  EXPECT_EQ(Ok({"submit", "-d", "a fourth line"}, alice),
            "Submitting change 2.\nLocking 1 files ...\nedit //depot/main/a.txt#2\n"
            "Change 2 submitted.\n");

  // The release branch, made by bob from what main has now.
  Ok({"sync"}, bob);
  EXPECT_EQ(ReadFile("bob-ws/main/a.txt"), "one\ntwo\nthree\nfour\n");
  Ok({"integrate", "//depot/main/...", "//depot/rel/..."}, bob);
  Ok({"submit", "-d", "release branch"}, bob);
  EXPECT_EQ(ReadFile("bob-ws/rel/b.txt"), "config=1\n");

  // Both sides change: a.txt in different lines, b.txt in the same one.
  Ok({"edit", "rel/a.txt", "rel/b.txt"}, bob);
  WriteFile("bob-ws/rel/a.txt", "ONE\ntwo\nthree\nfour\n");
  WriteFile("bob-ws/rel/b.txt", "config=release\n");
  Ok({"submit", "-d", "release fixes"}, bob);
  Ok({"sync"}, alice);
  Ok({"edit", "main/a.txt", "main/b.txt"}, alice);
  WriteFile("alice-ws/main/a.txt", "one\ntwo\nTHREE\nfour\n");
  WriteFile("alice-ws/main/b.txt", "config=2\n");
  Ok({"submit", "-d", "main moves on"}, alice);

  // Bob takes main's change into the release. b.txt changed in the same
  // line on both sides: the merge leaves it for a person, the file
  // untouched and the submit refused while it waits.
  Ok({"sync"}, bob);
  EXPECT_EQ(Ok({"integrate", "//depot/main/...", "//depot/rel/..."}, bob),
            "//depot/rel/a.txt#2 - integrate from //depot/main/a.txt#3\n"
            "//depot/rel/b.txt#2 - integrate from //depot/main/b.txt#2\n");
  std::string out = Ok({"resolve", "-am", "//depot/rel/b.txt"}, bob);
  EXPECT_NE(out.find("//bob-ws/rel/b.txt - resolve skipped.\n"), std::string::npos) << out;
  EXPECT_EQ(ReadFile("bob-ws/rel/b.txt"), "config=release\n");
  EXPECT_NE(Refused({"submit", "-d", "merge main"}, bob).find("resolve"), std::string::npos);
  // The failed submit left its change numbered.
  Ok({"resolve", "-ay", "//depot/rel/b.txt"}, bob);
  // a.txt is merged by hand: yours kept, main's line taken in.
  Ok({"resolve", "-ay", "//depot/rel/a.txt"}, bob);
  WriteFile("bob-ws/rel/a.txt", "ONE\ntwo\nTHREE\nfour\n");
  EXPECT_EQ(Qx({"resolve", "-am"}, bob).err, "No file(s) to resolve.\n");
  out = Ok({"submit", "-c", "6"}, bob);
  EXPECT_NE(out.find("Change 6 submitted."), std::string::npos) << out;

  // A third workspace sees the release as bob left it.
  Client("carol-ws", "carol", "//depot/rel/... //carol-ws/...");
  Ok({"sync"}, At("carol", "carol-ws"));
  EXPECT_EQ(ReadFile("carol-ws/a.txt"), "ONE\ntwo\nTHREE\nfour\n");
  EXPECT_EQ(ReadFile("carol-ws/b.txt"), "config=release\n");

  // The history commands tell the story.
  EXPECT_EQ(Ok({"integrated", "//depot/rel/..."}, bob),
            "//depot/rel/a.txt#1 - branch from //depot/main/a.txt#1,#2\n"
            "//depot/rel/a.txt#3 - ignored //depot/main/a.txt#3\n"
            "//depot/rel/b.txt#1 - branch from //depot/main/b.txt#1\n"
            "//depot/rel/b.txt#3 - ignored //depot/main/b.txt#2\n");
  std::string log = Ok({"filelog", "//depot/rel/a.txt"}, bob);
  EXPECT_NE(log.find("... #3 change 6 integrate on "), std::string::npos) << log;
  EXPECT_NE(log.find("by bob@bob-ws (text) 'merge main '\n... ... ignored //depot/main/a.txt#3\n"
                     "... #2 change 4 edit on "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("'release branch '\n... ... branch from //depot/main/a.txt#1,#2\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(Ok({"annotate", "-q", "//depot/rel/a.txt"}, bob), "2: ONE\n1: two\n3: THREE\n1: four\n");
  // Followed through the integrations, lines come from the changes that
  // wrote them; what the merge was told to ignore counts as bob's own.
  EXPECT_EQ(Ok({"annotate", "-q", "-I", "//depot/rel/a.txt"}, bob),
            "4: ONE\n1: two\n6: THREE\n2: four\n");
  EXPECT_EQ(QxdMode({"-xv"}).status, 0);
}

}  // namespace
