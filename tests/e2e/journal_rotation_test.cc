// Online journal rotation while a command is in the middle of its work:
// whatever the command writes after the rotation goes to the new journal,
// the rotated one stays read-only, and the newest checkpoint plus the
// journals after it replay to the live tables.

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2edepot.h"

namespace {

class JournalRotationTest : public DepotTest {
 protected:
  int ModeOf(const std::string& rel) {
    struct stat sb;
    if (stat(Path(rel).c_str(), &sb) < 0) return -1;
    return static_cast<int>(sb.st_mode & 0777);
  }

  // The tables of a fresh root after one restore per list of files (a
  // flag such as "-z" or "-F" passed as it is), each file from the root.
  std::string Replayed(const std::string& tag, const std::vector<std::vector<std::string>>& runs) {
    const std::string replayed = Path("replayed-" + tag);
    mkdir(replayed.c_str(), 0755);
    std::string saved = root;
    for (const auto& files : runs) {
      std::vector<std::string> args{"-jr"};
      for (const std::string& f : files) args.push_back(f[0] == '-' ? f : saved + "/" + f);
      root = replayed;
      QxResult r = QxdMode(args);
      root = saved;
      EXPECT_EQ(r.status, 0) << tag << ": " << r.out << r.err;
    }
    return Dump(replayed, Path("replayed-" + tag + ".dump"));
  }
};

TEST_F(JournalRotationTest, ASubmitAcrossAnOnlineRotationWritesToTheNewJournal) {
  // The change-content trigger holds the submit between its first records
  // and its commit until the test lets it go.
  const std::string hold = HoldingTrigger();
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);  // checkpoint.1, journal.0
  SetTrigger("hold", 1, "//depot/...", hold);

  struct Case {
    std::vector<std::string> command;
    const char* rotated;  // the journal this rotation makes read-only
    // The newest checkpoint and the journals after it, as restores read them.
    std::vector<std::vector<std::string>> restore;
  };
  const Case cases[] = {
      {{"checkpoint"}, "journal.1", {{"checkpoint.2", "journal"}}},
      {{"journal"}, "journal.2", {{"checkpoint.2", "journal.2", "journal"}}},
      {{"checkpoint", "-z"}, "journal.3.gz", {{"-z", "checkpoint.4.gz"}, {"journal"}}},
      {{"journal", "-z"},
       "journal.4.gz",
       {{"-z", "checkpoint.4.gz", "journal.4.gz"}, {"journal"}}},
  };
  int round = 0;
  for (const Case& c : cases) {
    std::vector<std::string> rotate{"admin"};
    rotate.insert(rotate.end(), c.command.begin(), c.command.end());
    const std::string tag = c.command[0] + std::to_string(c.command.size());
    SCOPED_TRACE(tag);
    ++round;
    const std::string n = std::to_string(round);
    WriteFile("round", n + "\n");
    const std::string file = "f" + n + ".txt";
    WriteFile("ws/" + file, "content " + n + "\n");
    ASSERT_EQ(Qx({"add", file}).status, 0);
    std::future<QxResult> submit =
        std::async(std::launch::async, [this, n] { return Qx({"submit", "-d", "across " + n}); });
    ASSERT_TRUE(AppearsWithin("entered." + n, 60));
    QxResult rotation = Qx(rotate);
    WriteFile("go." + n, "");
    QxResult submitted = submit.get();
    ASSERT_EQ(rotation.status, 0) << rotation.out << rotation.err;
    ASSERT_EQ(submitted.status, 0) << submitted.out << submitted.err;
    EXPECT_NE(submitted.out.find(" submitted.\n"), std::string::npos) << submitted.out;

    // Every connection that held the old journal has ended by now.
    EXPECT_EQ(Qx({"files", "//depot/" + file}).status, 0);
    EXPECT_EQ(ModeOf("root/" + std::string(c.rotated)), 0400);
    EXPECT_EQ(ModeOf("root/journal"), 0600);
    EXPECT_EQ(Replayed(tag, c.restore), Dump(root, Path("live-" + tag)));
  }
}

// A checkpoint that -z compressed is read through gzip whether or not its
// restore says -z, checked against its digest or not (-F).
TEST_F(JournalRotationTest, ACompressedCheckpointRestoresWithOrWithoutZ) {
  WriteFile("ws/a.txt", "alpha\n");
  ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "one"}).status, 0);
  ASSERT_EQ(Qx({"admin", "checkpoint", "-z"}).status, 0);
  const std::string live = Dump(root, Path("live"));
  const std::vector<std::vector<std::string>> restores = {
      {"-z", "checkpoint.1.gz"}, {"checkpoint.1.gz"}, {"-F", "checkpoint.1.gz"}};
  int i = 0;
  for (const auto& files : restores) {
    SCOPED_TRACE(files[0]);
    EXPECT_EQ(Replayed("gz" + std::to_string(i++), {files, {"journal"}}), live);
  }
}

}  // namespace
