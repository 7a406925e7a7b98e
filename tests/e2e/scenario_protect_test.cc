// A new depot where the administrator gives one developer write access to
// one subtree only: his work there goes in, anything outside it is refused,
// and a reader without write access can still see it.

#include <string>

#include "tests/e2e/scenario.h"

namespace {

class ProtectStory : public ScenarioTest {};

TEST_F(ProtectStory, WriteAccessToOneSubtreeOnly) {
  Depot("depot");
  Ok({"protect", "-i"}, At("alice", "admin",
                            "Protections:\n\tsuper user alice * //...\n"
                            "\tread user bob * //...\n"
                            "\twrite user bob * //depot/bob/...\n"
                            "\tread user carol * //depot/...\n"));
  Client("alice-ws", "alice", "//depot/... //alice-ws/...");
  Client("bob-ws", "bob", "//depot/... //bob-ws/...");
  Client("carol-ws", "carol", "//depot/... //carol-ws/...");
  QxOptions bob = At("bob", "bob-ws");

  WriteFile("alice-ws/shared/readme.txt", "by alice\n");
  Ok({"add", "shared/readme.txt"}, At("alice", "alice-ws"));
  Ok({"submit", "-d", "shared"}, At("alice", "alice-ws"));

  WriteFile("bob-ws/bob/work.txt", "by bob\n");
  Ok({"add", "bob/work.txt"}, bob);
  std::string out = Ok({"submit", "-d", "bob's work"}, bob);
  EXPECT_NE(out.find("Change 2 submitted."), std::string::npos) << out;

  // Outside his subtree bob can read but neither edit nor add.
  Ok({"sync"}, bob);
  EXPECT_EQ(ReadFile("bob-ws/shared/readme.txt"), "by alice\n");
  QxResult r = Qx({"edit", "shared/readme.txt"}, bob);
  EXPECT_EQ(r.err, "shared/readme.txt - no permission for operation on file(s).\n") << r.out;
  WriteFile("bob-ws/shared/new.txt", "sneaked in\n");
  r = Qx({"add", "shared/new.txt"}, bob);
  EXPECT_EQ(r.err, "shared/new.txt - no permission for operation on file(s).\n") << r.out;
  EXPECT_EQ(Qx({"opened"}, bob).err, "File(s) not opened on this client.\n");
  // Nor can he change who may do what.
  EXPECT_EQ(Refused({"protect", "-o"}, bob), "You don't have permission for this operation.\n");

  // A reader sees both files and may open neither.
  QxOptions carol = At("carol", "carol-ws");
  Ok({"sync"}, carol);
  EXPECT_EQ(ReadFile("carol-ws/bob/work.txt"), "by bob\n");
  r = Qx({"edit", "bob/work.txt"}, carol);
  EXPECT_EQ(r.err, "You don't have permission for this operation.\n") << r.out;
  EXPECT_EQ(Ok({"files", "//depot/..."}, carol),
            "//depot/bob/work.txt#1 - add change 2 (text)\n"
            "//depot/shared/readme.txt#1 - add change 1 (text)\n");
}

}  // namespace
