// A master and a replica of it at another site: the replica pulls the
// master's journal and archives and serves reads with the master's
// content; a write is refused while the replica is read-only, and goes on
// to the master once its server spec makes it a forwarding replica.

#include <time.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/scenario.h"

namespace {

class ReplicaStory : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    master = port;
    Depot("depot");
    Ok({"user", "-i", "-f"},
       At("alice", "admin", "User:\tsvc\nType:\tservice\nEmail:\tsvc@here\nFullName:\tpuller\n"));
    Ok({"server", "-i"}, At("alice", "admin", Spec("replica")));
    Workspaces({"alice", "bob"});
  }

  static std::string Spec(const std::string& services) {
    return "ServerID:\tsite2\nType:\tserver\nServices:\t" + services +
           "\nDescription:\n\tthe second site\n";
  }

  // The replica: its own root, told who its master is and who it pulls
  // as, pulling the journal in the background from its start.
  void StartReplica() {
    std::string saved = root;
    root = Path("site2");
    SeedReplicaRoot(root);
    for (const std::string& set :
         {"QXTARGET=" + master, std::string("db.replication=readonly"),
          std::string("lbr.replication=readonly"), std::string("serviceUser=svc"),
          std::string("rpl.journalwait.timeout=60"), std::string("startup.1=pull -I 50")}) {
      QxResult r = QxdMode({"-c", "set " + set});
      EXPECT_EQ(r.status, 0) << set << ": " << r.err << r.out;
    }
    root = saved;
    WriteFile("site2/server.id", "site2\n");
    replica = StartOtherServer(Path("site2"));
    ASSERT_FALSE(replica.empty());
    port = master;
  }

  QxResult OnReplica(const std::vector<std::string>& command, const QxOptions& o) {
    port = replica;
    QxResult r = Qx(command, o);
    port = master;
    return r;
  }
  std::string ReplicaOk(const std::vector<std::string>& command, const QxOptions& o) {
    QxResult r = OnReplica(command, o);
    EXPECT_EQ(r.status, 0) << Line(command) << " on the replica as " << o.user << ": " << r.err
                           << r.out;
    return r.out;
  }

  // Waits, bounded, until the replica's answer to the command is the
  // master's.
  bool CaughtUp(const std::vector<std::string>& command, const QxOptions& o) {
    std::string want = Ok(command, o);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (OnReplica(command, o).out == want) return true;
      timespec pause = {0, 50 * 1000000};
      nanosleep(&pause, nullptr);
    }
    return false;
  }

  // Archive pulls until nothing is left to transfer (bounded).
  void PullArchives(const QxOptions& o) {
    for (int round = 0; round < 20; ++round) {
      std::string pending = ReplicaOk({"pull", "-l"}, o);
      if (pending.empty()) return;
      ReplicaOk({"pull", "-u"}, o);
    }
    ADD_FAILURE() << "archives still pending: " << ReplicaOk({"pull", "-l"}, o);
  }

  std::string master, replica;
  QxOptions alice = At("alice", "alice-ws");
  QxOptions bob = At("bob", "bob-ws");
};

TEST_F(ReplicaStory, TheReplicaServesTheMastersContentAndTurnsWritesAwayOrOn) {
  WriteFile("alice-ws/a.txt", "v1\n");
  WriteFile("alice-ws/tool.bin", std::string("\x7f" "ELF\x00\x01", 6));
  Ok({"add", "a.txt", "tool.bin"}, alice);
  Ok({"submit", "-d", "first"}, alice);
  Ok({"edit", "a.txt"}, alice);
  WriteFile("alice-ws/a.txt", "v1\nv2\n");
  Ok({"submit", "-d", "second"}, alice);
  Ok({"edit", "tool.bin"}, alice);
  Ok({"move", "tool.bin", "bin/tool.bin"}, alice);
  Ok({"submit", "-d", "tools go to bin"}, alice);

  StartReplica();
  ASSERT_TRUE(CaughtUp({"changes"}, bob));
  // The rows are there; the content waits for its transfers.
  EXPECT_NE(ReplicaOk({"pull", "-l"}, bob), "");
  PullArchives(bob);

  // Reads on the replica give what the master holds.
  for (const std::vector<std::string>& read :
       std::vector<std::vector<std::string>>{{"files", "//depot/..."},
                                             {"filelog", "//depot/..."},
                                             {"print", "//depot/a.txt"},
                                             {"print", "-q", "//depot/bin/tool.bin"}})
    EXPECT_EQ(ReplicaOk(read, bob), Ok(read, bob)) << Line(read);
  // Read-only: syncing a workspace would write the replica's tables, and
  // so would opening a file; the master has nothing opened.
  QxResult r = OnReplica({"sync"}, bob);
  EXPECT_EQ(r.err, "Replica does not support this command.\n") << r.out;
  EXPECT_EQ(ReadFile("bob-ws/a.txt"), "");
  r = OnReplica({"edit", "a.txt"}, bob);
  EXPECT_EQ(r.err, "Replica does not support this command.\n") << r.out;
  EXPECT_EQ(Qx({"opened", "-a"}, bob).err, "File(s) not opened anywhere.\n");

  // Made a build server, it keeps workspaces of its own and fills them
  // from its own archives.
  Ok({"server", "-i"}, At("alice", "admin", Spec("build-server")));
  ASSERT_TRUE(CaughtUp({"server", "-o", "site2"}, bob));
  QxOptions build = At("bob", "build-ws",
                       "Client:\tbuild-ws\nOwner:\tbob\nRoot:\t" + Path("build-ws") +
                           "\nView:\n\t//depot/... //build-ws/...\n");
  ReplicaOk({"client", "-i"}, build);
  build.input.clear();
  ReplicaOk({"sync"}, build);
  EXPECT_EQ(ReadFile("build-ws/a.txt"), "v1\nv2\n");
  EXPECT_EQ(ReadFile("build-ws/bin/tool.bin"), std::string("\x7f" "ELF\x00\x01", 6));
  EXPECT_EQ(ReplicaOk({"have"}, build),
            "//depot/a.txt#2 - " + Path("build-ws/a.txt") + "\n" +
                "//depot/bin/tool.bin#1 - " + Path("build-ws/bin/tool.bin") + "\n");
  // The workspace is the build server's own: the master does not know it.
  EXPECT_EQ(Qx({"have"}, build).err,
            "Client 'build-ws' unknown - use 'client' command to create it.\n");

  // Made a forwarding replica, it hands work on to the master; a submit
  // returns once the replica has replayed it.
  Ok({"server", "-i"}, At("alice", "admin", Spec("forwarding-replica")));
  ASSERT_TRUE(CaughtUp({"server", "-o", "site2"}, bob));
  Workspaces({"carol"});
  QxOptions carol = At("carol", "carol-ws");
  ReplicaOk({"sync"}, carol);
  EXPECT_EQ(ReadFile("carol-ws/a.txt"), "v1\nv2\n");
  EXPECT_EQ(ReplicaOk({"edit", "a.txt"}, carol), "//depot/a.txt#2 - opened for edit\n");
  EXPECT_EQ(Ok({"opened", "-a"}, alice),
            "//depot/a.txt#2 - edit default change (text) by carol@carol-ws\n");
  WriteFile("carol-ws/a.txt", "v1\nv2\nfrom site 2\n");
  std::string out = ReplicaOk({"submit", "-d", "from the second site"}, carol);
  EXPECT_NE(out.find("Change 4 submitted."), std::string::npos) << out;
  EXPECT_EQ(Ok({"print", "-q", "//depot/a.txt"}, alice), "v1\nv2\nfrom site 2\n");
  EXPECT_EQ(ReplicaOk({"changes", "-m", "1"}, carol), Ok({"changes", "-m", "1"}, carol));
  PullArchives(carol);
  EXPECT_EQ(ReplicaOk({"print", "-q", "//depot/a.txt"}, carol), "v1\nv2\nfrom site 2\n");
}

}  // namespace
