// Backups and restores as an administrator runs them: a checkpoint or
// journal on disk is never written over, whatever the journal counter
// says; a restore never runs into tables that are there already.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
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

// A restore runs neither under a live server nor, with whole tables (a
// checkpoint, a dump), onto tables already there: each is refused with
// the cure, and the tables stay as they were.
TEST_F(BackupTest, ARestoreUnderAServerOrOntoTablesIsRefusedWithItsCure) {
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);  // checkpoint.1, journal.0
  Submit("f1.txt", "one\n");
  ASSERT_EQ(QxdMode({"-jd", "dump.1"}).status, 0);
  ASSERT_EQ(Qx({"edit", "f1.txt"}).status, 0);
  WriteFile("ws/f1.txt", "two\n");
  ASSERT_EQ(Qx({"submit", "-d", "second"}).status, 0);
  const std::string live = Dump(root, Path("live"));
  struct Case {
    const char* what;
    bool served;
    std::vector<std::string> files;
    const char* said;
  };
  const Case cases[] = {
      {"a checkpoint under the server", true, {"checkpoint.1"}, "A server runs on this root"},
      {"a checkpoint and the journal under it", true, {"checkpoint.1", "journal"},
       "A server runs on this root"},
      {"journals alone under it", true, {"journal.0"}, "A server runs on this root"},
      {"journals alone under it, keeping no journal", true, {"-J", "off", "journal.0"},
       "A server runs on this root"},
      {"a checkpoint onto the tables", false, {"checkpoint.1"}, "holds tables already (db."},
      {"a dump onto the tables", false, {"dump.1"}, "holds tables already (db."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.served) KillServer();
    std::vector<std::string> args{"-jr"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    // "-J off" goes before the mode.
    if (c.files[0] == "-J") std::rotate(args.begin(), args.begin() + 1, args.begin() + 3);
    QxResult r = QxdMode(args);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Stop the server, move the db.* files aside"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Recovering from"), std::string::npos) << r.out;
    if (!c.served) RestartServer();
    EXPECT_EQ(Dump(root, Path("now")), live);
  }
  QxResult next = Qx({"edit", "f1.txt"});
  ASSERT_EQ(next.status, 0) << next.err;
  WriteFile("ws/f1.txt", "three\n");
  next = Qx({"submit", "-d", "third"});
  EXPECT_EQ(next.status, 0) << next.out << next.err;
}

// The glob journal.* takes the server's hold on its journal too: the
// restore leaves it out and says so.
TEST_F(BackupTest, AJournalGlobRestoresWithoutTheServersHold) {
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  Submit("f1.txt", "one\n");
  ASSERT_EQ(Qx({"admin", "journal"}).status, 0);  // journal.1
  ASSERT_TRUE(Exists("root/journal.lock"));
  const std::string live = Dump(root, Path("live"));
  const std::string fresh = Path("fresh");
  QxResult r = QxdModeIn(fresh, {"-jr", root + "/checkpoint.1", root + "/journal.1",
                                 root + "/journal.lock", root + "/journal"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("journal.lock is the server's hold on its journal"), std::string::npos)
      << r.err;
  EXPECT_EQ(Dump(fresh, Path("fresh.dump")), live);
}

// A restore holds the journal as a server's start does, for its whole
// length: a server started on the root, or a second restore into it, while
// the restore has yet to make its first table is refused, writes nothing
// and is told who holds the root; the restore ends as it would have alone.
TEST_F(BackupTest, AServerOrRestoreStartedDuringARestoreIsRefusedAndWritesNothing) {
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  Submit("f1.txt", "one\n");
  ASSERT_EQ(Qx({"admin", "journal"}).status, 0);  // journal.1
  const std::string live = Dump(root, Path("live"));
  // Either may keep no journal (-J off): the root is held all the same.
  struct Case {
    const char* name;
    bool server;
    bool firstUnjournaled, secondUnjournaled;
    const char* told;
  } cases[] = {
      {"server", true, false, false, "holds the journal"},
      {"server-off", true, false, true, "holds the journal"},
      {"off-server", true, true, false, "holds the journal"},
      {"restore", false, false, false, "Another restore runs on this root (restore into "},
      {"off-restore-off", false, true, true, "Another restore runs on this root (restore into "},
  };
  auto restoreArgs = [&](bool unjournaled) {
    std::vector<std::string> args{"-jr", root + "/checkpoint.1", root + "/journal.1"};
    if (unjournaled) args.insert(args.begin(), {"-J", "off"});
    return args;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hold = Path(std::string("hold-") + c.name);
    ASSERT_EQ(mkdir(hold.c_str(), 0700), 0);
    setenv("QX_HOLD_DIR", hold.c_str(), 1);
    WriteFile(std::string("hold-") + c.name + "/hold.restore-held", "");
    const std::string fresh = Path(std::string("fresh-") + c.name);
    const std::string logRel = std::string("fresh-") + c.name + ".log";
    std::future<QxResult> restore =
        std::async(std::launch::async, [&] { return QxdModeIn(fresh, restoreArgs(c.firstUnjournaled)); });
    const bool reached = AppearsWithin(std::string("hold-") + c.name + "/held.restore-held", 60);
    // The second process meets the hold, not the hook: it runs unheld.
    unsetenv("QX_HOLD_DIR");
    QxResult started;
    if (reached && c.server) {
      std::vector<std::string> argv{QXD_PROGRAM, "-r", fresh, "-p", "127.0.0.1:0", "-L", Path(logRel)};
      if (c.secondUnjournaled) argv.insert(argv.end(), {"-J", "off"});
      started = RunIn(argv, std::string("fresh-") + c.name, 30);
    } else if (reached) {
      started = QxdModeIn(fresh, restoreArgs(c.secondUnjournaled));
    }
    WriteFile(std::string("hold-") + c.name + "/go.restore-held", "");
    const QxResult r = restore.get();
    ASSERT_TRUE(reached) << "the restore did not reach its hold";
    const std::string told = started.err + started.out + (Exists(logRel) ? ReadFile(logRel) : "");
    EXPECT_NE(started.status, 0) << told;
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    if (!c.server) {
      EXPECT_EQ(told.find("A server runs on this root"), std::string::npos) << told;
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Dump(fresh, Path(std::string("fresh-") + c.name + ".dump")), live);
  }
}

// A cross-table check that finds tables disagreeing, and a table check
// that finds an index naming a revision the table lost, fail.
TEST_F(BackupTest, TableChecksThatFindDamageFail) {
  Submit("f1.txt", "one\n");
  KillServer();
  InRoot([&](DmContext& dm, Error& e) {
    DbQuery q(dm.Tables());
    DbTable* t = q.GetDb(kDmtTabRev, 2);
    if (!q.LockAll(&e)) return;
    DmrRev r;
    r.REdfile = "//depot/f1.txt";
    r.RErev = 1;
    t->Del(reinterpret_cast<char*>(&r), &e);
  });
  for (const char* mode : {"-xv", "-xx"}) {
    SCOPED_TRACE(mode);
    QxResult r = QxdMode({mode});
    EXPECT_NE(r.status, 0) << r.out << r.err;
  }
  EXPECT_NE(ReadFile("root/jnl.fix").find("@db.revhx@ @//depot/f1.txt@"), std::string::npos)
      << ReadFile("root/jnl.fix");
}

// A dump of one table names a table the server has; another is refused,
// and no dump file is made.
TEST_F(BackupTest, ADumpOfATableNoServerHasIsRefused) {
  Submit("f1.txt", "one\n");
  QxResult r = QxdMode({"-jd", "rev.dump", "db.revison"});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.err.find("Table db.revison not known."), std::string::npos) << r.err;
  EXPECT_FALSE(Exists("root/rev.dump"));
  r = QxdMode({"-jd", "rev.dump", "db.rev"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile("root/rev.dump").find("@db.rev@ @//depot/f1.txt@"), std::string::npos);
}

}  // namespace
