// Work checkpointed, more work journaled and the journal rotated; then the
// server root lost and rebuilt elsewhere from the checkpoint, the rotated
// journal and a copy of the archives, serving every change again.

#include <filesystem>
#include <string>

#include "tests/e2e/scenario.h"

namespace {

class RestoreStory : public ScenarioTest {};

TEST_F(RestoreStory, CheckpointJournalRotationAndRestoreIntoANewRoot) {
  Depot("depot");
  Client("alice-ws", "alice", "//depot/... //alice-ws/...");
  QxOptions alice = At("alice", "alice-ws");
  WriteFile("alice-ws/a.txt", "before the checkpoint\n");
  Ok({"add", "a.txt"}, alice);
  Ok({"submit", "-d", "first"}, alice);
  Ok({"admin", "checkpoint"}, alice);

  WriteFile("alice-ws/b.txt", "after the checkpoint\n");
  Ok({"add", "b.txt"}, alice);
  Ok({"submit", "-d", "second"}, alice);
  Ok({"admin", "journal"}, alice);
  std::string changes = Ok({"changes"}, alice);
  ASSERT_NE(changes.find("Change 2 "), std::string::npos) << changes;
  EXPECT_EQ(Qx({"admin", "stop"}, alice).status, 0);
  EXPECT_EQ(WaitServerExit(), 0);

  std::string saved = root;
  root = Path("restored");
  std::filesystem::create_directories(root);
  std::filesystem::copy(saved + "/depot", root + "/depot", std::filesystem::copy_options::recursive);
  QxResult replay = QxdMode({"-jr", saved + "/checkpoint.1", saved + "/journal.1"});
  EXPECT_EQ(replay.status, 0) << replay.err << replay.out;
  port = StartOtherServer(root);
  ASSERT_FALSE(port.empty());

  EXPECT_EQ(Ok({"changes"}, alice), changes);
  Client("bob-ws", "bob", "//depot/... //bob-ws/...");
  Ok({"sync"}, At("bob", "bob-ws"));
  EXPECT_EQ(ReadFile("bob-ws/a.txt"), "before the checkpoint\n");
  EXPECT_EQ(ReadFile("bob-ws/b.txt"), "after the checkpoint\n");
  EXPECT_EQ(QxdMode({"-xv"}).status, 0);
  root = saved;
}

}  // namespace
