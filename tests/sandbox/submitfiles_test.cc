#include "sandbox/submitfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "sandbox/file.h"
#include "sandbox/worknote.h"

namespace {

// A record written before the stream of the change was kept reads with
// the stream unknown; each update writes three words a line, and the last
// row taken away leaves no file.
TEST(SubmitFilesTest, TheLeftCentralRecordReadsItsOlderLinesAndGoesWithItsLastRow) {
  API::File::TempDir dir;
  const std::string root = dir.Path();
  std::ofstream(Sand::LeftCentralPath(root)) << "//streams/main 12\n//streams/main 14 //streams/dev\n";
  Sand::LeftCentral rows = Sand::ReadLeftCentral(root);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].local, "-");
  EXPECT_EQ(rows[1].change, "14");
  EXPECT_EQ(rows[1].local, "//streams/dev");

  ASSERT_TRUE(Sand::UpdateLeftCentral(root, [](Sand::LeftCentral& r) { r.erase(r.begin()); }));
  std::ifstream in(Sand::LeftCentralPath(root));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "//streams/main 14 //streams/dev\n");
  ASSERT_TRUE(Sand::UpdateLeftCentral(root, [](Sand::LeftCentral& r) { r.clear(); }));
  EXPECT_FALSE(API::File::Exists(Sand::LeftCentralPath(root)));
}

// A shelve's record names its user and client, and so does an older
// broker's mark; one of those cut short while it was written (empty, or
// half a name) is read by its file name, so that a settle takes it away
// too; a link put there is no mark.
TEST(SubmitFilesTest, AShelveMarkNamesItsUserAndClient) {
  API::File::TempDir dir;
  const std::string root = dir.Path();
  EXPECT_TRUE(Sand::ReadShelveMarks(root).empty());
  EXPECT_FALSE(Sand::AnySubmitOrShelveMark(root));
  std::ofstream(Sand::ShelveMarkPath(root, "alice", "alice ws")) << "alice\nalice ws\n";
  std::ofstream(Sand::ShelveMarkPath(root, "bob", "b")) << "bob\n";
  std::ofstream(Sand::ShelveMarkPath(root, "dave", "d@x")) << "";
  ASSERT_EQ(symlink(Sand::ShelveMarkPath(root, "alice", "alice ws").c_str(),
                    Sand::ShelveMarkPath(root, "carol", "c").c_str()),
            0);
  std::vector<Sand::ShelveMark> marks = Sand::ReadShelveMarks(root);
  ASSERT_EQ(marks.size(), 3u);
  std::sort(marks.begin(), marks.end(), [](const Sand::ShelveMark& a, const Sand::ShelveMark& b) {
    return a.user < b.user;
  });
  EXPECT_EQ(marks[0].user, "alice");
  EXPECT_EQ(marks[0].client, "alice ws");
  EXPECT_EQ(marks[0].path, Sand::ShelveMarkPath(root, "alice", "alice ws"));
  EXPECT_EQ(marks[1].user, "bob");
  EXPECT_EQ(marks[1].client, "b");
  EXPECT_EQ(marks[2].user, "dave");
  EXPECT_EQ(marks[2].client, "d@x");
  EXPECT_TRUE(Sand::AnySubmitOrShelveMark(root));
  EXPECT_FALSE(Sand::AnySubmitNoteMark(root));

  API::File::TempDir other;
  Sand::WorkNote record(other.Path(), Sand::ShelveRecordKind, "erin", "e ws");
  ASSERT_TRUE(record.Save(Sand::WorkFields().Set("command", "shelve").Set("user", "erin").Set("client", "e ws")));
  EXPECT_TRUE(Sand::AnySubmitOrShelveMark(other.Path()));
  marks = Sand::ReadShelveMarks(other.Path());
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].user, "erin");
  EXPECT_EQ(marks[0].client, "e ws");
  EXPECT_EQ(marks[0].path, record.Path());
}

// A submit runs while its lock is held, by any process; the one the caller
// holds itself does not count.
TEST(SubmitFilesTest, AnotherSubmitRunsWhileItsLockIsHeld) {
  API::File::TempDir dir;
  const std::string root = dir.Path();
  const std::string mine = Sand::SubmitLockPath(root, "alice", "a");
  const std::string other = Sand::SubmitLockPath(root, "alice", "b");
  const int held = open(other.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  EXPECT_FALSE(Sand::OtherSubmitRunning(root, mine));
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_TRUE(Sand::OtherSubmitRunning(root, mine));
  EXPECT_FALSE(Sand::OtherSubmitRunning(root, other));
  close(held);
  EXPECT_FALSE(Sand::OtherSubmitRunning(root, mine));
}

}  // namespace
