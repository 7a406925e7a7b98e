// A replica with a real master: the metadata of a revision is on the
// replica, its archive is not, and a command that reads it fetches it from
// the master, waits for another process that is fetching it already, or
// takes over the transfer of one that died.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrstatus.h"
#include "tests/e2e/e2edepot.h"

namespace {

class RplFetchTest : public DepotTest {
 protected:
  void SetUp() override {
    DepotTest::SetUp();
    master = port;
    replicaRoot = Path("replica");
    SeedReplicaRoot(replicaRoot);
    InRootOf(replicaRoot, [&](DmContext& dm, Error& e) {
      DmrDepot d;
      d.DPname = "depot";
      d.DPmap = "depot/...";
      dm.PutDepot(d, &e);
      DmrUser u;
      u.USuser = "alice";
      if (!e.Test()) dm.PutUser(u, 1, 1, &e);
      const char* settings[][2] = {{"QXTARGET", master.c_str()},
                                   {"db.replication", "readonly"},
                                   {"lbr.replication", "readonly"},
                                   {"QXDEBUG", "rpl=3"}};
      for (auto& s : settings)
        if (!e.Test()) dm.SetConfig(StrRef("any"), StrRef(s[0]), StrRef(s[1]), &e);
    });
    replica = StartOtherServer(replicaRoot);
    ASSERT_FALSE(replica.empty());
  }

  // A revision submitted on the master whose row reached the replica (as
  // its journal pull brings it) but not its archive.
  void SubmitBoth(const std::string& file, const char* content) {
    Submit(file, content);
    DmrRev r;
    InRoot([&](DmContext& dm, Error& e) {
      r.REdfile = file.c_str();
      r.RErev = heads[file];
      dm.GetRev(r, &e);
    });
    InRootOf(replicaRoot, [&](DmContext& dm, Error& e) { dm.SubmitRev(nullptr, nullptr, r, 0, &e); });
  }

  QxResult PrintOnReplica(const std::string& file) {
    std::string saved = port;
    port = replica;
    QxResult r = Qx({"print", "-q", file});
    port = saved;
    return r;
  }

  // The transfer of file's head claimed by another process of the replica,
  // which then dies at once, or after holds seconds writes the content
  // itself and finishes the transfer.
  pid_t OtherFetcher(const std::string& file, const char* content, bool dies, int holds = 3) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    std::string rev = "1." + std::to_string(changes);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      alarm(20);
      close(p[0]);
      if (chdir(replicaRoot.c_str()) != 0) _exit(2);
      Error e;
      DmrLbr row;
      LbrStatus::Fresh(row);
      row.LSfile = file.c_str();
      row.LSrev = rev.c_str();
      row.LStype = LbrKindBinary;
      LbrStatus q;
      q.Do(LbrStatus::New, row, &e);
      q.BecomeOwner(row, &e);
      char c = e.Test() ? 'e' : 'x';
      if (write(p[1], &c, 1) != 1 || dies) _exit(3);
      sleep(holds);
      std::unique_ptr<Lbr> a(Lbr::Create(LbrKindBinary, StrRef(file.c_str()),
                                         StrRef(file.c_str() + 2), StrRef(rev.c_str()), &e));
      a->Open(LbrWrite, &e);
      a->Write(content, static_cast<int>(strlen(content)), &e);
      a->Close(&e);
      a->Checkin(&e);
      q.Do(LbrStatus::Done, row, &e);
      _exit(e.Test() ? 4 : 0);
    }
    close(p[1]);
    char c = 0;
    EXPECT_EQ(read(p[0], &c, 1), 1);
    EXPECT_EQ(c, 'x');
    close(p[0]);
    return pid;
  }

  std::string ReplicaLog() { return ReadFile("qxd2.log"); }

  std::string master, replica, replicaRoot;
};

TEST_F(RplFetchTest, AMissingArchiveIsFetchedFromTheMasterOnce) {
  SubmitBoth("//depot/a.txt", "first\n");
  for (int round = 0; round < 2; ++round) {
    QxResult r = PrintOnReplica("//depot/a.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "first\n") << round;
  }
  std::string log = ReplicaLog();
  size_t first = log.find("Replica initiating On-demand fetch");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(first, log.rfind("Replica initiating On-demand fetch")) << log;
}

TEST_F(RplFetchTest, AReaderWaitsForTheProcessFetchingTheArchive) {
  SubmitBoth("//depot/b.txt", "second\n");
  pid_t other = OtherFetcher("//depot/b.txt", "second\n", false);
  QxResult r = PrintOnReplica("//depot/b.txt");
  int status = -1;
  waitpid(other, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "second\n");
  std::string log = ReplicaLog();
  EXPECT_NE(log.find("Await completion of fetch"), std::string::npos) << log;
  EXPECT_EQ(log.find("fetching //depot/b.txt"), std::string::npos) << log;
}

TEST_F(RplFetchTest, AReaderGivesUpWaitingAfterTheConfiguredTime) {
  InRootOf(replicaRoot, [&](DmContext& dm, Error& e) {
    dm.SetConfig(StrRef("any"), StrRef("rpl.fetch.timeout"), StrRef("1"), &e);
  });
  SubmitBoth("//depot/d.txt", "fourth\n");
  pid_t other = OtherFetcher("//depot/d.txt", "fourth\n", false, 8);
  QxResult r = PrintOnReplica("//depot/d.txt");
  // The fetcher holds far longer than the reader waits, only so that a
  // slow reader still finds it holding; once the reader is back it has
  // served its turn.
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Gave up waiting for //depot/d.txt#1.1 after 1 seconds"), std::string::npos)
      << r.err;
}

TEST_F(RplFetchTest, AFetcherThatDiedIsTakenOver) {
  SubmitBoth("//depot/c.txt", "third\n");
  pid_t other = OtherFetcher("//depot/c.txt", "", true);
  waitpid(other, nullptr, 0);
  QxResult r = PrintOnReplica("//depot/c.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "third\n");
  std::string log = ReplicaLog();
  EXPECT_NE(log.find("fetching //depot/c.txt"), std::string::npos) << log;
}

}  // namespace
