// Two real servers: a central one and a replica of it (the fixture's own
// server) that pulls the central server's journal and replays it, and
// then the archive revisions the replayed rows name.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/clientapi.h"
#include "client/clientuser.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/serverlocks.h"
#include "server/dm/dmvtype.h"
#include "support/error.h"
#include "tests/e2e/e2ejournal.h"
#include "tests/e2e/e2etest.h"
#include "tests/net/netstandin.h"
#include "tests/server/dm/dmtest.h"
#include "tests/support/faultlayer.h"
#include "tests/support/waituntil.h"

namespace {

class ReplicaTest : public QxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    DmvInstallTypes();
    replica = port;
    centralRoot = Path("central");
    central = StartOtherServer(centralRoot);
    ASSERT_FALSE(central.empty());
    // Both start from the same state, as a replica seeded from the
    // central server's checkpoint does: the seeds stamp their users and
    // client with the server's clock (whole seconds), so both are made
    // just after it turns (again, on a machine too busy for one second).
    time_t seeded = 0;
    for (int attempt = 0; attempt < 5 && time(nullptr) != seeded; ++attempt) {
      const time_t before = time(nullptr);
      const timespec pause = {0, 1000000};
      while ((seeded = time(nullptr)) == before) nanosleep(&pause, nullptr);
      Seed(centralRoot);
      Seed(root);
    }
    ASSERT_EQ(time(nullptr), seeded) << "the seeds took over a second, five times";
    InRoot([&](DmContext& dm, Error& e) {
      const StrRef any("any");
      dm.SetConfig(any, StrRef("QXTARGET"), StrRef(central.c_str()), &e);
      if (!e.Test()) dm.SetConfig(any, StrRef("db.replication"), StrRef("readonly"), &e);
      if (!e.Test()) dm.SetConfig(any, StrRef("lbr.replication"), StrRef("readonly"), &e);
      if (!e.Test()) dm.SetConfig(any, StrRef("serviceUser"), StrRef("svc"), &e);
    });
  }

  void Seed(const std::string& at) {
    InRootOf(at, [&](DmContext& dm, Error& e) {
      DmrDepot d;
      d.DPname = "depot";
      d.DPmap = "depot/...";
      dm.PutDepot(d, &e);
      DmrUser svc;
      svc.USuser = "svc";
      svc.UStype = kDmUserService;
      if (!e.Test()) dm.PutUser(svc, 1, 1, &e);
      DmrUser alice;
      alice.USuser = "alice";
      if (!e.Test()) dm.PutUser(alice, 1, 1, &e);
      DmrDomain c;
      c.DOname = "ws";
      c.DOtype = 'c';
      c.DOowner = "alice";
      c.DOmount = Path("ws").c_str();
      if (!e.Test()) dm.PutDomain(c, 1, &e);
      if (!e.Test()) PutViewLines(dm, "ws", {{"//depot/...", "//ws/..."}}, &e);
    });
  }

  QxResult OnCentral(const std::vector<std::string>& command, QxOptions o = QxOptions()) {
    o.server = central;
    return Qx(command, o);
  }

  // A new file submitted on the central server.
  void SubmitOnCentral(const std::string& name, const std::string& text) {
    WriteFile("ws/" + name, text);
    QxResult r = OnCentral({"add", name});
    ASSERT_EQ(r.status, 0) << r.err;
    r = OnCentral({"submit", "-d", "add " + name});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }

  long long CentralJournalSize() {
    struct stat st;
    return stat((centralRoot + "/journal").c_str(), &st) == 0 ? st.st_size : -1;
  }

  // The replica started again with its journal pull (and any other
  // startup.N lines, in order) running in the background.
  void PullInBackground(const std::vector<std::string>& lines) {
    InRoot([&](DmContext& dm, Error& e) {
      for (size_t i = 0; i < lines.size() && !e.Test(); ++i) {
        const std::string name = "startup." + std::to_string(i + 1);
        dm.SetConfig(StrRef("any"), StrRef(name.c_str()), StrRef(lines[i].c_str()), &e);
      }
    });
    KillServer();
    RestartServer();
  }

  // The position a state file's line names (the master's mark that
  // follows it left out).
  static std::string PositionOf(const std::string& line) { return line.substr(0, line.find(' ')); }

  // The replica's state file's position.
  std::string State() { return PositionOf(FirstLine(root + "/state")); }

  // The central server's journal position: its counter and its size.
  std::string CentralPosition() {
    QxResult n = OnCentral({"counter", "journal"});
    std::string number = n.out.substr(0, n.out.find('\n'));
    return number + "/" + std::to_string(CentralJournalSize());
  }

  // Bounded wait until the replica's position is the central server's.
  bool CaughtUp(std::string* at = nullptr) {
    std::string want, got;
    if (WaitUntil([&] { return (want = CentralPosition()) == (got = State()); })) return true;
    if (at) *at = "replica " + got + ", central " + want;
    return false;
  }

  // Every row of a server's tables as it serves them ("admin dump": a
  // table whose file is behind its journal is completed first), by table,
  // but for the tables each server keeps for itself.
  std::map<std::string, std::string> TablesOf(const std::string& address) {
    QxOptions o;
    o.server = address;
    QxResult r = Qx({"admin", "dump"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> tables;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, 4, "@pv@")) continue;
      size_t from = line.find("@db.");
      size_t to = from == std::string::npos ? from : line.find('@', from + 1);
      if (to == std::string::npos) continue;
      std::string table = line.substr(from + 1, to - from - 1);
      if (table == "db.config" || (table.size() > 3 && !table.compare(table.size() - 3, 3, ".rp")))
        continue;
      // Where a replica's tables stand in its master's journal is its own.
      if (table == "db.counters" && line.find("@replicaPosition@") != std::string::npos) continue;
      tables[table] += line + "\n";
    }
    return tables;
  }

  // The tables of the replica row for row the central server's.
  void ExpectTablesEqual(const std::string& when) {
    std::map<std::string, std::string> mine = TablesOf(replica), theirs = TablesOf(central);
    for (const auto& [table, rows] : theirs)
      EXPECT_EQ(mine[table], rows) << when << ": " << table;
    for (const auto& [table, rows] : mine) {
      if (!theirs.count(table)) {
        EXPECT_EQ(rows, "") << when << ": " << table;
      }
    }
  }

  // The replica's settings, then the replica started again with them.
  void ConfigureAndRestart(const std::vector<std::pair<std::string, std::string>>& settings) {
    InRoot([&](DmContext& dm, Error& e) {
      for (const auto& [name, value] : settings)
        if (!e.Test()) dm.SetConfig(StrRef("any"), StrRef(name.c_str()), StrRef(value.c_str()), &e);
    });
    KillServer();
    RestartServer();
  }

  // Bounded wait until the text is in what the replica wrote to its log
  // from the offset on.
  bool ReplicaLogs(const std::string& text, size_t from) {
    return WaitUntil([&] {
      const std::string said = ReadFile("qxd.log");
      return said.size() > from && said.find(text, from) != std::string::npos;
    });
  }

  int CentralPort() const { return std::atoi(central.substr(central.rfind(':') + 1).c_str()); }

  // What the client of a forwarded add was told, its exit status (-1 when
  // it was still waiting 30 s after meanwhile, and was killed), and how
  // long it took after meanwhile. The pull is held before its next round,
  // as by a long replay, until meanwhile has run, once the command ran on
  // the master and waits for the replica.
  struct Waited {
    int status = -1;
    std::string said;
    long long took = 0;
  };
  Waited AddWhileThePullIsHeld(const std::string& file, const std::function<void()>& meanwhile) {
    DmServer settings;
    ServerLocks held(&settings);
    InRoot([&](DmContext&, Error& e) { held.Lock(StrRef("replica"), StrRef("pull"), 1, &e); });
    WriteFile("ws/" + file, "text\n");
    const pid_t add =
        StartIn({QXRUN_PROGRAM, "-p", replica, "-u", "alice", "-c", "ws", "add", file}, "ws",
                "add.out");
    Waited w;
    // It asked its pull for a round.
    EXPECT_TRUE(AppearsWithin("root/stateWAKE", 60));
    meanwhile();
    Error e;
    held.UnlockAll(&e);
    const long long start = NowMs();
    const long long deadline = start + 30000;
    int status = 0;
    while (waitpid(add, &status, WNOHANG) == 0 && NowMs() < deadline) {
      timespec pause = {0, 20 * 1000000};
      nanosleep(&pause, nullptr);
    }
    if (waitpid(add, &status, WNOHANG) == 0) {
      kill(-add, SIGKILL);
      waitpid(add, &status, 0);
    } else if (WIFEXITED(status)) {
      w.status = WEXITSTATUS(status);
    }
    w.took = NowMs() - start;
    w.said = ReadFile("add.out");
    return w;
  }

  std::string replica, central, centralRoot;
};

TEST_F(ReplicaTest, SubmitsOnTheCentralServerAppearOnTheReplicaAfterPull) {
  SubmitOnCentral("a.txt", "alpha\n");
  SubmitOnCentral("b.txt", "beta\n");

  QxResult before = Qx({"files", "//depot/..."});
  EXPECT_EQ(before.out, "") << "nothing pulled yet";
  EXPECT_EQ(before.err, "//depot/... - no such file(s).\n");

  QxResult pull = Qx({"pull"});
  ASSERT_EQ(pull.status, 0) << pull.err << pull.out;

  QxResult files = Qx({"files", "//depot/..."});
  ASSERT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(files.out, OnCentral({"files", "//depot/..."}).out);
  EXPECT_NE(files.out.find("//depot/a.txt#1 - add change 1"), std::string::npos) << files.out;
  EXPECT_EQ(Qx({"changes"}).out, OnCentral({"changes"}).out);

  // The position is the end of the central journal, in its state file.
  EXPECT_EQ(State(), "0/" + std::to_string(CentralJournalSize()));

  // The content comes with archive pulls, one queued revision each.
  for (int i = 0; i < 2; ++i) {
    QxResult u = Qx({"pull", "-u"});
    ASSERT_EQ(u.status, 0) << u.err << u.out;
  }
  EXPECT_EQ(Qx({"print", "-q", "//depot/a.txt"}).out, "alpha\n");
  EXPECT_EQ(Qx({"print", "-q", "//depot/b.txt"}).out, "beta\n");

  // A second pull finds nothing new and changes nothing.
  ASSERT_EQ(Qx({"pull"}).status, 0);
  EXPECT_EQ(Qx({"changes"}).out, OnCentral({"changes"}).out);

  QxResult status = Qx({"pull", "-l", "-j"});
  ASSERT_EQ(status.status, 0) << status.err;
  std::string size = std::to_string(CentralJournalSize());
  EXPECT_NE(status.out.find("Current replica journal state is:\tJournal 0,\tSequence " + size + "."),
            std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("Current master journal state is:\tJournal 0,\tSequence " + size + "."),
            std::string::npos)
      << status.out;
}

TEST_F(ReplicaTest, UsageAndPlaceChecks) {
  QxResult r = Qx({"pull", "-l", "-s", "-j"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Usage: pull [ -u | -l [ -s | -j ] | -J prefix -F filter -T "
                       "tableexcludelist ] [ -i <N> ]"),
            std::string::npos)
      << r.err;
  r = OnCentral({"pull"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Pull only allowed on replica servers."), std::string::npos) << r.err;
}

TEST_F(ReplicaTest, TheReplicaRefusesASubmitOrForwardsItAsConfigured) {
  WriteFile("ws/c.txt", "gamma\n");
  ASSERT_EQ(OnCentral({"add", "c.txt"}).status, 0);
  QxResult r = Qx({"submit", "-d", "from the replica"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Replica does not support this command."), std::string::npos) << r.err;
  EXPECT_EQ(OnCentral({"files", "//depot/..."}).out, "");

  // Forwarded, the command runs on the central server; with no pull
  // running the replica cannot catch up, and says so in bounded time.
  InRoot([&](DmContext& dm, Error& e) {
    dm.SetConfig(StrRef("any"), StrRef("rpl.forward.all"), StrRef("1"), &e);
    if (!e.Test()) dm.SetConfig(StrRef("any"), StrRef("rpl.journalwait.timeout"), StrRef("1"), &e);
  });
  r = Qx({"submit", "-d", "from the replica"});
  EXPECT_NE(r.err.find("The replica did not reach journal position 0/"), std::string::npos)
      << r.err << r.out;
  EXPECT_NE(OnCentral({"files", "//depot/..."}).out.find("//depot/c.txt#1"), std::string::npos);

  // With its pull running, the forwarded command returns once the replica
  // has replayed it.
  InRoot([&](DmContext& dm, Error& e) {
    dm.SetConfig(StrRef("any"), StrRef("startup.1"), StrRef("pull -I 50"), &e);
    if (!e.Test()) dm.SetConfig(StrRef("any"), StrRef("rpl.journalwait.timeout"), StrRef("60"), &e);
  });
  KillServer();
  RestartServer();
  WriteFile("ws/d.txt", "delta\n");
  ASSERT_EQ(OnCentral({"add", "d.txt"}).status, 0);
  r = Qx({"submit", "-d", "from the replica again"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(Qx({"files", "//depot/..."}).out.find("//depot/d.txt#1"), std::string::npos);
}

TEST_F(ReplicaTest, KillingTheReplicaDuringPullsLosesAndDuplicatesNothing) {
  PullInBackground({"pull -I 20"});

  const int kFiles = 8;
  for (int i = 0; i < kFiles; ++i) {
    SubmitOnCentral("f" + std::to_string(i), "content " + std::to_string(i) + "\n");
    // Halfway, the replica dies at whatever point its pull has reached.
    if (i == kFiles / 2) {
      KillServer();
      RestartServer();
    }
  }

  // The background pull catches up: bounded wait on the position.
  std::string want = "0/" + std::to_string(CentralJournalSize());
  std::string state;
  ASSERT_TRUE(WaitUntil([&] { return (state = State()) == want; })) << state << " " << ReadFile("qxd.log");

  QxResult mine = Qx({"changes"});
  ASSERT_EQ(mine.status, 0) << mine.err;
  EXPECT_EQ(mine.out, OnCentral({"changes"}).out);
  EXPECT_EQ(Qx({"files", "//depot/..."}).out, OnCentral({"files", "//depot/..."}).out);
  EXPECT_EQ(Qx({"counter", "change"}).out, std::to_string(kFiles) + "\n");
}

// Each damage of the replica's archive: a byte changed, the file cut
// short (no checkin can parse it: the master's revision is written into a
// fresh archive over it), the file gone.
TEST_F(ReplicaTest, VerifyTFetchesDamagedAndMissingArchivesFromTheMaster) {
  SubmitOnCentral("a.txt", "alpha\n");
  SubmitOnCentral("b.txt", "beta\n");
  SubmitOnCentral("c.txt", "gamma\n");
  ASSERT_EQ(Qx({"pull"}).status, 0);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Qx({"pull", "-u"}).status, 0);
  ASSERT_EQ(Qx({"verify", "-q", "//depot/..."}).out, "");

  // The replica's copies: one with a byte changed, one cut short, one gone.
  std::string b = root + "/depot/b.txt,v";
  std::string text = ReadFile("root/depot/a.txt,v");
  size_t at = text.find("alpha");
  ASSERT_NE(at, std::string::npos) << text;
  WriteFile("root/depot/a.txt,v", text.replace(at, 5, "omega"));
  ASSERT_EQ(truncate((root + "/depot/c.txt,v").c_str(), 10), 0);
  ASSERT_EQ(unlink(b.c_str()), 0) << b;

  QxResult r = Qx({"verify", "-q", "-t", "//depot/..."});
  // Damage fails the command. A missing archive, or one no read can
  // parse, is fetched as soon as it is read; a wrong byte waits for the
  // archive pull.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "//depot/a.txt#1 - add change 1 (text) " + Md5Hex("alpha\n") +
                       " BAD! (Transfer scheduled)\n");
  EXPECT_NE(Qx({"pull", "-l"}).out.find("a.txt"), std::string::npos);

  ASSERT_EQ(Qx({"pull", "-u"}).status, 0);
  EXPECT_EQ(Qx({"pull", "-l", "-s"}).out,
            "File transfers: 0 active/0 total, bytes: 0 active/0 total.\n");
  EXPECT_EQ(Qx({"verify", "-q", "//depot/..."}).out, "");
  EXPECT_EQ(Qx({"print", "-q", "//depot/a.txt"}).out, "alpha\n");
  EXPECT_EQ(Qx({"print", "-q", "//depot/b.txt"}).out, "beta\n");
  EXPECT_EQ(Qx({"print", "-q", "//depot/c.txt"}).out, "gamma\n");
}

TEST_F(ReplicaTest, AFilterLeavesOutTheChunksItDoesNotMatch) {
  SubmitOnCentral("a.txt", "alpha\n");
  // The revisions stay behind; the change and the position come over.
  QxResult r = Qx({"pull", "-F", "^table=db.rev*"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(Qx({"changes"}).out, OnCentral({"changes"}).out);
  EXPECT_EQ(Qx({"files", "//depot/..."}).out, "");
  EXPECT_EQ(Qx({"pull", "-l", "-s"}).out,
            "File transfers: 0 active/0 total, bytes: 0 active/0 total.\n");
  EXPECT_EQ(State(), "0/" + std::to_string(CentralJournalSize()));
}

TEST_F(ReplicaTest, TaggedPositionReportNamesTheCurrentJournal) {
  auto size = [&](const std::string& name) {
    struct stat st;
    return stat((centralRoot + "/" + name).c_str(), &st) == 0 ? std::to_string(st.st_size)
                                                              : std::string("none");
  };
  SubmitOnCentral("a.txt", "alpha\n");
  ASSERT_EQ(OnCentral({"admin", "journal"}).status, 0);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Qx({"pull"}).status, 0);
  const std::string at = State();
  ASSERT_EQ(at.substr(0, 2), "1/") << at;
  // The replica is one journal behind.
  SubmitOnCentral("b.txt", "beta\n");
  ASSERT_EQ(OnCentral({"admin", "journal"}).status, 0);
  SubmitOnCentral("c.txt", "gamma\n");

  QxOptions tagged;
  tagged.tagged = true;
  QxResult r = Qx({"pull", "-l", "-j"}, tagged);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat((root + "/state").c_str(), &st), 0);
  EXPECT_EQ(r.out, "... replicaJournalCounter 1\n"
                   "... replicaJournalNumber 1\n"
                   "... replicaJournalSequence " + at.substr(2) + "\n"
                   "... replicaStatefileModified " + std::to_string(st.st_mtime) + "\n"
                   "... masterJournalNumber 1\n"
                   "... masterJournalSequence " + size("journal.1") + "\n"
                   "... currentJournalNumber 2\n"
                   "... currentJournalSequence " + size("journal") + "\n\n");
}

TEST_F(ReplicaTest, ARunningPullTakesUpAChangedTarget) {
  // The pull starts against nothing; the configuration it reloads names
  // the central server.
  InRoot([&](DmContext& dm, Error& e) {
    const StrRef any("any");
    dm.SetConfig(any, StrRef("QXTARGET"), StrRef("127.0.0.1:1"), &e);
    if (!e.Test()) dm.SetConfig(any, StrRef("rpl.pull.reload"), StrRef("100"), &e);
    if (!e.Test()) dm.SetConfig(any, StrRef("startup.1"), StrRef("pull -I 50 -b 1"), &e);
  });
  KillServer();
  RestartServer();
  SubmitOnCentral("a.txt", "alpha\n");
  InRoot([&](DmContext& dm, Error& e) {
    dm.SetConfig(StrRef("any"), StrRef("QXTARGET"), StrRef(central.c_str()), &e);
  });

  std::string want = "0/" + std::to_string(CentralJournalSize());
  std::string state;
  ASSERT_TRUE(WaitUntil([&] { return (state = State()) == want; })) << state << " " << ReadFile("qxd.log");
  EXPECT_EQ(Qx({"changes"}).out, OnCentral({"changes"}).out);
}

TEST_F(ReplicaTest, AStartupArchivePullMovesTheContentInTheBackground) {
  PullInBackground({"pull -I 50", "pull -u -I 50"});
  SubmitOnCentral("a.txt", "alpha\n");

  // The archive appears without a read asking for it.
  const std::string archive = root + "/depot/a.txt,v";
  struct stat st;
  ASSERT_TRUE(WaitUntil([&] { return stat(archive.c_str(), &st) == 0; }))
      << ReadFile("qxd.err") << ReadFile("qxd.log");
  EXPECT_EQ(Qx({"pull", "-l", "-s"}).out,
            "File transfers: 0 active/0 total, bytes: 0 active/0 total.\n");
  EXPECT_EQ(Qx({"print", "-q", "//depot/a.txt"}).out, "alpha\n");
}

TEST_F(ReplicaTest, ASubmitAcrossEachOnlineRotationReachesTheReplicaWhole) {
  PullInBackground({"pull -I 20 -b 1"});
  // The change-content trigger holds each submit between its first records
  // and its commit until the test lets it go.
  const std::string hold = HoldingTrigger();
  for (const std::string& at : {centralRoot, root})
    SetTriggerIn(at, "hold", 1, "//depot/...", hold);

  const std::vector<std::vector<std::string>> rotations = {
      {"admin", "journal"}, {"admin", "checkpoint"}, {"admin", "journal", "-z"},
      {"admin", "checkpoint", "-z"}};
  int round = 0;
  for (const std::vector<std::string>& rotate : rotations) {
    std::string tag;
    for (const std::string& w : rotate) tag += " " + w;
    SCOPED_TRACE(tag);
    const std::string n = std::to_string(++round);
    WriteFile("round", n + "\n");
    // Several files, so the submit's records before its commit are many.
    for (int i = 0; i < 20; ++i) {
      const std::string file = "r" + n + "-" + std::to_string(i) + ".txt";
      WriteFile("ws/" + file, "content " + file + "\n");
      ASSERT_EQ(OnCentral({"add", file}).status, 0);
    }
    std::future<QxResult> submit = std::async(std::launch::async, [this, n] {
      return OnCentral({"submit", "-d", "across " + n});
    });
    ASSERT_TRUE(AppearsWithin("entered." + n, 60));
    QxResult rotation = OnCentral(rotate);
    WriteFile("go." + n, "");
    QxResult submitted = submit.get();
    ASSERT_EQ(rotation.status, 0) << rotation.out << rotation.err;
    ASSERT_EQ(submitted.status, 0) << submitted.out << submitted.err;

    std::string where;
    ASSERT_TRUE(CaughtUp(&where)) << where << ReadFile("qxd.log");
    ExpectTablesEqual(tag);
    EXPECT_EQ(Qx({"changes", "-s", "pending"}).out, "");
  }
}

// A rotation that compresses the journal while the replica's pull is
// inside it, a submit writing across it: the pull is given the old
// journal's bytes, whole records only, and nothing of the new journal as
// if it were the old one. The replica is stopped while the journal grows
// and rotates, so that its pull is certain to be megabytes short of the
// old journal's end, however fast it would have read.
TEST_F(ReplicaTest, ACompressedRotationWhileAPullReadsTheJournalCutsNoRecord) {
  PullInBackground({"pull -I 20 -b 1"});
  const std::string hold = HoldingTrigger();
  for (const std::string& at : {centralRoot, root})
    SetTriggerIn(at, "hold", 1, "//depot/...", hold);
  std::string where;
  ASSERT_TRUE(CaughtUp(&where)) << where;
  const long long start = CentralJournalSize();
  const pid_t replica = ServerPid();
  // However the test ends, the replica runs again, so that it can stop.
  struct Resume {
    pid_t group;
    ~Resume() { kill(-group, SIGCONT); }
  } resume{replica};
  ASSERT_EQ(kill(-replica, SIGSTOP), 0);
  // Many transactions of some size, for the pull to read once it goes on.
  InRootOf(centralRoot, [&](DmContext& dm, Error& e) {
    StrRef journal("journal");
    dm.OpenJournal(&journal, &e);
    const std::string value(1000, 'v');
    for (int i = 0; i < 3000 && !e.Test(); ++i)
      dm.SetCounter(StrRef(("bulk" + std::to_string(i)).c_str()), StrRef(value.c_str()), 1, 0, &e);
  });
  const long long end = CentralJournalSize();
  ASSERT_GT(end - start, 3000000);
  for (int rounds = 0; rounds < 2; ++rounds) {
    SCOPED_TRACE(rounds ? "admin checkpoint -z" : "admin journal -z");
    const std::string n = std::to_string(rounds + 1);
    WriteFile("round", n + "\n");
    for (int i = 0; i < 10; ++i) {
      const std::string file = "z" + n + "-" + std::to_string(i) + ".txt";
      WriteFile("ws/" + file, "content " + file + "\n");
      ASSERT_EQ(OnCentral({"add", file}).status, 0);
    }
    auto offset = [&] {
      const std::string state = State();
      return std::atoll(state.c_str() + state.find('/') + 1);
    };
    if (rounds) {
      ASSERT_EQ(kill(-replica, SIGSTOP), 0);
      InRootOf(centralRoot, [&](DmContext& dm, Error& e) {
        StrRef journal("journal");
        dm.OpenJournal(&journal, &e);
        const std::string value(1000, 'w');
        for (int i = 0; i < 3000 && !e.Test(); ++i)
          dm.SetCounter(StrRef(("more" + std::to_string(i)).c_str()), StrRef(value.c_str()), 1, 0,
                        &e);
      });
    }
    // The pull well inside the journal, its end still to come.
    ASSERT_LT(offset(), CentralJournalSize() - 1000000) << "the pull read it all before the rotation";
    std::future<QxResult> submit = std::async(std::launch::async, [this, n] {
      return OnCentral({"submit", "-d", "across " + n});
    });
    ASSERT_TRUE(AppearsWithin("entered." + n, 60));
    QxResult rotation =
        OnCentral(rounds ? std::vector<std::string>{"admin", "checkpoint", "-z"}
                         : std::vector<std::string>{"admin", "journal", "-z"});
    WriteFile("go." + n, "");
    QxResult submitted = submit.get();
    ASSERT_EQ(kill(-replica, SIGCONT), 0);
    ASSERT_EQ(rotation.status, 0) << rotation.out << rotation.err;
    ASSERT_EQ(submitted.status, 0) << submitted.out << submitted.err;
    ASSERT_TRUE(CaughtUp(&where)) << where << ReadFile("qxd.log");
    ExpectTablesEqual("after the rotation");
  }
  const std::string log = ReadFile("qxd.log");
  EXPECT_EQ(log.find("replay failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("End of input"), std::string::npos) << log;
}

// Set QX_REPLICA_SWEEP=1 for the whole sweep: a 2,000-file submit and a cut
// every tenth of the way; without it a few cuts of a smaller one.
TEST_F(ReplicaTest, AMasterKilledMidPullLeavesNoRowBehindThePosition) {
  const bool whole = getenv("QX_REPLICA_SWEEP") != nullptr;
  const int files = whole ? 2000 : 120;
  PullInBackground({"pull -I 20 -b 1"});
  const int centralPort = std::atoi(central.substr(central.rfind(':') + 1).c_str());

  struct Cut {
    const char* kind;  // "submit": the master's journal grew this far into the
                       // submit; "pull": the replica pulled this far of it
    double fraction;
  };
  std::vector<Cut> cuts;
  if (whole) {
    for (int k = 1; k < 10; ++k) cuts.push_back({"submit", k / 10.0});
    for (int k = 1; k < 10; ++k) cuts.push_back({"pull", k / 10.0});
  } else {
    cuts = {{"submit", 0.5}, {"pull", 0.5}};
  }
  auto offsetOf = [](const std::string& position) {
    size_t slash = position.find('/');
    return slash == std::string::npos ? -1LL : std::atoll(position.c_str() + slash + 1);
  };
  auto pause = [] {
    timespec t = {0, 2 * 1000000};
    nanosleep(&t, nullptr);
  };

  // The first round, uncut, measures how much journal a submit writes.
  long long growth = 0;
  printf("%-8s %-9s %-22s %-22s %s\n", "cut", "fraction", "master at kill", "replica at kill",
         "tables");
  for (size_t round = 0; round <= cuts.size(); ++round) {
    const std::string tag = round ? std::string(cuts[round - 1].kind) + " " +
                                        std::to_string(cuts[round - 1].fraction)
                                  : "whole";
    SCOPED_TRACE(tag);
    std::vector<std::string> add = {"add"};
    for (int i = 0; i < files; ++i) {
      const std::string file = "m" + std::to_string(round) + "/" + std::to_string(i) + ".txt";
      WriteFile("ws/" + file,
                "round " + std::to_string(round) + " file " + std::to_string(i) + "\n");
      add.push_back(file);
    }
    QxResult added = OnCentral(add);
    ASSERT_EQ(added.status, 0) << added.err;
    std::string where;
    ASSERT_TRUE(CaughtUp(&where)) << where;
    const long long start = CentralJournalSize();
    std::future<QxResult> submit = std::async(std::launch::async, [this, round] {
      return OnCentral({"submit", "-d", "round " + std::to_string(round)});
    });
    if (!round) {
      QxResult done = submit.get();
      ASSERT_EQ(done.status, 0) << done.err << done.out;
      growth = CentralJournalSize() - start;
      ASSERT_TRUE(CaughtUp(&where)) << where;
      continue;
    }
    const Cut& cut = cuts[round - 1];
    const long long mark = start + static_cast<long long>(cut.fraction * growth);
    long long deadline = NowMs() + 120000;
    if (!strcmp(cut.kind, "submit")) {
      while (CentralJournalSize() < mark && NowMs() < deadline) pause();
    } else {
      submit.wait();
      const long long end = CentralJournalSize();
      const long long at = start + static_cast<long long>(cut.fraction * (end - start));
      while (offsetOf(State()) < at && NowMs() < deadline) pause();
    }
    const std::string masterAt = std::to_string(CentralJournalSize());
    const std::string replicaAt = State();
    KillOtherServer(central);
    submit.get();
    ASSERT_EQ(StartOtherServer(centralRoot, centralPort), central);

    ASSERT_TRUE(CaughtUp(&where)) << where << ReadFile("qxd.log");
    std::map<std::string, std::string> mine = TablesOf(replica), theirs = TablesOf(central);
    std::string differ;
    for (const auto& [table, rows] : theirs)
      if (mine[table] != rows) differ += " " + table;
    printf("%-8s %-9.2f %-22s %-22s %s\n", cut.kind, cut.fraction, masterAt.c_str(),
           replicaAt.c_str(), differ.empty() ? "equal" : differ.c_str());
    ExpectTablesEqual(tag + ", the master restarted");
    // What the replica's table files hold is what it says it holds.
    KillServer();
    RestartServer();
    ASSERT_TRUE(CaughtUp(&where)) << where;
    ExpectTablesEqual(tag + ", the replica killed and started again");
  }
}

TEST_F(ReplicaTest, AFullDiskOnTheReplicaNamesTheReplicasCureAndTheCureWorks) {
  QX_SKIP_WITHOUT_FAULT_LAYER();
  InRoot([&](DmContext& dm, Error& e) {
    dm.SetConfig(StrRef("any"), StrRef("startup.1"), StrRef("pull -I 20 -b 1"), &e);
  });
  struct Case {
    const char* failAt;  // the write of the pull's process that finds the disk full
    int files;           // in the submit it pulls
    bool halts;          // writes stop until the cure is followed
  };
  // A table page is put in from the journal at the table's next use; a
  // journal write after table changes stops writes (a tiny journal buffer
  // bounds the pages the pull's replay may hold for its one append, so its
  // records go in several).
  const Case cases[] = {{"page:1", 3, false}, {"journal:2", 400, true}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    ++round;
    KillServer();
    serverOptions.clear();
    if (c.halts) serverOptions = {"-v", "dbjournal.bufsize=1"};
    setenv("QX_FAIL_AT", c.failAt, 1);
    RestartServer();
    unsetenv("QX_FAIL_AT");
    std::vector<std::string> add = {"add"};
    for (int i = 0; i < c.files; ++i) {
      const std::string file = "h" + std::to_string(round) + "-" + std::to_string(i) + ".txt";
      WriteFile("ws/" + file, file + "\n");
      add.push_back(file);
    }
    ASSERT_EQ(OnCentral(add).status, 0);
    ASSERT_EQ(OnCentral({"submit", "-d", "to a full disk"}).status, 0);

    const std::string halt = root + "/db.halt";
    std::string where;
    if (c.halts) {
      ASSERT_TRUE(AppearsWithin("root/db.halt", 60)) << ReadFile("qxd.log");
      // The replica's cure: its own checkpoint would take it away from
      // the master's journal numbers, and the pull mends the tables.
      std::string why = ReadFile("root/db.halt");
      why = why.substr(0, why.find('\n'));
      EXPECT_NE(why.find("remove db.halt: the pull then replays"), std::string::npos) << why;
      // The other cure, step by step: the settings the restore replaces too.
      for (const char* step :
           {"restore the replica from its master's latest checkpoint: stop it, move its db.* "
            "files away, run qxd -r ROOT -jr with that checkpoint",
            "set the replica's settings again (the restored db.config is the master's: "
            "QXTARGET, db.replication, lbr.replication, serviceUser, statefile and startup.N",
            "and start it."})
        EXPECT_NE(why.find(step), std::string::npos) << why;
      EXPECT_EQ(why.find("-jc"), std::string::npos) << why;
      EXPECT_NE(ReadFile("qxd.log").find(why), std::string::npos);
      // Followed: space again (the fault fired once), the halt file gone.
      ASSERT_EQ(unlink(halt.c_str()), 0);
    }
    ASSERT_TRUE(CaughtUp(&where)) << where << ReadFile("qxd.log");
    struct stat st;
    EXPECT_NE(stat(halt.c_str(), &st), 0);
    // Read by a replica whose disk has space.
    KillServer();
    RestartServer();
    ExpectTablesEqual(c.failAt);
    QxResult valid = QxdMode({"-xv"});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  }
}

TEST_F(ReplicaTest, ItsOwnCheckpointOrRotationIsRefusedNamingTheCure) {
  SubmitOnCentral("a.txt", "alpha\n");
  ASSERT_EQ(Qx({"pull"}).status, 0);
  KillServer();
  auto counter = [&] {
    int n = -1;
    InRoot([&](DmContext& dm, Error& e) { n = dm.GetCounterInt(StrRef("journal"), 0, &e); });
    return n;
  };
  const int before = counter();
  const std::string journal = ReadFile("root/journal");
  for (const char* mode : {"-jc", "-jj"}) {
    SCOPED_TRACE(mode);
    QxResult r = QxdMode({mode});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("This server is a replica of " + central +
                         ": a checkpoint or journal rotation of its own would number its journal "
                         "apart from its master's."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("'qx admin checkpoint' on the replica"), std::string::npos) << r.err;
    EXPECT_EQ(counter(), before);
    EXPECT_TRUE(ReadFile("root/journal") == journal) << "the journal was rotated";
    struct stat st;
    for (const std::string& name : {"checkpoint." + std::to_string(before + 1),
                                    "journal." + std::to_string(before)})
      EXPECT_NE(stat((root + "/" + name).c_str(), &st), 0) << name;
  }
  // The cure: scheduled on the replica, made at the master's next rotation.
  RestartServer();
  QxResult scheduled = Qx({"admin", "checkpoint"});
  ASSERT_EQ(scheduled.status, 0) << scheduled.err;
  ASSERT_EQ(OnCentral({"admin", "journal"}).status, 0);
  ASSERT_EQ(Qx({"pull"}).status, 0);
  ASSERT_EQ(Qx({"pull"}).status, 0);
  struct stat st;
  EXPECT_EQ(stat((root + "/checkpoint.1").c_str(), &st), 0) << ReadFile("qxd.log");
  EXPECT_EQ(State(), "1/" + std::to_string(CentralJournalSize()));
}

TEST_F(ReplicaTest, AfterTheMastersRestartAForwardedWriteHasThePullCatchUpAtOnce) {
  // The pull's retry after a failed round is far off: a forwarded write
  // that waited for it would run into its wait's bound.
  ConfigureAndRestart({{"rpl.forward.all", "1"},
                       {"startup.1", "pull -I 50 -b 300"},
                       {"rpl.journalwait.timeout", "60"}});
  WriteFile("ws/a.txt", "alpha\n");
  ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
  QxResult r = Qx({"submit", "-d", "before"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;

  const size_t logged = ReadFile("qxd.log").size();
  KillOtherServer(central);
  // The pull's next round fails: it now waits out its retry delay.
  ASSERT_TRUE(ReplicaLogs("background 'pull -I 50 -b 300'", logged))
      << ReadFile("qxd.log").substr(logged);
  ASSERT_EQ(StartOtherServer(centralRoot, CentralPort()), central);

  const long long start = NowMs();
  WriteFile("ws/b.txt", "beta\n");
  r = Qx({"add", "b.txt"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  r = Qx({"submit", "-d", "after"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  printf("the two forwarded writes after the restart took %lld ms\n", NowMs() - start);
  // Returned once the replica replayed them.
  EXPECT_NE(Qx({"files", "//depot/..."}).out.find("//depot/b.txt#1 - add change 2"),
            std::string::npos);
}

// A client that keeps its connection to the replica, as a pool of
// connections does: each command in turn on the one connection.
struct Kept : ClientUser {
  void OutputInfo(char, const char* data) override { said << data << "\n"; }
  void OutputError(const char* data) override { said << data; }
  void HandleError(Error* e) override {
    StrBuf text;
    e->Fmt(text);
    said << text.Text();
    ++failures;
  }
  std::ostringstream said;
  int failures = 0;
};

TEST_F(ReplicaTest, AConnectionKeptAcrossTheMastersRestartForwardsItsNextCommand) {
  ConfigureAndRestart({{"rpl.forward.all", "1"}, {"startup.1", "pull -I 50"}});
  Kept ui;
  ClientApi api(&ui);
  api.SetPort(replica.c_str());
  api.SetUser("alice");
  api.SetClient("ws");
  api.SetCwd(Path("ws").c_str());
  Error e;
  api.Init(&e);
  ASSERT_FALSE(e.Test());
  auto add = [&](const char* file) {
    WriteFile(std::string("ws/") + file, "text\n");
    char* argv[] = {const_cast<char*>(file)};
    api.GetConnection()->SetArgv(1, argv);
    api.Run("add");
  };
  add("e.txt");
  ASSERT_EQ(ui.failures, 0) << ui.said.str();

  KillOtherServer(central);
  ASSERT_EQ(StartOtherServer(centralRoot, CentralPort()), central);
  add("f.txt");
  EXPECT_EQ(ui.failures, 0) << ui.said.str();
  EXPECT_NE(ui.said.str().find("//depot/f.txt#1 - opened for add"), std::string::npos)
      << ui.said.str();
  EXPECT_FALSE(api.Dropped());
  api.Final(&e);
}

TEST_F(ReplicaTest, AMasterGoneWhileTheReplicaCatchesUpIsNamedAtOnce) {
  ConfigureAndRestart({{"rpl.forward.all", "1"},
                       {"startup.1", "pull -I 50 -b 1"},
                       {"rpl.journalwait.timeout", "120"}});
  // Told within a bound well below the wait's own.
  const Waited w = AddWhileThePullIsHeld("c.txt", [&] { KillOtherServer(central); });
  EXPECT_EQ(w.status, 1) << w.said;
  EXPECT_NE(w.said.find("//depot/c.txt#1 - opened for add"), std::string::npos) << w.said;
  EXPECT_NE(w.said.find("The command ran on the master " + central +
                        ", which went away before this replica replayed it"),
            std::string::npos)
      << w.said;

  // Back, the master is caught up with.
  ASSERT_EQ(StartOtherServer(centralRoot, CentralPort()), central);
  std::string where;
  EXPECT_TRUE(CaughtUp(&where)) << where;
  EXPECT_EQ(Qx({"opened", "-a"}).out, OnCentral({"opened", "-a"}).out);
}

// A forwarded write whose replica cannot replay it ends at the first failed
// pull round after it ran, naming why, instead of waiting out its bound:
// the journal the replica needs purged from the master, or the replica's
// writes stopped (what a full disk leaves).
TEST_F(ReplicaTest, AForwardedWriteWhoseReplicaCannotGoOnIsToldWhyAtItsFirstFailedRound) {
  struct Case {
    const char* name;
    std::function<void()> stop;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"the journal purged from the master",
       [&] {
         const std::string at = State();
         const std::string number = at.substr(0, at.find('/'));
         ASSERT_EQ(OnCentral({"admin", "journal"}).status, 0);
         const std::string purged = centralRoot + "/journal." + number;
         ASSERT_EQ(unlink(purged.c_str()), 0) << purged;
       },
       "is no longer on this server"},
      {"the replica's writes stopped",
       [&] { WriteFile("root/db.halt", "Writes refused: the disk is full.\n"); },
       "Writes refused: the disk is full."},
  };
  ConfigureAndRestart({{"rpl.forward.all", "1"},
                       {"startup.1", "pull -I 50 -b 1"},
                       {"rpl.journalwait.timeout", "300"}});
  // The replica stands in a rotated journal's successor, journal 1.
  ASSERT_EQ(OnCentral({"admin", "journal"}).status, 0);
  SubmitOnCentral("a.txt", "alpha\n");
  std::string where;
  ASSERT_TRUE(CaughtUp(&where)) << where;
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "w" + std::to_string(round++) + ".txt";
    const Waited w = AddWhileThePullIsHeld(file, c.stop);
    EXPECT_EQ(w.status, 1) << w.said;
    EXPECT_NE(w.said.find("//depot/" + file + "#1 - opened for add"), std::string::npos) << w.said;
    EXPECT_NE(w.said.find("The command ran on the master " + central +
                          ", but this replica's pull cannot go on ("),
              std::string::npos)
        << w.said;
    EXPECT_NE(w.said.find(c.why), std::string::npos) << w.said;
    // On the master it stands.
    EXPECT_NE(OnCentral({"opened", "-a"}).out.find("//depot/" + file), std::string::npos);
  }
}

// A rotated journal is found under the name it was rotated with: once the
// master's journalPrefix is set, a replica still in a journal rotated
// before (journal.N in the master's root) goes on from it; one gone under
// every name is named with each name looked for.
TEST_F(ReplicaTest, ARotatedJournalIsFoundUnderTheNameItWasRotatedWith) {
  SubmitOnCentral("a.txt", "alpha\n");
  ASSERT_EQ(Qx({"pull"}).status, 0);
  const std::string at = State();
  const std::string number = at.substr(0, at.find('/'));
  SubmitOnCentral("b.txt", "beta\n");
  ASSERT_EQ(OnCentral({"admin", "journal"}).status, 0);
  struct stat st;
  ASSERT_EQ(stat((centralRoot + "/journal." + number).c_str(), &st), 0);
  KillOtherServer(central);
  const std::string prefix = centralRoot + "/arch";
  QxResult set = QxdModeIn(centralRoot, {"-c", "set journalPrefix=" + prefix});
  ASSERT_EQ(set.status, 0) << set.err;
  ASSERT_EQ(StartOtherServer(centralRoot, CentralPort()), central);
  for (int round = 0; round < 3 && State() != CentralPosition(); ++round) {
    QxResult pull = Qx({"pull"});
    EXPECT_EQ(pull.status, 0) << pull.out << pull.err;
  }
  EXPECT_EQ(State(), CentralPosition());
  ExpectTablesEqual("journal." + number + " read after journalPrefix was set");

  // Rotated under the prefix now, and removed: gone under either name.
  SubmitOnCentral("c.txt", "gamma\n");
  const std::string now = State().substr(0, State().find('/'));
  ASSERT_EQ(OnCentral({"admin", "journal"}).status, 0);
  const std::string rotated = prefix + ".jnl." + now;
  ASSERT_EQ(unlink(rotated.c_str()), 0) << rotated;
  QxResult pull = Qx({"pull"});
  EXPECT_NE(pull.err.find("Journal " + now + " is no longer on this server (none of " + rotated +
                          ", journal." + now + " is there)"),
            std::string::npos)
      << pull.err;
}

// The master refusing the journal the replica asks for is a failed round:
// the pull waits its retry delay before the next, says what is missing and
// how to mend it, and its position report shows no size it was not told.
TEST_F(ReplicaTest, AJournalTheMasterNoLongerHasIsAFailedRoundNamedWithItsCure) {
  ASSERT_EQ(OnCentral({"admin", "journal"}).status, 0);
  SubmitOnCentral("a.txt", "alpha\n");
  ASSERT_EQ(Qx({"pull"}).status, 0);
  ASSERT_EQ(Qx({"pull"}).status, 0);
  const std::string at = State();
  const std::string number = at.substr(0, at.find('/'));
  ASSERT_EQ(OnCentral({"admin", "journal"}).status, 0);
  const std::string purged = centralRoot + "/journal." + number;
  ASSERT_EQ(unlink(purged.c_str()), 0) << purged;

  const size_t logged = ReadFile("qxd.log").size();
  PullInBackground({"pull -I 50 -b 3600"});
  const std::string missing = "Journal " + number + " is no longer on this server";
  ASSERT_TRUE(ReplicaLogs(missing, logged)) << ReadFile("qxd.log").substr(logged);
  // Rounds 50 ms apart would have logged it many times over by now.
  const timespec pause = {1, 500 * 1000000};
  nanosleep(&pause, nullptr);
  const std::string said = ReadFile("qxd.log").substr(logged);
  size_t times = 0;
  for (size_t i = said.find(missing); i != std::string::npos; i = said.find(missing, i + 1))
    ++times;
  EXPECT_EQ(times, 1u) << said;
  EXPECT_NE(said.find("Restore the replica from a checkpoint of this server newer than that "
                      "journal"),
            std::string::npos)
      << said;

  QxResult status = Qx({"pull", "-l", "-j"});
  EXPECT_EQ(status.out.find("Sequence -1"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("replica journal state is:\tJournal " + number), std::string::npos)
      << status.out;
  EXPECT_NE((status.out + status.err).find(missing), std::string::npos)
      << status.out << status.err;
}

// Stopped, the master and its connections keep their sockets open: nothing
// closes, nothing answers. Answering, it is only slow to be caught up with.
TEST_F(ReplicaTest, AMasterStoppedWhileTheReplicaCatchesUpIsNamedWithinNetMaxwait) {
  ConfigureAndRestart({{"rpl.forward.all", "1"},
                       {"startup.1", "pull -I 50 -b 1"},
                       {"rpl.journalwait.timeout", "120"},
                       {"net.maxwait", "2"}});
  const pid_t master = OtherServerPid(central);
  ASSERT_GT(master, 0);
  const Waited stopped =
      AddWhileThePullIsHeld("s.txt", [&] { ASSERT_EQ(kill(-master, SIGSTOP), 0); });
  ASSERT_EQ(kill(-master, SIGCONT), 0);
  EXPECT_EQ(stopped.status, 1) << stopped.said;
  EXPECT_NE(stopped.said.find("//depot/s.txt#1 - opened for add"), std::string::npos)
      << stopped.said;
  EXPECT_NE(stopped.said.find("The command ran on the master " + central +
                              ", which has not answered this replica for 2 seconds since"),
            std::string::npos)
      << stopped.said;
  EXPECT_LT(stopped.took, 15000);

  // A replay held three times net.maxwait while the master answers.
  const Waited slow = AddWhileThePullIsHeld("t.txt", [] {
    const timespec replay = {6, 0};
    nanosleep(&replay, nullptr);
  });
  EXPECT_EQ(slow.status, 0) << slow.said;
  EXPECT_EQ(slow.said, "//depot/t.txt#1 - opened for add\n");
  std::string where;
  EXPECT_TRUE(CaughtUp(&where)) << where;
  EXPECT_EQ(Qx({"opened", "-a"}).out, OnCentral({"opened", "-a"}).out);
}

TEST_F(ReplicaTest, AForwardedWriteToAStoppedMasterIsToldSoNamingItWithinNetMaxwait) {
  ConfigureAndRestart({{"rpl.forward.all", "1"}, {"net.maxwait", "2"}});
  // It takes connections no more: they wait in its queue, unanswered.
  const pid_t master = OtherServerPid(central);
  ASSERT_GT(master, 0);
  ASSERT_EQ(kill(master, SIGSTOP), 0);
  WriteFile("ws/d.txt", "delta\n");
  const long long start = NowMs();
  QxResult r = Qx({"add", "d.txt"});
  const long long took = NowMs() - start;
  ASSERT_EQ(kill(master, SIGCONT), 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Forwarded command ended: neither the master " + central +
                       " nor the client sent anything for 2 seconds.\n");
  EXPECT_LT(took, 30000);
}

TEST_F(ReplicaTest, AForwardedWriteToAMasterThatDropsConnectsIsToldSoNamingItWithinNetMaxwait) {
  std::vector<int> held;
  const int port = DroppingListener(held);
  if (port < 0) {
    for (int fd : held) close(fd);
    GTEST_SKIP() << "a connect to a listener whose queue is full is answered here";
  }
  const std::string master = "127.0.0.1:" + std::to_string(port);
  ConfigureAndRestart({{"rpl.forward.all", "1"}, {"net.maxwait", "2"}, {"QXTARGET", master}});
  WriteFile("ws/d.txt", "delta\n");
  const long long start = NowMs();
  QxResult r = Qx({"add", "d.txt"});
  const long long took = NowMs() - start;
  for (int fd : held) close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "TCP connect to " + master +
                       " failed.\nTCP connect exceeded maximum configured duration of 2 seconds.\n");
  EXPECT_LT(took, 15000);
}

// The cure as its messages name it: the tables from the master's
// checkpoint, the replica's settings again, the replica started. Whatever
// its state file is called, and whether the restore could read that name
// or not (db.* moved away with its settings), it goes on from the
// checkpoint's position and gets what came after it. Over its own tables
// the restore is refused first, naming that cure.
struct RestoreCase {
  const char* name;
  std::string stateFile;  // empty: the default
  bool tablesAway;
};

class ReplicaRestoreTest : public ReplicaTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(ReplicaRestoreTest, ARestoreFromTheMastersCheckpointTakesTheCheckpointsPosition) {
  const RestoreCase& c = GetParam();
  std::vector<std::pair<std::string, std::string>> settings = {
      {"QXTARGET", central},
      {"db.replication", "readonly"},
      {"lbr.replication", "readonly"},
      {"serviceUser", "svc"},
      {"startup.1", "pull -I 50 -b 1"}};
  if (!c.stateFile.empty()) settings.push_back({"statefile", c.stateFile});
  const std::string stateFile = c.stateFile.empty() ? "state" : c.stateFile;
  auto state = [&]() { return PositionOf(FirstLine(root + "/" + stateFile)); };
  // Caught up once the pull has taken the restore's mark (until then the
  // state file may still hold the position from before the restore, which
  // can equal central's) and its position is central's, read once.
  auto caughtUp = [&]() {
    return WaitUntil([&] {
      struct stat mark;
      const bool marked = stat((root + "/restored.position").c_str(), &mark) == 0;
      return !marked && state() == CentralPosition();
    });
  };
  ConfigureAndRestart(settings);
  SubmitOnCentral("a.txt", "alpha\n");
  ASSERT_EQ(OnCentral({"admin", "checkpoint"}).status, 0);
  std::vector<std::string> add = {"add"};
  for (int i = 0; i < 200; ++i) {
    const std::string file = "many/" + std::to_string(i) + ".txt";
    WriteFile("ws/" + file, file + "\n");
    add.push_back(file);
  }
  ASSERT_EQ(OnCentral(add).status, 0);
  ASSERT_EQ(OnCentral({"submit", "-d", "after the checkpoint"}).status, 0);
  ASSERT_TRUE(caughtUp()) << state() << " " << CentralPosition();
  const std::string before = state();

  KillServer();
  if (!c.tablesAway) {
    // Over its tables the restore is refused with the cure, nothing changed.
    QxResult refused = QxdMode({"-jr", centralRoot + "/checkpoint.1"});
    EXPECT_NE(refused.status, 0) << refused.out;
    EXPECT_NE(refused.err.find("but the root holds tables already"), std::string::npos)
        << refused.err;
    EXPECT_EQ(state(), before);
  }
  {
    const std::string away = Path("away");
    ASSERT_EQ(mkdir(away.c_str(), 0700), 0);
    QxResult moved = RunIn({"/bin/sh", "-c", "mv " + root + "/db.* " + away}, ".");
    ASSERT_EQ(moved.status, 0) << moved.err;
  }
  QxResult restore = QxdMode({"-jr", centralRoot + "/checkpoint.1"});
  ASSERT_EQ(restore.status, 0) << restore.out << restore.err;
  // Where the restore finds the state file it says so, naming every
  // setting the cure must set again.
  if (c.stateFile.empty()) {
    EXPECT_NE(restore.out.find("\nThe replica's position in " + stateFile +
                               " is now 1/0, the restored checkpoint's: its pull goes on from "
                               "there. Its settings are now the checkpoint's (db.config): set the "
                               "replica's own again (QXTARGET, db.replication, lbr.replication, "
                               "serviceUser, statefile, startup.N) before it starts.\n"),
              std::string::npos)
        << restore.out;
    EXPECT_EQ(state(), "1/0");
  } else {
    EXPECT_EQ(state(), before) << "not a file the restore could know";
  }
  for (const auto& [name, value] : settings) {
    QxResult set = QxdMode({"-c", "set " + name + "=" + value});
    ASSERT_EQ(set.status, 0) << set.err;
  }
  RestartServer();

  ASSERT_TRUE(caughtUp()) << state() << " " << CentralPosition() << ReadFile("qxd.log");
  ExpectTablesEqual("restored from the checkpoint");
  QxResult files = Qx({"files", "//depot/many/..."});
  EXPECT_EQ(std::count(files.out.begin(), files.out.end(), '\n'), 200) << files.out << files.err;
  struct stat mark;
  EXPECT_NE(stat((root + "/restored.position").c_str(), &mark), 0) << "taken by the pull";
  QxResult valid = QxdMode({"-xv"});
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
}

INSTANTIATE_TEST_SUITE_P(
    StateFiles, ReplicaRestoreTest,
    ::testing::Values(RestoreCase{"DefaultNameTablesAway", "", true},
                      RestoreCase{"OwnNameTablesAway", "rpl.pos", true},
                      RestoreCase{"OwnNameOverItsTables", "rpl.pos", false}),
    [](const ::testing::TestParamInfo<RestoreCase>& i) { return std::string(i.param.name); });

// A position is taken up only in the history it was read from. The
// replica stands in journal 2 of its master; the generator puts it
// against the master's own journal, a master restored from each of its
// checkpoints (the replica past the end of the new journal, or in a
// journal the master no longer reaches), the new journal written up to
// the replica's offset exactly (a record boundary there, other records
// before it), the position moved off a record boundary, and another
// master. Outside the master's history the pull stops, says the replica
// is ahead or apart and names the cure, and a forwarding replica
// acknowledges no write it cannot show; the cure then brings it level.
class ReplicaHistoryTest : public ReplicaTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool Forwarding() const { return GetParam(); }

  void Shell(const std::string& script) {
    QxResult r = RunIn({"/bin/sh", "-c", script}, ".");
    ASSERT_EQ(r.status, 0) << script << ": " << r.err;
  }

  std::vector<std::pair<std::string, std::string>> Settings() const {
    std::vector<std::pair<std::string, std::string>> s = {{"QXTARGET", central},
                                                          {"db.replication", "readonly"},
                                                          {"lbr.replication", "readonly"},
                                                          {"serviceUser", "svc"},
                                                          {"startup.1", "pull -I 50 -b 1"}};
    if (Forwarding()) {
      s.push_back({"rpl.forward.all", "1"});
      s.push_back({"rpl.journalwait.timeout", "120"});
    }
    return s;
  }

  // Another master, seeded as the master was, on a root of its own; its
  // address (the server stopped at the end).
  std::string StartAnotherMaster(const std::string& otherRoot) {
    EXPECT_EQ(mkdir(otherRoot.c_str(), 0700), 0);
    Seed(otherRoot);
    return StartOtherServer(otherRoot);
  }

  // The checkpoint as an earlier build wrote it, its start header's mark
  // (which starts with at) left out, as "unmarked.ckp".
  void WriteUnmarked(const std::string& checkpoint, const std::string& at) {
    std::string text = ReadFile(checkpoint);
    const size_t mark = text.find(at);
    ASSERT_LT(mark, text.find('\n')) << text.substr(0, 300);
    text.erase(mark + 1, text.find('@', mark + 1) - mark - 1);
    WriteFile("unmarked.ckp", text);
  }

  // Another master with x.txt#1 and its checkpoint.1 (after: x.txt#2 in
  // its journal past it), stopped.
  void AnotherMasterCheckpointed(const std::string& otherRoot, bool after) {
    const std::string other = StartAnotherMaster(otherRoot);
    ASSERT_FALSE(other.empty());
    QxOptions o;
    o.server = other;
    WriteFile("ws/x.txt", "x1\n");
    ASSERT_EQ(Qx({"add", "x.txt"}, o).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "other"}, o).status, 0);
    ASSERT_EQ(Qx({"admin", "checkpoint"}, o).status, 0);
    if (after) {
      ASSERT_EQ(Qx({"edit", "x.txt"}, o).status, 0);
      WriteFile("ws/x.txt", "x2\n");
      ASSERT_EQ(Qx({"submit", "-d", "other again"}, o).status, 0);
    }
    KillOtherServer(other);
  }

  // Both servers stopped and their roots as saved.
  void Reset() {
    KillServer();
    if (OtherServerPid(central) > 0) KillOtherServer(central);
    Shell("rm -rf " + root + " " + centralRoot + " && cp -a " + Path("saved.replica") + " " + root +
          " && cp -a " + Path("saved.central") + " " + centralRoot);
  }

  // The master lost all but its checkpoints and was restored from
  // checkpoint k, as its cure says.
  void RestoreMaster(int k) {
    if (OtherServerPid(central) > 0) KillOtherServer(central);
    Shell("cd " + centralRoot +
          " && for f in *; do case $f in checkpoint.*) ;; *) rm -rf \"$f\";; esac; done");
    QxResult r = QxdModeIn(centralRoot, {"-jr", centralRoot + "/checkpoint." + std::to_string(k)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(StartOtherServer(centralRoot, CentralPort()), central);
  }

  // The master's journal written up to offset exactly with records of a
  // history of its own; false when a writer's number changed length
  // between the measure and the write (restored again then).
  bool WriteCentralUpTo(long long offset) {
    const long long start = CentralJournalSize();
    if (OnCentral({"counter", "new1", "n"}).status != 0) return false;
    const long long overhead = CentralJournalSize() - start - 1;
    const long long left = offset - CentralJournalSize() - overhead;
    if (left < 1) return false;
    if (OnCentral({"counter", "new2", std::string(left, 'n')}).status != 0) return false;
    return CentralJournalSize() == offset;
  }

  // The replica's pull stopped with why (logged after the offset); a
  // write is refused with it before it is forwarded.
  void ExpectStopped(const std::string& why, size_t logged) {
    EXPECT_TRUE(ReplicaLogs(why, logged)) << ReadFile("qxd.log").substr(logged);
    EXPECT_NE(ReadFile("qxd.log").substr(logged).find("Restore the replica from a checkpoint of "
                                                      "this server"),
              std::string::npos);
    QxResult r = Qx({"counter", "probe", "9"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(kStopped + why), std::string::npos) << r.err;
    EXPECT_EQ(OnCentral({"counter", "probe"}).out, "0\n") << "nothing forwarded";
  }

  const std::string kStopped =
      "This replica serves nothing until it is mended: its pull found that its tables are not in "
      "its master's history. ";

  // The replica restored from a checkpoint as the cure says: stopped, its
  // db.* files moved away, -jr, its settings set again, started.
  void RestoreReplicaFrom(const std::string& checkpoint) { RestoreReplicaFrom(std::vector<std::string>{checkpoint}); }
  void RestoreReplicaFrom(const std::vector<std::string>& files) {
    KillServer();
    Shell("mkdir -p " + Path("away") + " && rm -rf " + Path("away") + "/* && mv " + root +
          "/db.* " + Path("away"));
    std::vector<std::string> args{"-jr"};
    args.insert(args.end(), files.begin(), files.end());
    QxResult r = QxdMode(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const auto& [name, value] : Settings()) {
      QxResult set = QxdMode({"-c", "set " + name + "=" + value});
      ASSERT_EQ(set.status, 0) << set.err;
    }
    RestartServer();
  }

  // The cure: the replica restored from the master's checkpoint k, level
  // with the master after its next write.
  void ExpectCured(int k) {
    RestoreReplicaFrom(centralRoot + "/checkpoint." + std::to_string(k));
    if (HasFatalFailure()) return;
    SubmitOnCentral("cured" + std::to_string(k) + ".txt", "cured\n");
    std::string where;
    EXPECT_TRUE(CaughtUp(&where)) << where << ReadFile("qxd.log");
    ExpectTablesEqual("cured from checkpoint " + std::to_string(k));
  }
};

TEST_P(ReplicaHistoryTest, APositionOutsideItsMastersHistoryStopsThePullNamingTheCure) {
  ConfigureAndRestart(Settings());
  SubmitOnCentral("a.txt", "o1\n");
  ASSERT_EQ(OnCentral({"admin", "checkpoint"}).status, 0);
  SubmitOnCentral("b.txt", "o2\n");
  ASSERT_EQ(OnCentral({"admin", "checkpoint"}).status, 0);
  SubmitOnCentral("c.txt", "o3\n");
  for (const char* name : {"old1", "old2", "old3"})
    ASSERT_EQ(OnCentral({"counter", name, std::string(400, 'o')}).status, 0);
  std::string where;
  ASSERT_TRUE(CaughtUp(&where)) << where;
  const std::string at = State();
  const std::string line = FirstLine(root + "/state");
  ASSERT_EQ(at.substr(0, 2), "2/");
  const long long offset = std::atoll(at.c_str() + 2);
  KillServer();
  KillOtherServer(central);
  Shell("cp -a " + root + " " + Path("saved.replica") + " && cp -a " + centralRoot + " " +
        Path("saved.central"));
  const std::string ahead = "The replica is ahead of this server: its position " + at;
  const std::string apart = "The replica is apart from this server: its position ";

  // The master's own history: a state file of the last release (no
  // mark) at a record boundary goes on.
  {
    SCOPED_TRACE("own, at a boundary");
    ASSERT_EQ(StartOtherServer(centralRoot, CentralPort()), central);
    WriteFile("root/state", at + "\n");
    RestartServer();
    SubmitOnCentral("d.txt", "o4\n");
    ASSERT_TRUE(CaughtUp(&where)) << where;
    ExpectTablesEqual("own history");
  }
  // Off a record boundary, with the mark or without.
  const std::string off = "2/" + std::to_string(offset - 1);
  for (const std::string& state : {off + line.substr(line.find(' ')), off}) {
    SCOPED_TRACE("off a boundary: " + state);
    Reset();
    ASSERT_EQ(StartOtherServer(centralRoot, CentralPort()), central);
    WriteFile("root/state", state + "\n");
    // The tables' own position with it: the pull goes on from theirs.
    InRoot([&](DmContext& dm, Error& e) {
      dm.SetCounter(StrRef("replicaPosition"), StrRef(state.c_str()), 1, 0, &e);
    });
    const size_t logged = ReadFile("qxd.log").size();
    RestartServer();
    ExpectStopped(apart + off, logged);
  }
  // Another master, its journal 2 longer than the replica's offset.
  {
    SCOPED_TRACE("another master");
    Reset();
    const std::string otherRoot = Path("other");
    const std::string other = StartAnotherMaster(otherRoot);
    ASSERT_FALSE(other.empty());
    QxOptions o;
    o.server = other;
    ASSERT_EQ(Qx({"admin", "journal"}, o).status, 0);
    ASSERT_EQ(Qx({"admin", "journal"}, o).status, 0);
    struct stat st;
    for (int i = 0; stat((otherRoot + "/journal").c_str(), &st) == 0 && st.st_size <= offset; ++i)
      ASSERT_EQ(Qx({"counter", "other" + std::to_string(i), std::string(400, 'x')}, o).status, 0);
    InRoot([&](DmContext& dm, Error& e) {
      dm.SetConfig(StrRef("any"), StrRef("QXTARGET"), StrRef(other.c_str()), &e);
    });
    const size_t logged = ReadFile("qxd.log").size();
    RestartServer();
    EXPECT_TRUE(ReplicaLogs(apart + at, logged)) << ReadFile("qxd.log").substr(logged);
    QxResult r = Qx({"counter", "probe", "9"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(kStopped + apart + at), std::string::npos) << r.err;
    KillOtherServer(other);
  }
  // The master restored from each of its checkpoints.
  for (int k : {1, 2}) {
    SCOPED_TRACE("restored from checkpoint." + std::to_string(k));
    Reset();
    RestoreMaster(k);
    if (HasFatalFailure()) return;
    size_t logged = ReadFile("qxd.log").size();
    RestartServer();
    ExpectStopped(ahead, logged);
    QxResult status = Qx({"pull", "-l", "-j"});
    EXPECT_NE((status.out + status.err).find(ahead), std::string::npos) << status.out << status.err;
    if (k == 2) {
      // The new journal 2 ends at a transaction exactly at the offset.
      KillServer();
      bool landed = false;
      for (int attempt = 0; attempt < 3 && !landed; ++attempt) {
        if (attempt) RestoreMaster(k);
        landed = WriteCentralUpTo(offset);
      }
      ASSERT_TRUE(landed) << CentralJournalSize() << " " << offset;
      logged = ReadFile("qxd.log").size();
      RestartServer();
      ExpectStopped(apart + at, logged);
      // Refused to readers; its tables as the admin sees them.
      QxResult read = Qx({"counter", "new2"});
      EXPECT_NE(read.err.find(kStopped + apart + at), std::string::npos) << read.out << read.err;
      EXPECT_EQ(TablesOf(replica)["db.counters"].find("@new2@"), std::string::npos)
          << "nothing of the new history replayed";
    }
    ExpectCured(k);
  }
}

// A restored position names its history: a replica restored from a
// checkpoint of another master, or from a kept checkpoint of its master's
// lost history, is stopped as ahead or apart, and every command through it
// (a reader, a writer, the pull's status) is told what the master said
// until the cure, a restore from its master's own checkpoint, brings it
// level and serves again.
TEST_P(ReplicaHistoryTest, ARestoreFromAnotherHistoryIsStoppedAndEveryCommandIsTold) {
  ConfigureAndRestart(Settings());
  SubmitOnCentral("a.txt", "o1\n");
  ASSERT_EQ(OnCentral({"admin", "checkpoint"}).status, 0);
  SubmitOnCentral("b.txt", "o2\n");
  ASSERT_EQ(OnCentral({"admin", "checkpoint"}).status, 0);
  std::string where;
  ASSERT_TRUE(CaughtUp(&where)) << where;
  Shell("cp " + centralRoot + "/checkpoint.2 " + Path("old.ckp.2"));

  // Another master's first checkpoint.
  const std::string otherRoot = Path("other");
  ASSERT_NO_FATAL_FAILURE(AnotherMasterCheckpointed(otherRoot, false));

  const std::string stopped = "This replica serves nothing until it is mended";
  auto expectStopped = [&](size_t logged) {
    EXPECT_TRUE(ReplicaLogs("Restore the replica from a checkpoint of this server", logged))
        << ReadFile("qxd.log").substr(logged);
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"files", "//depot/..."},
                                               {"changes"},
                                               {"counter", "change"},
                                               {"counter", "probe", "9"},
                                               {"pull", "-l", "-j"}}) {
      QxResult r = Qx(command);
      EXPECT_NE(r.status, 0) << command[0] << ": " << r.out;
      EXPECT_NE(r.err.find(stopped), std::string::npos) << command[0] << ": " << r.out << r.err;
    }
    EXPECT_EQ(OnCentral({"counter", "probe"}).out, "0\n") << "no write forwarded";
  };
  {
    SCOPED_TRACE("another master's checkpoint");
    const size_t logged = ReadFile("qxd.log").size();
    RestoreReplicaFrom(otherRoot + "/checkpoint.1");
    if (HasFatalFailure()) return;
    expectStopped(logged);
  }
  {
    SCOPED_TRACE("a kept checkpoint of the master's lost history");
    Shell("rm -f " + centralRoot + "/checkpoint.2 " + centralRoot + "/checkpoint.2.md5");
    RestoreMaster(1);
    if (HasFatalFailure()) return;
    SubmitOnCentral("n.txt", "n1\n");
    ASSERT_EQ(OnCentral({"admin", "checkpoint"}).status, 0);
    const size_t logged = ReadFile("qxd.log").size();
    RestoreReplicaFrom(Path("old.ckp.2"));
    if (HasFatalFailure()) return;
    expectStopped(logged);
  }
  // The master's own checkpoint: level, and served again.
  ExpectCured(2);
  QxResult files = Qx({"files", "//depot/..."});
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_NE(files.out.find("//depot/n.txt"), std::string::npos) << files.out;
  EXPECT_EQ(files.out.find("//depot/b.txt"), std::string::npos) << files.out;

  // A checkpoint of an earlier build carries no mark in its start header:
  // restored, the replica is held, saying that the master cannot check
  // it, until the administrator confirms the position.
  ASSERT_EQ(OnCentral({"admin", "checkpoint"}).status, 0);
  ASSERT_NO_FATAL_FAILURE(WriteUnmarked("central/checkpoint.3", "@2/"));
  const size_t logged = ReadFile("qxd.log").size();
  RestoreReplicaFrom(Path("unmarked.ckp"));
  if (HasFatalFailure()) return;
  EXPECT_TRUE(ReplicaLogs("The replica's position 3/0 comes from a restore that carries no mark",
                          logged))
      << ReadFile("qxd.log").substr(logged);
  QxResult held = Qx({"files", "//depot/..."});
  EXPECT_NE(held.err.find(stopped), std::string::npos) << held.out << held.err;
  EXPECT_NE(held.err.find("set rpl.unmarked.confirm=3/0"), std::string::npos) << held.err;
  QxResult confirm = QxdMode({"-c", "set rpl.unmarked.confirm=3/0"});
  ASSERT_EQ(confirm.status, 0) << confirm.err;
  SubmitOnCentral("u.txt", "u\n");
  EXPECT_TRUE(CaughtUp(&where)) << where;
  ExpectTablesEqual("restored from an unmarked checkpoint");
}

// Another history is told however it reaches the replica: restored with
// that history's journal after its checkpoint (the position takes the
// journal's mark), put in place of the tables ahead of the state file
// (the pull goes on from the tables' own position), or restored from a
// checkpoint that carries no mark, whose archives the master refuses.
TEST_P(ReplicaHistoryTest, AnotherHistoryByAJournalTheTablesOrAnArchiveIsStopped) {
  ConfigureAndRestart(Settings());
  SubmitOnCentral("a.txt", "o1\n");
  ASSERT_EQ(OnCentral({"admin", "checkpoint"}).status, 0);
  std::string where;
  ASSERT_TRUE(CaughtUp(&where)) << where;
  const std::string otherRoot = Path("other");
  ASSERT_NO_FATAL_FAILURE(AnotherMasterCheckpointed(otherRoot, true));

  // The pull's round logs it (the archive's refusal is the reader's), and
  // every command is told.
  auto expectStopped = [&](size_t logged, const std::string& why) {
    if (logged != std::string::npos) {
      EXPECT_TRUE(ReplicaLogs(why, logged)) << ReadFile("qxd.log").substr(logged);
    }
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"changes"}, {"pull", "-l", "-j"}}) {
      QxResult r = Qx(command);
      EXPECT_NE(r.status, 0) << command[0] << ": " << r.out;
      // The pull's status says what holds it, the others that they serve nothing.
      if (command[0] != "pull") {
        EXPECT_NE(r.err.find(kStopped), std::string::npos) << command[0] << ": " << r.err;
      }
      EXPECT_NE(r.err.find(why), std::string::npos) << command[0] << ": " << r.err;
    }
  };
  {
    SCOPED_TRACE("another master's checkpoint and journal");
    const size_t logged = ReadFile("qxd.log").size();
    RestoreReplicaFrom({otherRoot + "/checkpoint.1", otherRoot + "/journal"});
    if (HasFatalFailure()) return;
    // Its journal ends past the master's: ahead.
    expectStopped(logged, "The replica is ahead of this server: its position 1/");
  }
  {
    SCOPED_TRACE("tables ahead of the state file, of another history");
    RestoreReplicaFrom(centralRoot + "/checkpoint.1");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(CaughtUp(&where)) << where;
    const std::string older = FirstLine(root + "/state");
    SubmitOnCentral("b.txt", "o2\n");
    ASSERT_TRUE(CaughtUp(&where)) << where;
    KillServer();
    // The tables' own position, its mark of other bytes: another history's.
    std::string tables;
    InRoot([&](DmContext& dm, Error& e) {
      StrBuf text;
      dm.GetCounter(StrRef("replicaPosition"), text, 0, &e);
      tables = text.Text();
      const size_t digest = tables.rfind('/');
      ASSERT_NE(digest, std::string::npos) << tables;
      tables[digest + 1] = tables[digest + 1] == '0' ? '1' : '0';
      dm.SetCounter(StrRef("replicaPosition"), StrRef(tables.c_str()), 1, 0, &e);
    });
    WriteFile("root/state", older + "\n");
    const size_t logged = ReadFile("qxd.log").size();
    RestartServer();
    EXPECT_TRUE(ReplicaLogs("but its tables were replayed to " + PositionOf(tables), logged))
        << ReadFile("qxd.log").substr(logged);
    expectStopped(logged, "The replica is apart from this server: its position " +
                              PositionOf(tables));
  }
  {
    SCOPED_TRACE("another master's checkpoint without a mark");
    ASSERT_NO_FATAL_FAILURE(WriteUnmarked("other/checkpoint.1", "@0/"));
    const size_t logged = ReadFile("qxd.log").size();
    RestoreReplicaFrom(Path("unmarked.ckp"));
    if (HasFatalFailure()) return;
    // Held until confirmed; confirmed wrongly, the master's refusal of an
    // archive of the other history stops it.
    expectStopped(logged, "The replica's position 1/0 comes from a restore that carries no mark");
    QxResult confirm = QxdMode({"-c", "set rpl.unmarked.confirm=1/0"});
    ASSERT_EQ(confirm.status, 0) << confirm.err;
    ASSERT_TRUE(WaitUntil([&] { return Qx({"changes"}).status == 0; })) << Qx({"changes"}).err;
    QxResult print = Qx({"print", "-q", "//depot/x.txt"});
    EXPECT_NE(print.status, 0) << print.out;
    EXPECT_NE(print.err.find("is the archive of no revision this server has"), std::string::npos)
        << print.err;
    expectStopped(std::string::npos, "The master refused an archive that this replica's tables name");
    // Journal rounds that go well after it do not mend it.
    SubmitOnCentral("c.txt", "o3\n");
    ASSERT_TRUE(WaitUntil([&] { return State() == CentralPosition(); })) << State() << " " << CentralPosition();
    QxResult r = Qx({"changes"});
    EXPECT_NE(r.err.find(kStopped), std::string::npos) << r.out << r.err;
  }
  ExpectCured(1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReplicaHistoryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Forwarding" : "ReadOnly");
                         });

// One state file, one replica: a second replica's pull given the state
// file another's pull holds is refused, naming the file and its holder,
// and neither moves the other's position.
TEST_F(ReplicaTest, ASecondReplicaGivenAStateFileInUseIsRefusedNamingIt) {
  const std::string shared = root + "/shared.state";
  ConfigureAndRestart({{"startup.1", "pull -I 50 -b 1"}, {"statefile", shared}});
  SubmitOnCentral("a.txt", "alpha\n");
  const std::string second = Path("second");
  SeedReplicaRoot(second);
  Seed(second);
  InRootOf(second, [&](DmContext& dm, Error& e) {
    const StrRef any("any");
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"QXTARGET", central},
             {"db.replication", "readonly"},
             {"lbr.replication", "readonly"},
             {"serviceUser", "svc"},
             {"startup.1", "pull -I 50 -b 1"},
             {"statefile", shared}})
      if (!e.Test()) dm.SetConfig(any, StrRef(name.c_str()), StrRef(value.c_str()), &e);
  });
  // The first holds it once its pull has saved a position there.
  auto level = [&]() {
    return WaitUntil([&] { return PositionOf(FirstLine(shared)) == CentralPosition(); });
  };
  ASSERT_TRUE(level()) << FirstLine(shared) << " " << CentralPosition();
  const std::string address = StartOtherServer(second);
  ASSERT_FALSE(address.empty());
  const std::string log = "qxd3.log";
  const std::string refused = "The replica's state file " + shared +
                              " is in use by the pull of another server (" + root + ")";
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(log).find(refused) != std::string::npos; })) << ReadFile(log);

  // The first goes on level with the master; the second took nothing.
  std::vector<std::string> add = {"add"};
  for (int i = 0; i < 100; ++i) {
    const std::string file = "many/" + std::to_string(i) + ".txt";
    WriteFile("ws/" + file, file + "\n");
    add.push_back(file);
  }
  ASSERT_EQ(OnCentral(add).status, 0);
  ASSERT_EQ(OnCentral({"submit", "-d", "many"}).status, 0);
  ASSERT_TRUE(level()) << FirstLine(shared) << " " << CentralPosition();
  ExpectTablesEqual("the first replica");
  QxOptions o;
  o.server = address;
  EXPECT_EQ(Qx({"files", "//depot/..."}, o).out, "");
  KillOtherServer(address);
}

// The tables carry the position they were replayed to: put back older
// than the state file (the root from a copy, its state file kept where it
// was, in the root or outside it by statefile), the pull names the state
// file and goes on from the tables' position, so nothing between is lost.
TEST_F(ReplicaTest, TablesOlderThanTheStateFileAreNamedAndThePullGoesOnFromThem) {
  for (const std::string& statefile : {std::string(""), Path("outside/rpl.state")}) {
    SCOPED_TRACE(statefile.empty() ? "in the root" : "outside the root");
    const std::string tag = statefile.empty() ? "in" : "out";
    std::vector<std::pair<std::string, std::string>> settings = {{"startup.1", "pull -I 50 -b 1"}};
    if (!statefile.empty()) {
      ASSERT_EQ(mkdir(Path("outside").c_str(), 0700), 0);
      settings.push_back({"statefile", statefile});
    }
    const std::string state = statefile.empty() ? root + "/state" : statefile;
    auto level = [&]() {
      return WaitUntil([&] { return PositionOf(FirstLine(state)) == CentralPosition(); });
    };
    ConfigureAndRestart(settings);
    SubmitOnCentral(tag + "a.txt", "a\n");
    ASSERT_TRUE(level()) << FirstLine(state) << " " << CentralPosition();
    KillServer();
    const std::string copy = Path("copy." + tag);
    QxResult r = RunIn({"/bin/sh", "-c", "mkdir " + copy + " && cp -a " + root + "/db.* " + root +
                                             "/journal " + copy},
                       ".");
    ASSERT_EQ(r.status, 0) << r.err;
    RestartServer();
    std::vector<std::string> add = {"add"};
    for (int i = 0; i < 50; ++i) {
      const std::string file = tag + "many/" + std::to_string(i) + ".txt";
      WriteFile("ws/" + file, file + "\n");
      add.push_back(file);
    }
    ASSERT_EQ(OnCentral(add).status, 0);
    ASSERT_EQ(OnCentral({"submit", "-d", "many"}).status, 0);
    ASSERT_TRUE(level()) << FirstLine(state) << " " << CentralPosition();
    const std::string ahead = PositionOf(FirstLine(state));
    KillServer();
    r = RunIn({"/bin/sh", "-c", "rm -f " + root + "/db.* && cp -a " + copy + "/. " + root}, ".");
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t logged = ReadFile("qxd.log").size();
    RestartServer();
    const std::string named = "The replica's state file " +
                              (statefile.empty() ? "state" : statefile) + " names position " +
                              ahead + ", but its tables were replayed only to ";
    EXPECT_TRUE(ReplicaLogs(named, logged)) << ReadFile("qxd.log").substr(logged);
    SubmitOnCentral(tag + "b.txt", "b\n");
    ASSERT_TRUE(level()) << FirstLine(state) << " " << CentralPosition();
    ExpectTablesEqual("after the older tables");
    QxResult files = Qx({"files", "//depot/" + tag + "many/..."});
    EXPECT_EQ(std::count(files.out.begin(), files.out.end(), '\n'), 50) << files.out << files.err;
  }
}

// A replica's own checkpoint carries where its tables stood in its
// master's journal: a replica restored from it goes on in the master's
// history, checked, to level.
// A replica's rotation at its master's takes its master's number: a file
// of that name in its way (kept from an earlier history) is never written
// over; the pull stops naming it, and goes on once it is moved aside.
TEST_F(ReplicaTest, ARotationAtTheMastersNeverWritesOverAJournalOnDisk) {
  ConfigureAndRestart({{"startup.1", "pull -I 50 -b 1"}});
  SubmitOnCentral("a.txt", "a\n");
  std::string where;
  ASSERT_TRUE(CaughtUp(&where)) << where;
  const std::string number = CentralPosition().substr(0, CentralPosition().find('/'));
  const std::string kept = "root/journal." + number;
  WriteFile(kept, "an older history's journal\n");
  const size_t logged = ReadFile("qxd.log").size();
  ASSERT_EQ(OnCentral({"admin", "journal"}).status, 0);
  EXPECT_TRUE(ReplicaLogs("journal." + number + " already exists: a backup is never written over",
                          logged))
      << ReadFile("qxd.log").substr(logged);
  EXPECT_EQ(ReadFile(kept), "an older history's journal\n");
  ASSERT_EQ(rename(Path(kept).c_str(), Path(kept + ".aside").c_str()), 0);
  SubmitOnCentral("b.txt", "b\n");
  ASSERT_TRUE(CaughtUp(&where)) << where;
  ExpectTablesEqual("after the rotation");
  EXPECT_NE(ReadFile(kept).find("a.txt"), std::string::npos);
}

TEST_F(ReplicaTest, AReplicasOwnCheckpointRestoresAReplicaInItsMastersHistory) {
  ConfigureAndRestart({{"startup.1", "pull -I 50 -b 1"}});
  SubmitOnCentral("a.txt", "a\n");
  std::string where;
  ASSERT_TRUE(CaughtUp(&where)) << where;
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  ASSERT_EQ(OnCentral({"admin", "journal"}).status, 0);
  const std::string number = CentralPosition().substr(0, CentralPosition().find('/'));
  const std::string checkpoint = "checkpoint." + number;
  ASSERT_TRUE(AppearsWithin("root/" + checkpoint + ".md5", 60)) << ReadFile("qxd.log");
  const std::string text = ReadFile("root/" + checkpoint);
  const std::string head = text.substr(0, text.find('\n'));
  EXPECT_NE(head.find("@" + std::to_string(std::atoi(number.c_str()) - 1) + "/"), std::string::npos)
      << head;

  const std::string second = Path("second");
  QxResult r = QxdModeIn(second, {"-jr", root + "/" + checkpoint});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& set : {"QXTARGET=" + central, std::string("db.replication=readonly"),
                                 std::string("lbr.replication=readonly"),
                                 std::string("serviceUser=svc"),
                                 std::string("startup.1=pull -I 50 -b 1")}) {
    QxResult c = QxdModeIn(second, {"-c", "set " + set});
    ASSERT_EQ(c.status, 0) << c.err;
  }
  const std::string address = StartOtherServer(second);
  ASSERT_FALSE(address.empty());
  SubmitOnCentral("b.txt", "b\n");
  EXPECT_TRUE(WaitUntil([&] { return PositionOf(FirstLine(second + "/state")) == CentralPosition(); }))
      << FirstLine(second + "/state") << " " << CentralPosition() << " " << ReadFile("qxd3.log");
  EXPECT_EQ(ReadFile("qxd3.log").find("no mark"), std::string::npos) << ReadFile("qxd3.log");
  QxOptions o;
  o.server = address;
  EXPECT_NE(Qx({"files", "//depot/..."}, o).out.find("//depot/b.txt"), std::string::npos);
  KillOtherServer(address);
}

// One state file, one replica, whatever names it: a second replica whose
// state file is a link to the first's, or names it by a path relative to
// its own root, is refused naming the file, and moves nothing of the
// first's.
TEST_F(ReplicaTest, AStateFileReachedThroughALinkOrARelativePathIsHeldAsOne) {
  ConfigureAndRestart({{"startup.1", "pull -I 50 -b 1"}});
  SubmitOnCentral("a.txt", "alpha\n");
  std::string where;
  ASSERT_TRUE(CaughtUp(&where)) << where;
  struct Case {
    const char* name;
    std::string statefile;  // empty: the default, "state", made a link
  };
  const std::vector<Case> cases = {{"a link", ""}, {"a relative path", "../root/state"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string second = Path("second" + std::to_string(n++));
    SeedReplicaRoot(second);
    Seed(second);
    if (c.statefile.empty()) {
      ASSERT_EQ(symlink((root + "/state").c_str(), (second + "/state").c_str()), 0);
    }
    InRootOf(second, [&](DmContext& dm, Error& e) {
      const StrRef any("any");
      std::vector<std::pair<std::string, std::string>> settings = {
          {"QXTARGET", central},       {"db.replication", "readonly"},
          {"lbr.replication", "readonly"}, {"serviceUser", "svc"},
          {"startup.1", "pull -I 50 -b 1"}};
      if (!c.statefile.empty()) settings.push_back({"statefile", c.statefile});
      for (const auto& [name, value] : settings)
        if (!e.Test()) dm.SetConfig(any, StrRef(name.c_str()), StrRef(value.c_str()), &e);
    });
    // Each second replica is the first other server beside the master.
    const std::string log = "qxd3.log";
    const size_t from = ReadFile(log).size();
    const std::string address = StartOtherServer(second);
    ASSERT_FALSE(address.empty());
    const std::string refused = "The replica's state file " +
                                (c.statefile.empty() ? std::string("state") : c.statefile) +
                                " is in use by the pull of another server (" + root + ")";
    auto since = [&]() {
      const std::string text = ReadFile(log);
      return text.size() > from ? text.substr(from) : text;
    };
    EXPECT_TRUE(WaitUntil([&] { return since().find(refused) != std::string::npos; })) << log << ": " << since();
    SubmitOnCentral(std::string("b") + std::to_string(n) + ".txt", "b\n");
    ASSERT_TRUE(CaughtUp(&where)) << where;
    ExpectTablesEqual(c.name);
    QxOptions o;
    o.server = address;
    EXPECT_EQ(Qx({"files", "//depot/..."}, o).out, "") << "the second replayed nothing";
    KillOtherServer(address);
  }
}

// A journal serves one server: a replica started with the master's
// journal (QXJOURNAL exported in the shell that started both) is refused
// at its start, naming the journal and the server that writes it, and
// writes nothing into it.
TEST_F(ReplicaTest, AJournalAnotherRunningServerWritesIsRefusedAtStart) {
  KillServer();
  const long long before = CentralJournalSize();
  const std::string journal = centralRoot + "/journal";
  environment.push_back("QXJOURNAL=" + journal);
  EXPECT_FALSE(TryRestartServer());
  environment.pop_back();
  const std::string said = ReadFile("qxd.err") + ReadFile("qxd.log");
  EXPECT_NE(said.find("The journal " + journal + " is written by another server that is running (" +
                      centralRoot + " (process "),
            std::string::npos)
      << said;
  EXPECT_EQ(CentralJournalSize(), before) << "nothing of the replica's in the master's journal";
  // Its own journal: it starts.
  RestartServer();
  SubmitOnCentral("a.txt", "a\n");
  EXPECT_EQ(Qx({"pull"}).status, 0);
  ExpectTablesEqual("with a journal of its own");
}

// The journal is held by the listening server alone: the master killed
// while a connection process of it lives on (the one serving the
// replica's pull), it starts again on its own journal.
TEST_F(ReplicaTest, AServerKilledWhileItsConnectionsLiveStartsAgainOnItsJournal) {
  ConfigureAndRestart({{"startup.1", "pull -I 50 -b 1"}});
  SubmitOnCentral("a.txt", "a\n");
  std::string where;
  ASSERT_TRUE(CaughtUp(&where)) << where;
  const pid_t old = OtherServerPid(central);
  ASSERT_GT(old, 0);
  ASSERT_EQ(kill(old, SIGKILL), 0);
  ASSERT_EQ(waitpid(old, nullptr, 0), old);
  // Its connections are its process group's other members.
  ASSERT_EQ(kill(-old, 0), 0) << "no connection of the master lives on";
  const std::string again = StartOtherServer(centralRoot, CentralPort());
  EXPECT_EQ(again, central) << ReadFile("qxd3.err");
  // The connections of the one killed go with its entry.
  KillOtherServer(central);
  if (again.empty()) return;
  SubmitOnCentral("b.txt", "b\n");
  EXPECT_TRUE(CaughtUp(&where)) << where;
}

// A state file the pull cannot write: its folder missing, a name the new
// line cannot be renamed over, a link. The pull says which file and why
// and a forwarded write is told at once; once it can be written the
// position goes on from the fallback in its own journal and the fallback
// ends; a link is written through.
TEST_F(ReplicaTest, AStateFileThatCannotBeWrittenIsNamedAndNothingIsJoinedWrongly) {
  struct Case {
    const char* name;
    std::string statefile;
    std::function<void()> before, mend;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"its folder missing", root + "/gone/state", [] {},
       [&] { ASSERT_EQ(mkdir((root + "/gone").c_str(), 0700), 0); },
       "The replica's state file " + root + "/gone/state cannot be written: its folder " + root +
           "/gone is not a folder this server can write in."},
      {"a folder where the file goes", "blocked",
       [&] { ASSERT_EQ(mkdir((root + "/blocked").c_str(), 0700), 0); },
       [&] { ASSERT_EQ(rmdir((root + "/blocked").c_str()), 0); },
       "The replica's position could not be saved in its state file blocked"},
  };
  // One save refused over a state file that stays: the next good save
  // ends the fallback it left, which would otherwise be taken for the
  // position once the state file is gone.
#ifdef QX_CRASH_POINTS
  SubmitOnCentral("f.txt", "f\n");
  ASSERT_EQ(Qx({"pull"}).status, 0);
  ASSERT_NO_FATAL_FAILURE(RestartServerWithFaultOfKind("rename state", 1, "1:EIO"));
  SubmitOnCentral("g.txt", "g\n");
  QxResult refused = Qx({"pull"});
  EXPECT_NE(refused.err.find("The replica's position could not be saved in its state file state"),
            std::string::npos)
      << refused.err;
  ASSERT_EQ(Qx({"pull"}).status, 0);
  EXPECT_EQ(State(), CentralPosition());
  KillServer();
  InRoot([&](DmContext& dm, Error& e) {
    StrBuf fallback;
    dm.GetCounter(StrRef("sequence"), fallback, 0, &e);
    EXPECT_STREQ(fallback.Text(), "0");
  });
  RestartServerWithFaults("");
#endif

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    ConfigureAndRestart({{"startup.1", "pull -I 50 -b 1"},
                         {"statefile", c.statefile},
                         {"rpl.forward.all", "1"},
                         {"rpl.journalwait.timeout", "120"}});
    const size_t logged = ReadFile("qxd.log").size();
    SubmitOnCentral(std::string("x") + c.name[0] + ".txt", "x\n");
    // The master rotates meanwhile: the replayed journal counter moves on
    // while the position stays in the journal before.
    ASSERT_EQ(OnCentral({"admin", "journal"}).status, 0);
    EXPECT_TRUE(ReplicaLogs(c.why, logged)) << ReadFile("qxd.log").substr(logged);
    QxResult r = Qx({"counter", "probe", "9"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("this replica's pull cannot go on (" + c.why), std::string::npos) << r.err;
    c.mend();
    SubmitOnCentral(std::string("y") + c.name[0] + ".txt", "y\n");
    const std::string state = c.statefile[0] == '/' ? c.statefile : root + "/" + c.statefile;
    EXPECT_TRUE(WaitUntil([&] { return PositionOf(FirstLine(state)) == CentralPosition(); }))
        << FirstLine(state) << " " << CentralPosition() << " " << ReadFile("qxd.log").substr(logged);
    ExpectTablesEqual(c.name);
    KillServer();
    // A good save ended the fallback (an unset counter reads 0).
    InRoot([&](DmContext& dm, Error& e) {
      StrBuf fallback;
      dm.GetCounter(StrRef("sequence"), fallback, 0, &e);
      EXPECT_STREQ(fallback.Text(), "0");
    });
    unlink(state.c_str());
    RestartServer();
  }
  // A link: written through, still a link.
  ASSERT_EQ(mkdir((root + "/real").c_str(), 0700), 0);
  WriteFile("root/real/state", "");
  ASSERT_EQ(symlink("real/state", (root + "/link").c_str()), 0);
  ConfigureAndRestart({{"startup.1", "pull -I 50 -b 1"}, {"statefile", "link"}});
  SubmitOnCentral("z.txt", "z\n");
  EXPECT_TRUE(WaitUntil([&] { return PositionOf(FirstLine(root + "/real/state")) == CentralPosition(); }))
      << FirstLine(root + "/real/state") << " " << CentralPosition();
  struct stat st;
  ASSERT_EQ(lstat((root + "/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
}

// A replica that logs each RCS archive it parses (qxd -v rcs=1).
class ReplicaParsesTest : public ReplicaTest {
 protected:
  ReplicaParsesTest() { serverOptions = {"-v", "rcs=1"}; }
  int Parses(const std::string& archive) {
    std::istringstream log(ReadFile("qxd.log"));
    const std::string start = "RcsParse: " + archive;
    std::string line;
    int n = 0;
    while (std::getline(log, line)) n += line.compare(0, start.size(), start) == 0;
    return n;
  }
};

// A revision fetched into an archive the replica holds is checked in with
// one parse of it: no look of its own first whether it can be read.
TEST_F(ReplicaParsesTest, AFetchParsesTheArchiveOnce) {
  SubmitOnCentral("a.txt", "alpha\n");
  ASSERT_EQ(Qx({"pull"}).status, 0);
  ASSERT_EQ(Qx({"pull", "-u"}).status, 0);
  ASSERT_EQ(Qx({"print", "-q", "//depot/a.txt"}).out, "alpha\n");
  ASSERT_EQ(OnCentral({"edit", "a.txt"}).status, 0);
  WriteFile("ws/a.txt", "beta\n");
  ASSERT_EQ(OnCentral({"submit", "-d", "second"}).status, 0);
  ASSERT_EQ(Qx({"pull"}).status, 0);
  const int before = Parses("depot/a.txt");
  ASSERT_EQ(Qx({"pull", "-u"}).status, 0);
  // The look that finds the revision is not there yet (its digest), and
  // the checkin.
  EXPECT_EQ(Parses("depot/a.txt") - before, 2);
  EXPECT_EQ(Qx({"print", "-q", "//depot/a.txt#2"}).out, "beta\n");
  EXPECT_EQ(Qx({"print", "-q", "//depot/a.txt#1"}).out, "alpha\n");
}

}  // namespace

