// qxd -xr as an administrator runs it on a damaged table: a repair that
// keeps every row leaves the root as it was; one that leaves rows out
// leaves the root marked, refused by the server, the validation, another
// repair and a restore over it, each naming the cure, until its db.*
// files are moved aside and the tables restored; and the validation
// refuses a revision table its indexes disagree with, marked or not.

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/e2etest.h"

namespace {

constexpr int kFiles = 300;
constexpr int kPageSize = 8192;

class TableRepairTest : public QxdTest {
 protected:
  // kFiles files submitted, a checkpoint, one more after it in the journal.
  void SetUp() override {
    QxdTest::SetUp();
    QxOptions form;
    form.input = "Client: ws\nRoot: " + Path("ws") + "\nView:\n\t//depot/... //ws/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, form).status, 0);
    std::vector<std::string> add = {"add"};
    for (int i = 1; i <= kFiles; ++i) {
      WriteFile("ws/f" + std::to_string(i) + ".txt", std::to_string(i) + "\n");
      add.push_back("f" + std::to_string(i) + ".txt");
    }
    ASSERT_EQ(Qx(add).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "many"}).status, 0);
    ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
    WriteFile("ws/late.txt", "late\n");
    ASSERT_EQ(Qx({"add", "late.txt"}).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "late"}).status, 0);
    KillServer();
  }
  // The page of the table file overwritten with bytes no tree has.
  void Damage(const std::string& table, int page) {
    std::fstream f(root + "/" + table, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(page) * kPageSize);
    f.write(std::string(kPageSize, '\x5a').data(), kPageSize);
    ASSERT_TRUE(f.good());
  }
  int FilesListed() {
    const std::string out = Qx({"files", "//depot/..."}).out;
    int n = 0;
    for (char c : out) n += c == '\n';
    return n;
  }
};

TEST_F(TableRepairTest, ARepairThatKeepsEveryRowLeavesTheRootServed) {
  QxResult r = QxdMode({"-xr", "db.rev"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  struct stat st;
  EXPECT_NE(stat((root + "/db.repair").c_str(), &st), 0);
  EXPECT_EQ(QxdMode({"-xv"}).status, 0);
  ASSERT_TRUE(TryRestartServer());
  EXPECT_EQ(FilesListed(), kFiles + 1);
}

TEST_F(TableRepairTest, ARepairThatLosesRowsLeavesTheRootMarkedUntilRestored) {
  Damage("db.rev", 1);
  QxResult r = QxdMode({"-xr", "db.rev"});
  EXPECT_NE(r.status, 0);
  const std::string told = "The repair 'qxd -r " + root +
                           " -xr db.rev' left out rows that db.rev held: this root's tables hold "
                           "less than its journal says, and the server does not start on them. "
                           "Restore the tables from the last checkpoint and the journal (qxd -jr) "
                           "into a new server root, or into this one once its db.* files, "
                           "db.repair among them, are moved aside.";
  EXPECT_NE(r.err.find(told), std::string::npos) << r.err;

  // Each way into the root is refused, saying so.
  const std::vector<std::vector<std::string>> refused = {
      {"-xv"}, {"-xr", "db.rev"}, {"-jr", "checkpoint.1", "journal"}, {"-jd", "dump"}};
  for (const auto& mode : refused) {
    QxResult m = QxdMode(mode);
    EXPECT_NE(m.status, 0) << mode[0];
    EXPECT_NE(m.err.find(told), std::string::npos) << mode[0] << ": " << m.err;
  }
  EXPECT_FALSE(TryRestartServer());
  EXPECT_NE(ReadFile("qxd.log").find(told), std::string::npos);

  // The cure it names: the db.* files aside, the checkpoint and the journal.
  ASSERT_EQ(mkdir(Path("aside").c_str(), 0700), 0);
  DIR* d = opendir(root.c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> moved;
  while (dirent* ent = readdir(d))
    if (!std::string(ent->d_name).compare(0, 3, "db.")) moved.push_back(ent->d_name);
  closedir(d);
  for (const std::string& name : moved)
    ASSERT_EQ(rename((root + "/" + name).c_str(), Path("aside/" + name).c_str()), 0) << name;
  r = QxdMode({"-jr", "checkpoint.1", "journal"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(QxdMode({"-xv"}).status, 0);
  ASSERT_TRUE(TryRestartServer());
  EXPECT_EQ(FilesListed(), kFiles + 1);
}

// A revision table that lost its rows by a repair that left no mark (an
// older build's) is sound page by page: its indexes still tell.
TEST_F(TableRepairTest, TheValidationRefusesRevisionsTheirIndexesDisagreeWith) {
  Damage("db.rev", 1);
  QxdMode({"-xr", "db.rev"});
  ASSERT_EQ(unlink((root + "/db.repair").c_str()), 0);
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"-xv"}, {"-xv", "db.rev"}, {"-xv", "db.revhx"}}) {
    QxResult r = QxdMode(mode);
    EXPECT_NE(r.status, 0) << mode.back();
    EXPECT_NE(r.err.find("db.rev and its indexes disagree on"), std::string::npos)
        << mode.back() << ": " << r.err;
  }
  // A table apart from them is not theirs to answer for.
  EXPECT_EQ(QxdMode({"-xv", "db.change"}).status, 0);
}

}  // namespace
