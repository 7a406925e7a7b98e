// Recovery that meets damage says so: a torn last journal record is cut
// off at start and reported with its cure, and a restore refuses a
// checkpoint that no longer matches its digest or was cut short, unless
// asked to take it as it is. A restore cut by a fault or a kill leaves a
// root that is not served, and says so, until the same restore finishes.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"
#include "tests/e2e/e2efaults.h"
#include "tests/support/freeport.h"

namespace {

class JournalRecoveryTest : public DepotTest {
 protected:
  // A restore into a fresh root named by tag: its result and its tables.
  QxResult RestoreInto(const std::string& tag, const std::vector<std::string>& args,
                       std::string* tables) {
    const std::string into = Path("restored-" + tag);
    mkdir(into.c_str(), 0755);
    std::string saved = root;
    root = into;
    QxResult r = QxdMode(args);
    root = saved;
    *tables = Dump(into, Path("restored-" + tag + ".dump"));
    return r;
  }

  // Two changes and a checkpoint of them, then revisions of many files
  // journaled after it and a change submitted last: a restore of both
  // files has rows of every kind to put in, most of them from the journal.
  void SeedManyRows(int files) {
    Submit("//depot/a.txt", "one\n");
    Submit("//depot/b.txt", "two\n");
    ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
    InRoot([&](DmContext& dm, Error& e) {
      StrRef journal("journal");
      dm.OpenJournal(&journal, &e);
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabRev, 2);
      if (e.Test() || !q.LockAll(&e)) return;
      for (int i = 0; i < files && !e.Test(); ++i) {
        DmrRev r;
        r.REdfile << "//depot/many/folders/of/files/file" << i << ".txt";
        r.RErev = 1;
        r.REchange = 1;
        r.REafile = r.REdfile;
        r.REarev = "1.1";
        t->Put(reinterpret_cast<char*>(&r), &e);
      }
    });
    // A configurable too: every process reads db.config first.
    ASSERT_EQ(QxdMode({"-c", "set monitor=1"}).status, 0);
    WriteFile("ws/c.txt", "three\n");
    ASSERT_EQ(Qx({"add", "c.txt"}).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "after the checkpoint"}).status, 0);
  }

  std::vector<std::string> RestoreArgs() {
    return {"-jr", root + "/checkpoint.1", root + "/journal"};
  }

  // A root whose restore did not finish: -xv and the server's start both
  // refuse it, naming the restore that finishes it; the server does not
  // come up on it.
  void ExpectRefusedUntilRestored(const std::string& into) {
    const std::string cure = "Run the same restore again to finish it: qxd -r " + into + " -jr " +
                             root + "/checkpoint.1 " + root + "/journal";
    QxResult v = QxdModeIn(into, {"-xv"});
    EXPECT_GT(v.status, 0) << v.out << v.err;
    EXPECT_NE(v.err.find(cure), std::string::npos) << v.err;
    const std::string address = "127.0.0.1:" + std::to_string(FreeLocalPort());
    QxResult start = RunIn({QXD_PROGRAM, "-r", into, "-p", address}, "", 20);
    EXPECT_GT(start.status, 0) << start.out << start.err;
    EXPECT_NE(start.err.find(cure), std::string::npos) << start.err;
    EXPECT_EQ(start.out.find("Server starting"), std::string::npos) << start.out;
  }

  // The same restore run again finishes it: every table as the live
  // root's, and the root served.
  void ExpectFinishedByTheSameRestore(const std::string& into, const std::string& live) {
    QxResult again = QxdModeIn(into, RestoreArgs());
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(Dump(into, into + ".dump"), live);
    QxResult v = QxdModeIn(into, {"-xv"});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
  }
};

TEST_F(JournalRecoveryTest, ATornLastRecordIsReportedAtStartWithItsCure) {
  ASSERT_EQ(Qx({"counter", "first", "5"}).status, 0);
  ASSERT_EQ(Qx({"counter", "second", "6"}).status, 0);
  KillServer();
  // The last record loses its end, as a failing disk may leave it: the
  // tables hold the counter, the journal no longer does.
  const std::string journal = ReadFile("root/journal");
  const size_t last = journal.rfind("@pv@");
  ASSERT_NE(last, std::string::npos);
  ASSERT_NE(journal.find("@second@", last), std::string::npos) << journal.substr(last);
  ASSERT_EQ(truncate(Path("root/journal").c_str(), static_cast<off_t>(last + 12)), 0);
  RestartServer();
  // Served once the start has written its header, and said what it cut.
  EXPECT_EQ(Qx({"counter", "second"}).out, "6\n");

  const std::string said = "ended in a torn record: its last 12 bytes, from offset " +
                           std::to_string(last) + ", were cut off";
  for (const char* where : {"qxd.log", "qxd.err"}) {
    const std::string text = ReadFile(where);
    EXPECT_NE(text.find(said), std::string::npos) << where << ": " << text;
    EXPECT_NE(text.find("Take a checkpoint now"), std::string::npos) << where << ": " << text;
  }
  // The start's own header follows the last whole record.
  EXPECT_EQ(ReadFile("root/journal").compare(last, 7, "@nx@ 7 "), 0) << ReadFile("root/journal");

  // The cure given works: the checkpoint and the journal after it give the
  // live tables, the counter the journal lost among them.
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  std::string tables;
  QxResult r = RestoreInto("cured", {"-jr", root + "/checkpoint.1", root + "/journal"}, &tables);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(tables, Dump(root, Path("live.dump")));
  EXPECT_NE(tables.find("@second@ @6@"), std::string::npos) << tables;
}

TEST_F(JournalRecoveryTest, ARestoreRefusesADamagedCheckpointUnlessAskedToTakeIt) {
  ASSERT_EQ(Qx({"counter", "build", "12345"}).status, 0);
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  const std::string ckp = root + "/checkpoint.1";
  const std::string digest = ReadFile("root/checkpoint.1.md5");
  ASSERT_NE(digest.find("MD5 (checkpoint.1) = "), std::string::npos) << digest;
  const std::string whole = ReadFile("root/checkpoint.1");

  struct Case {
    const char* name;
    std::string text;
    bool keepDigest;
    std::string refusal;
    std::string forced;  // the counter's row that -F restores
  } cases[] = {
      {"a digit changed", whole.substr(0, whole.find("12345")) + "12945" +
                              whole.substr(whole.find("12345") + 5),
       true, ckp + " does not match its digest in " + ckp + ".md5", "@build@ @12945@"},
      {"cut at a record boundary", whole.substr(0, whole.rfind("@nx@ ")), false,
       ckp + " ends without its end record: it was cut short.", "@build@ @12345@"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(++n);
    // Read-only once whole: made writable to be altered.
    chmod(Path("root/checkpoint.1").c_str(), 0600);
    std::ofstream(Path("root/checkpoint.1"), std::ios::binary | std::ios::trunc) << c.text;
    if (!c.keepDigest) unlink(Path("root/checkpoint.1.md5").c_str());

    std::string tables;
    QxResult refused = RestoreInto("refused" + tag, {"-jr", ckp}, &tables);
    EXPECT_GT(refused.status, 0) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(c.refusal), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("Nothing was restored"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("-F"), std::string::npos) << refused.err;
    EXPECT_EQ(tables.find("@build@"), std::string::npos) << tables;

    QxResult forced = RestoreInto("forced" + tag, {"-jr", "-F", ckp}, &tables);
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_NE(tables.find(c.forced), std::string::npos) << tables;

    chmod(Path("root/checkpoint.1.md5").c_str(), 0600);
    std::ofstream(Path("root/checkpoint.1"), std::ios::binary | std::ios::trunc) << whole;
    std::ofstream(Path("root/checkpoint.1.md5"), std::ios::binary | std::ios::trunc) << digest;
  }
}

// A restore that a file fault stops, or kills, part-way: what it had put
// in is not served as if it were all, and the cure it names works. Cut at
// the tables' first rows, at the issue's counter record of pages in
// flight, on a disk full from the revisions on, at the tables' syncs that
// make it whole, at the configurables' last page, which every process
// reads first, and by a kill inside it.
TEST_F(JournalRecoveryTest, ARestoreCutByAFaultIsNotServedUntilTheSameRestoreFinishesIt) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(SeedManyRows(300));
  const std::string live = Dump(root, Path("live.dump"));
  QxResult counted = QxdModeIn(Path("counted"), RestoreArgs(), "0", "counted.log");
  ASSERT_EQ(counted.status, 0) << counted.out << counted.err;
  const std::vector<FaultCall> calls = FaultCalls(ReadFile("counted.log"));
  // The restore's own first row: past the tables every restore makes.
  const long firstRev = FirstCall(calls, [](const FaultCall& c) {
    return c.op == "write" && c.file == "db.rev";
  });
  const long counters = FirstCall(calls, [](const FaultCall& c) {
    return c.op == "write" && c.file == "db.counters.inflight";
  }, firstRev);
  const long sync = FirstCall(calls, [](const FaultCall& c) {
    return c.op == "fsync" && c.file == "db.rev";
  }, firstRev);
  // The configurables' first page write after their record of pages in
  // flight, at the end of the restore.
  const long config = FirstCall(calls, [](const FaultCall& c) {
    return c.op == "write" && c.file == "db.config";
  }, FirstCall(calls, [](const FaultCall& c) {
    return c.op == "write" && c.file == "db.config.inflight";
  }, firstRev));
  ASSERT_GT(firstRev, 0);
  ASSERT_GT(counters, 0);
  ASSERT_GT(sync, 0);
  ASSERT_GT(config, 0);
  const long middle = (firstRev + static_cast<long>(calls.size())) / 2;
  struct Case {
    const char* name;
    std::string fault;
  } cases[] = {
      {"its first row of revisions failing and all after", std::to_string(firstRev) + "+:EIO"},
      {"a counters' record of pages in flight failing and all after",
       std::to_string(counters) + "+:EIO"},
      {"the disk full from its first row of revisions", std::to_string(firstRev) + ":FULL"},
      {"a table's sync failing", std::to_string(sync) + ":EIO"},
      {"a page of the configurables written in part", std::to_string(config) + ":EIO"},
      {"killed half-way", std::to_string(middle) + ":KILL"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string into = Path("restored-" + std::to_string(++n));
    QxResult cut = QxdModeIn(into, RestoreArgs(), c.fault);
    EXPECT_NE(cut.status, 0) << cut.out << cut.err;
    ExpectRefusedUntilRestored(into);
    ExpectFinishedByTheSameRestore(into, live);
  }
}

// A restore cut anywhere before its mark stands (the first tables it
// makes, the mark's own write, sync and rename) or killed there, and one
// whose folder sync after the mark's removal fails: told failed, the root
// holds no table or is refused, naming the same restore, which then
// finishes it; told done, it is whole.
TEST_F(JournalRecoveryTest, ARestoreCutBeforeItsMarkStandsLeavesNoRootThatIsServed) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(SeedManyRows(20));
  const std::string live = Dump(root, Path("live.dump"));
  QxResult counted = QxdModeIn(Path("counted"), RestoreArgs(), "0", "counted.log");
  ASSERT_EQ(counted.status, 0) << counted.out << counted.err;
  const std::vector<FaultCall> calls = FaultCalls(ReadFile("counted.log"));
  auto call = [&](const char* op, const char* file, long after) {
    return FirstCall(calls, [&](const FaultCall& c) { return c.op == op && c.file == file; }, after);
  };
  const long marked = call("rename", "db.restore", 0);
  const long removed = call("unlink", "db.restore", 0);
  const long synced = call("fsync", ".", removed);
  ASSERT_GT(marked, 0) << ReadFile("counted.log");
  ASSERT_GT(synced, 0) << ReadFile("counted.log");
  std::vector<std::string> cuts;
  for (long k = 1; k <= marked + 1; ++k)
    for (const char* kind : {"EIO", "KILL"}) cuts.push_back(std::to_string(k) + ":" + kind);
  cuts.push_back(std::to_string(synced) + ":EIO");
  int n = 0;
  for (const std::string& fault : cuts) {
    SCOPED_TRACE(fault);
    const std::string into = Path("cut-" + std::to_string(++n));
    QxResult cut = QxdModeIn(into, RestoreArgs(), fault);
    if (cut.status == 0) {
      EXPECT_EQ(Dump(into, into + ".dump"), live);
      QxResult v = QxdModeIn(into, {"-xv"});
      EXPECT_EQ(v.status, 0) << v.out << v.err;
      continue;
    }
    // A table, or the mark (not the temporaries made aside, which the next
    // start removes).
    bool tables = false;
    for (const auto& f : std::filesystem::directory_iterator(into)) {
      const std::string n = f.path().filename();
      if (!n.rfind("db.", 0) && n.find(".new.") == std::string::npos) tables = true;
    }
    if (tables) ExpectRefusedUntilRestored(into);
    ExpectFinishedByTheSameRestore(into, live);
  }
}

// A writer killed inside its journal append (half its block written, then
// the kill) leaves the live journal ending in a part of a block until the
// next append cuts it: a restore from the checkpoint and that journal
// takes its whole blocks only, as the live tables did, and says what it
// left out.
TEST_F(JournalRecoveryTest, ARestoreOfAJournalThatEndsTornTakesItsWholeBlocksOnly) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(SeedManyRows(20));
  // The counter's append, the first write of the journal, is cut by its
  // kind: its number differs from run to run. The short write keeps the
  // first half of the block; a long value after the name keeps the name
  // well inside that half, whatever the lengths of the process ids in it.
  ASSERT_NO_FATAL_FAILURE(RestartServerWithFaultOfKind("write journal", 1, "1:SHORT,2:KILL"));
  EXPECT_NE(Qx({"counter", "torn", "1234567890123456789"}).status, 0);
  KillServer();
  const std::string log = ReadFile("fault.log");
  const std::vector<FiredFault> fired = FaultsFired(log);
  ASSERT_EQ(fired.size(), 2u) << "not the cut asked for (the append cut short, then its writer killed):\n" << log;
  EXPECT_EQ(fired[0].op + " " + fired[0].file + " " + fired[0].fault, "write journal SHORT") << log;
  EXPECT_EQ(fired[1].op + " " + fired[1].file + " " + fired[1].fault, "write journal KILL") << log;
  EXPECT_EQ(fired[1].pid, fired[0].pid) << log;
  const std::string journal = ReadFile("root/journal");
  ASSERT_NE(journal.find("@torn@"), std::string::npos) << "the killed writer left no part of its block:\n" << journal.substr(journal.size() > 400 ? journal.size() - 400 : 0);
  const std::string live = Dump(root, Path("live.dump"));
  std::string tables;
  QxResult r = RestoreInto("torn", RestoreArgs(), &tables);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("that no transaction marker follows"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(tables, live);
  EXPECT_EQ(tables.find("@torn@"), std::string::npos);
}

// The restore killed inside a page write of a table (whatever it wrote of
// its pages that the tree did not yet name, the checksum it kept in
// memory, a page half written), then run again: the tables are whole and
// -xv passes them. At the first, middle and last page write of db.rev, the
// journal's rows making most of them, and of db.revhx, an index of it. The
// kill lands where it is named whatever the machine's speed.
TEST_F(JournalRecoveryTest, ARestoreKilledMidwayIsNotServedUntilTheSameRestoreFinishesIt) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(SeedManyRows(40000));
  const std::string live = Dump(root, Path("live.dump"));
  QxResult counted = QxdModeIn(Path("counted"), RestoreArgs(), "0", "counted.log");
  ASSERT_EQ(counted.status, 0) << counted.out << counted.err;
  const std::vector<FaultCall> calls = FaultCalls(ReadFile("counted.log"));
  int n = 0;
  std::string served;  // the root killed at db.rev's middle page write
  for (const char* table : {"db.rev", "db.revhx"}) {
    std::vector<long> writes;
    for (const FaultCall& c : calls)
      if (c.op == "write" && c.file == table) writes.push_back(c.n);
    ASSERT_GT(writes.size(), 2u) << table;
    const struct {
      const char* name;
      long call;
    } at[] = {{"first", writes.front()}, {"middle", writes[writes.size() / 2]}, {"last", writes.back()}};
    for (const auto& where : at) {
      SCOPED_TRACE(std::string(table) + ", its " + where.name + " page write");
      const std::string into = Path("killed-" + std::to_string(++n));
      const std::string log = "killed-" + std::to_string(n) + ".log";
      const QxResult killed = QxdModeIn(into, RestoreArgs(), std::to_string(where.call) + ":KILL", log);
      const std::vector<FaultCall> fired = FaultCalls(ReadFile(log));
      ASSERT_EQ(fired.size(), 1u) << ReadFile(log);
      EXPECT_EQ(fired[0].op + " " + fired[0].file, std::string("write ") + table);
      ASSERT_NE(killed.status, 0) << "the restore ended before the kill: " << killed.out << killed.err;
      ExpectRefusedUntilRestored(into);
      ExpectFinishedByTheSameRestore(into, live);
      if (served.empty() && std::string(where.name) == "middle") served = into;
    }
  }
  // And it serves what it restored.
  const std::string address = StartOtherServer(served);
  ASSERT_FALSE(address.empty());
  QxOptions o;
  o.server = address;
  QxResult changes = Qx({"changes"}, o);
  EXPECT_EQ(changes.status, 0) << changes.err;
  EXPECT_NE(changes.out.find("after the checkpoint"), std::string::npos) << changes.out;
}

}  // namespace
