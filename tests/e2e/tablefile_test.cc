// Table files found damaged when the server starts: a file of zeros, as a
// creation cut short leaves and as a disk may, is made again only when the
// journal and its checkpoint hold no row of the table; otherwise the server
// refuses to start, naming the table and the restore that mends it, and
// leaves the file as it found it. A table that cannot be made says why and
// leaves nothing that stops the next try.

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "tests/e2e/e2edepot.h"
#include "tests/e2e/e2efaults.h"
#include "tests/e2e/e2etest.h"

namespace {

class TableFileTest : public QxdTest {
 protected:
  // Stops the server as an administrator does.
  void StopCleanly() {
    ASSERT_EQ(Qx({"admin", "stop"}).status, 0);
    ASSERT_EQ(WaitServerExit(), 0);
  }
  void Zero(const std::string& table, size_t bytes) {
    std::ofstream(Path("root/" + table), std::ios::binary | std::ios::trunc)
        << std::string(bytes, '\0');
    unlink(Path("root/" + table + ".inflight").c_str());
  }
};

TEST_F(TableFileTest, AZeroedTableIsMadeAgainOnlyWhenNoRowOfItCanBeLost) {
  // Counters hold rows by now (the change counter); no review was ever made.
  ASSERT_EQ(Qx({"counter", "-f", "change", "7"}).status, 0);
  ASSERT_NO_FATAL_FAILURE(StopCleanly());
  struct Case {
    const char* table;
    size_t bytes;
    bool remade;
  } cases[] = {
      {"db.counters", 16384, false},
      {"db.counters", 8192, false},
      {"db.review", 16384, true},
      {"db.review", 8192, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " of " + std::to_string(c.bytes) + " zero bytes");
    const std::string file = "root/" + std::string(c.table);
    const std::string before = ReadFile(file);
    Zero(c.table, c.bytes);
    QxResult v = QxdMode({"-xv"});
    if (!c.remade) {
      EXPECT_NE(v.status, 0) << v.out << v.err;
      EXPECT_GT(v.status, 0) << "killed by a signal";
      EXPECT_NE(v.err.find(c.table), std::string::npos) << v.err;
      EXPECT_NE(v.err.find("-jr"), std::string::npos) << v.err;
      EXPECT_EQ(ReadFile(file), std::string(c.bytes, '\0'));
      // The server refuses to start on it too, and leaves it as it was.
      QxResult start = QxdMode({"-p", port});
      EXPECT_NE(start.status, 0) << start.out << start.err;
      EXPECT_GT(start.status, 0) << "killed by a signal";
      EXPECT_EQ(ReadFile(file), std::string(c.bytes, '\0'));
      std::ofstream(Path(file), std::ios::binary | std::ios::trunc) << before;
      continue;
    }
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    struct stat st;
    ASSERT_EQ(stat(Path("root/" + std::string(c.table)).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 16384) << "not made again";
  }
  // What was refused is whole again once mended: the counter is there.
  RestartServer();
  QxResult r = Qx({"counter", "change"});
  EXPECT_EQ(r.out, "7\n") << r.err;
}

// Without a journal a zeroed table cannot be told empty, nor mended from
// one: the refusal names cures that exist, and the one that keeps the
// server root works.
TEST_F(TableFileTest, AZeroedTableWithoutAJournalNamesACureThatExists) {
  ASSERT_EQ(Qx({"counter", "-f", "change", "7"}).status, 0);
  ASSERT_NO_FATAL_FAILURE(StopCleanly());
  Zero("db.counters", 16384);
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"-xv"}, std::vector<std::string>{"-p", port}}) {
    SCOPED_TRACE(mode[0]);
    std::vector<std::string> argv{QXD_PROGRAM, "-r", root, "-J", "off"};
    argv.insert(argv.end(), mode.begin(), mode.end());
    QxResult r = RunIn(argv, "root", 20);
    EXPECT_GT(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("db.counters holds only zeros, and no journal is kept"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("the journal (qxd -jr)"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile("root/db.counters"), std::string(16384, '\0'));
  }
  // The cure that keeps this root: the file moved aside is made again.
  ASSERT_EQ(rename(Path("root/db.counters").c_str(), Path("db.counters.zeroed").c_str()), 0);
  serverOptions = {"-J", "off"};
  RestartServer();
  QxResult counter = Qx({"counter", "change"});
  EXPECT_EQ(counter.status, 0) << counter.err;
  EXPECT_EQ(counter.out, "0\n");
}

// A table that holds rows found damaged, all zeros or cut short, stops the
// server at its start, before any command meets it: the server names the
// table and the restore that mends it, and leaves the file as it is.
TEST_F(TableFileTest, ADamagedTableWithRowsIsRefusedAtStart) {
  InRoot([&](DmContext& dm, Error& e) {
    DbQuery q(dm.Tables());
    DbTable* t = q.GetDb(kDmtTabRev, 2);
    if (!q.LockAll(&e)) return;
    for (int i = 0; i < 400 && !e.Test(); ++i) {
      DmrRev r;
      r.REdfile << "//depot/some/longer/folder/names/file" << i << ".txt";
      r.RErev = 1;
      r.REchange = i + 1;
      r.REafile = r.REdfile;
      r.REarev = "1.1";
      t->Put(reinterpret_cast<char*>(&r), &e);
    }
  });
  ASSERT_NO_FATAL_FAILURE(StopCleanly());
  const std::string file = "root/db.rev";
  const std::string before = ReadFile(file);
  ASSERT_GT(before.size(), 4u * 8192) << "db.rev should span pages";
  struct Case {
    const char* name;
    std::string damaged;
  } cases[] = {
      {"all zeros", std::string(before.size(), '\0')},
      {"cut to half its pages", before.substr(0, (before.size() / 2) & ~size_t(8191))},
      {"cut inside a page", before.substr(0, (before.size() / 2) + 1000)},
      {"its last page cut to half", before.substr(0, before.size() - 4096)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(Path(file), std::ios::binary | std::ios::trunc) << c.damaged;
    // Bounded: a server that does start is stopped and found out.
    QxResult start = RunIn({QXD_PROGRAM, "-r", root, "-p", port}, "root", 20);
    EXPECT_GT(start.status, 0) << start.out << start.err;
    EXPECT_NE(start.err.find("db.rev"), std::string::npos) << start.err;
    EXPECT_NE(start.err.find("-jr"), std::string::npos) << start.err;
    EXPECT_EQ(start.out.find("Server starting"), std::string::npos) << start.out;
    EXPECT_TRUE(ReadFile(file) == c.damaged) << "the file was changed";
  }
  std::ofstream(Path(file), std::ios::binary | std::ios::trunc) << before;
  RestartServer();
  EXPECT_EQ(Qx({"files", "//depot/some/longer/folder/names/file7.txt"}).status, 0);
}

class TableCreationTest : public DepotTest {};

// A restore into a new root makes every table: one it cannot make names
// the system's error (not damage), and the same restore run again, once the
// fault is gone, makes it and restores every row.
TEST_F(TableCreationTest, ATableARestoreCannotMakeNamesTheErrorAndTheRetryMakesIt) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_EQ(Qx({"counter", "build", "12"}).status, 0);
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  ASSERT_EQ(Qx({"counter", "after", "13"}).status, 0);
  const std::vector<std::string> restore{"-jr", root + "/checkpoint.1", root + "/journal"};
  const std::string live = Dump(root, Path("live.dump"));
  QxResult counted = QxdModeIn(Path("counted"), restore, "0", "counted.log");
  ASSERT_EQ(counted.status, 0) << counted.out << counted.err;
  const std::vector<FaultCall> calls = FaultCalls(ReadFile("counted.log"));
  auto ofConfig = [](const FaultCall& c) { return c.file.rfind("db.config", 0) == 0; };
  const long record = FirstCall(calls, [&](const FaultCall& c) {
    return ofConfig(c) && c.op == "create" && c.file.find(".inflight") != std::string::npos;
  });
  const long page = FirstCall(calls, [&](const FaultCall& c) { return ofConfig(c) && c.op == "write"; });
  ASSERT_GT(record, 0);
  ASSERT_GT(page, 0);
  struct Case {
    const char* name;
    long call;
    const char* kind;
    const char* said;
  } cases[] = {
      {"its record of pages in flight not made", record, "EIO", "Input/output error"},
      {"its first page not written", page, "EIO", "Input/output error"},
      {"the disk full from its first page on", page, "FULL", "No space left on device"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string into = Path("restored-" + std::to_string(++n));
    QxResult failed = QxdModeIn(into, restore, std::to_string(c.call) + ":" + c.kind);
    EXPECT_GT(failed.status, 0) << failed.out << failed.err;
    EXPECT_NE(failed.err.find("db.config"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find(c.said), std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.find("damaged"), std::string::npos) << failed.err;
    QxResult retried = QxdModeIn(into, restore);
    EXPECT_EQ(retried.status, 0) << retried.out << retried.err;
    EXPECT_EQ(Dump(into, into + ".dump"), live);
  }
}

}  // namespace
