// Backups and restores as an administrator runs them: a checkpoint or
// journal on disk is never written over, whatever the journal counter
// says; a restore never runs into tables that are there already.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"

namespace {

class BackupTest : public DepotTest {
 protected:
  // Every checkpoint, rotated journal and digest file of the root (any
  // prefix), by name, with its bytes.
  std::map<std::string, std::string> Backups() {
    std::map<std::string, std::string> files;
    DIR* d = opendir(root.c_str());
    if (!d) return files;
    while (const dirent* ent = readdir(d)) {
      const std::string name = ent->d_name;
      const bool backup = !name.compare(0, 8, "journal.") || !name.compare(0, 11, "checkpoint.") ||
                          name.find(".jnl.") != std::string::npos ||
                          name.find(".ckp.") != std::string::npos;
      if (backup && name != "journal.lock") files[name] = ReadFile("root/" + name);
    }
    closedir(d);
    return files;
  }

  void Submit(const std::string& file, const std::string& text) {
    WriteFile("ws/" + file, text);
    ASSERT_EQ(Qx({"add", file}).status, 0);
    QxResult r = Qx({"submit", "-d", file});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  // The server stopped, its db.* files moved into aside, the files
  // restored in place, and the server started again.
  void RestoreInPlace(const std::vector<std::string>& files) {
    ASSERT_EQ(Qx({"admin", "stop"}).status, 0);
    ASSERT_EQ(WaitServerExit(), 0);
    const std::string aside = Path("aside" + std::to_string(++asides));
    mkdir(aside.c_str(), 0700);
    DIR* d = opendir(root.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> tables;
    while (const dirent* ent = readdir(d))
      if (!std::string(ent->d_name).compare(0, 3, "db.")) tables.push_back(ent->d_name);
    closedir(d);
    for (const std::string& t : tables)
      ASSERT_EQ(rename((root + "/" + t).c_str(), (aside + "/" + t).c_str()), 0) << t;
    std::vector<std::string> args{"-jr"};
    args.insert(args.end(), files.begin(), files.end());
    QxResult r = QxdMode(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    RestartServer();
  }

  int asides = 0;
};

// The counter goes back with an in-place restore of an older checkpoint;
// each later checkpoint or rotation, by the client or the mode, with or
// without a prefix, takes a name no file on disk has.
TEST_F(BackupTest, NoLaterRotationWritesOverABackupOnDisk) {
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);  // checkpoint.1, journal.0
  Submit("x.txt", "change X\n");
  ASSERT_EQ(Qx({"admin", "journal"}).status, 0);  // journal.1 holds X
  ASSERT_EQ(QxdMode({"-jj", "pre"}).status, 0);   // pre.jnl.2
  Submit("y.txt", "change Y\n");
  ASSERT_EQ(Qx({"admin", "journal"}).status, 0);
  ASSERT_EQ(Qx({"admin", "checkpoint", "-z"}).status, 0);
  const std::map<std::string, std::string> before = Backups();
  ASSERT_TRUE(before.count("checkpoint.1.md5") && before.count("pre.jnl.2") &&
              before.count("checkpoint.5.gz"))
      << before.size();

  RestoreInPlace({"checkpoint.1"});
  struct Case {
    const char* what;
    std::vector<std::string> command;  // a client's, or with "-j" the mode's
  };
  const Case cases[] = {
      {"admin checkpoint", {"admin", "checkpoint"}},
      {"admin journal", {"admin", "journal"}},
      {"-jc", {"-jc"}},
      {"-jj with a prefix", {"-jj", "pre"}},
      {"-jj", {"-jj"}},
      {"admin checkpoint -z", {"admin", "checkpoint", "-z"}},
  };
  std::map<std::string, std::string> seen = before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QxResult r = c.command[0][0] == '-' ? QxdMode(c.command) : Qx(c.command);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::map<std::string, std::string> now = Backups();
    for (const auto& kept : seen) {
      auto it = now.find(kept.first);
      ASSERT_NE(it, now.end()) << kept.first << " is gone";
      EXPECT_TRUE(it->second == kept.second) << kept.first << " was written over: " << r.out;
    }
    EXPECT_GT(now.size(), seen.size()) << r.out;
    seen = now;
  }
  // Change X is still in the journal that held it, and the tables of the
  // newest checkpoint plus the journal are the live ones.
  EXPECT_NE(seen["journal.1"].find("x.txt"), std::string::npos);
}

}  // namespace
