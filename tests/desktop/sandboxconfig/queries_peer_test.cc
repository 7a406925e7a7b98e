// The sandbox queries against the client library's scripted peer, for the
// records no real server gives: odd branch views, remote specs of every
// shape, the user each command names, a peer that never answers, and the
// clients the listed sandboxes recorded on a central server.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <fstream>

#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"
#include "tests/support/freeport.h"

namespace {

// The info reply that lets the connection check pass. A userName of "*unknown*" makes it fail, as
// a later test shows.
const ScriptedPeer::Vars kKnownUser = {{"userName", "dev"}, {"clientName", "dev_ws"}};

// Tests script the peer's replies first, then call Start and query the port it returns. Queries
// that are not handed a user look for one in the tickets file, which a test writes itself when it
// needs a login.
class QueriesAgainstPeerTest : public ClientEnvTest {
 protected:
  void SetUp() override {
    ClientEnvTest::SetUp();
    tickets = scratch.path() + "/tickets";
    // Points the client library at a file in the scratch folder, replacing any value already set,
    // so logins of the person running the tests play no part. The file does not exist until a test
    // writes it.
    setenv("QXTICKETS", tickets.c_str(), 1);
  }
  // Serves the scripted commands; the sandbox behind the peer's port.
  SandboxInfo Start() {
    peer.On("info").Send("client-FstatInfo", kKnownUser);
    peer.Start(4);
    SandboxInfo s;
    // Takes what follows the last colon, so "localhost:4000" gives 4000, and a protocol prefix in
    // front would do no harm.
    s.brokerPort = std::stoi(peer.Port().substr(peer.Port().rfind(':') + 1));
    return s;
  }
  // RemoteID and Depot are the same in every record, so two remotes differ only in what the caller
  // passes.
  static ScriptedPeer::Vars Remote(const std::string& address, const std::string& user,
                                   const std::string& client, const std::string& branch) {
    return {{"RemoteID", "r"},      {"Address", address}, {"User", user},
            {"Client", client},     {"Depot", "depot"},  {"Branch", branch}};
  }
  // The users that the commands of the peer named, one per command.
  std::vector<std::string> CommandUsers() {
    std::vector<std::string> users;
    for (const auto& m : peer.Received())
      if (m.func.compare(0, 5, "user-") == 0) users.push_back(m.func + " " + m.Get("user"));
    return users;
  }

  ScriptedPeer peer;
  std::string tickets;
};

// View2 is missing, so reading stops after View1 and the mapping in View3 is dropped, although the
// peer sent it.
TEST_F(QueriesAgainstPeerTest, ABranchViewEndsAtItsFirstGap) {
  peer.On("branch").Send("client-FstatInfo", {{"Branch", "mirror"},
                                              {"View0", "//a/... //b/..."},
                                              {"View1", "//c/... //d/..."},
                                              {"View3", "//e/... //f/..."}});
  const SandboxInfo s = Start();
  QStringList view;
  QString error;
  EXPECT_TRUE(QXSandboxExecutor::view(s, "mirror", view, error, "dev")) << Str(error);
  EXPECT_EQ(view, QStringList({"//a/... //b/...", "//c/... //d/..."}));
  EXPECT_EQ(CommandUsers(), std::vector<std::string>{"user-branch dev"});
}

TEST_F(QueriesAgainstPeerTest, RemotesGiveOneServerWithOneMirrorBranch) {
  struct Case {
    const char* name;
    std::vector<ScriptedPeer::Vars> remotes;
    bool ok;
    bool server;
    // The expected branch in rows that succeed, the expected error in rows that fail.
    QString branchOrError;
  };
  const auto central = [](const std::string& branch) {
    return Remote("central:1666", "dev", "dev_ws", branch);
  };
  const Case cases[] = {
      {"no remote", {}, true, false, "kept"},
      {"none and mirror", {central("none"), central("mirror")}, true, true, "mirror"},
      {"the same branch twice", {central("mirror"), central("mirror")}, true, true, "mirror"},
      {"two branches", {central("mirror"), central("other")}, false, true,
       "Multiple branches are not supported."},
      // Linked, and no copy made a mirror yet.
      {"only none", {central("none")}, true, true, "none"},
      {"another user", {central("mirror"), Remote("central:1666", "ann", "dev_ws", "mirror")},
       false, false, "Multiple remotes are not supported."},
      {"another address", {central("mirror"), Remote("central:1667", "dev", "dev_ws", "mirror")},
       false, false, "Multiple remotes are not supported."},
  };
  for (const Case& c : cases) {
    // A fresh peer for each row, so that replies scripted for one row cannot reach the next.
    ScriptedPeer one;
    ScriptedPeer::Script& script = one.On("remotes");
    // The remotes become successive records of one reply; the first row sends no record at all.
    for (const auto& r : c.remotes) script.Send("client-FstatInfo", r);
    one.On("info").Send("client-FstatInfo", kKnownUser);
    one.Start(4);
    SandboxInfo s;
    s.brokerPort = std::stoi(one.Port().substr(one.Port().rfind(':') + 1));
    // Starts out non-null, so the row without remotes proves that the query clears it. The branch
    // starts as "kept" for the opposite reason: that row must leave it untouched.
    std::shared_ptr<RemoteServer> server = std::make_shared<RemoteServer>();
    QString branch = "kept", error;
    const bool ok = QXSandboxExecutor::remoteServers(s, server, branch, error, "dev");
    EXPECT_EQ(ok, c.ok) << c.name << ": " << Str(error);
    EXPECT_EQ(ok ? branch : error, c.branchOrError) << c.name;
    // After a failure only the error counts, so the server column has no effect in those rows.
    if (!c.ok) continue;
    ASSERT_EQ(server != nullptr, c.server) << c.name;
    if (server) {
      EXPECT_EQ(server->address, "central:1666");
      EXPECT_EQ(server->user, "dev");
      // A remote no copy used names no workspace of the central server.
      const bool mirrored = branch != "none";
      // The record does carry "dev_ws" as its client, yet with branch "none" the result must leave
      // the client empty.
      EXPECT_EQ(server->client, mirrored ? "dev_ws" : "") << c.name;
      EXPECT_EQ(server->mirrored, mirrored) << c.name;
      EXPECT_EQ(server->depot, "depot") << c.name;
    }
  }
}

// No user is passed to these queries, so each has to find the sandbox's user through the tickets
// file. The scripted client of user qxsandbox must not be chosen as the default either.
TEST_F(QueriesAgainstPeerTest, EveryQueryNamesTheSandboxesUserNeverTheServiceUser) {
  std::ofstream(tickets) << "localhost:1=ann:AAAA\n";  // another sandbox's login
  peer.On("changes").Send("client-FstatInfo", {{"change", "3"}});
  peer.On("counter").Send("client-FstatInfo", {{"counter", "qxsandbox_schedule_copy"}, {"value", "4"}});
  peer.On("clients").Send("client-FstatInfo", {{"Client", "qxsandbox-client"}, {"Owner", "qxsandbox"}});
  peer.On("clients").Send("client-FstatInfo", {{"Client", "dev_ws"}, {"Owner", "dev"}});
  peer.On("client").Send("client-FstatInfo", {{"Client", "x"}, {"View0", "//streams/local/... //x/..."}});
  const SandboxInfo s = Start();
  const QString port = QStringLiteral("localhost:%1").arg(s.brokerPort);
  // Appended only now, because the port is known once the peer has started. Two logins share that
  // port, and the checks below expect dev, the one on the first line.
  std::ofstream(tickets, std::ios::app) << Str(port) << "=dev:TICKET\n" << Str(port) << "=eve:T2\n";

  QString error, value, user, client;
  bool changes = false;
  QStringList view;
  EXPECT_TRUE(QXSandboxExecutor::hasChanges(s, changes, error)) << Str(error);
  // A single change record from the peer is enough to count as having changes.
  EXPECT_TRUE(changes);
  EXPECT_TRUE(QXSandboxExecutor::scheduleCopyCronExpresion(s, value, error)) << Str(error);
  EXPECT_EQ(value, "4");
  EXPECT_TRUE(QXSandboxExecutor::defaultUserClient(port, user, client, error)) << Str(error);
  EXPECT_EQ(user + " " + client, "dev dev_ws");
  EXPECT_TRUE(QXSandboxExecutor::streamMap(port, "//streams/local", view, error)) << Str(error);
  EXPECT_EQ(view, QStringList{"//streams/local/... //x/..."});

  // The info command is left out, since it belongs to the connection check; only the real queries
  // have to name dev. Their order is that of the calls above, one command for each.
  std::vector<std::string> commands;
  for (const auto& m : peer.Received())
    if (m.func.compare(0, 5, "user-") == 0 && m.func != "user-info") {
      commands.push_back(m.func);
      EXPECT_EQ(m.Get("user"), "dev") << m.func;
    }
  EXPECT_EQ(commands, std::vector<std::string>({"user-changes", "user-counter", "user-clients",
                                                "user-client"}));
  const auto client_ = peer.Received("user-client");
  ASSERT_EQ(client_.size(), 1u);
  // The stream travels as an argument of -S and the client name is a fixed placeholder, so the
  // query does not depend on any existing client. The mapping is then read from the reply's View0.
  EXPECT_EQ(client_[0].args, std::vector<std::string>({"-o", "-S", "//streams/local",
                                                       "_____CLIENT_UNSET_____"}));
}

// The broker's clients on a central server are the names its listed
// sandboxes recorded for that server, of every sandbox that answers, each
// once; a remote no mirror uses names none, and a sandbox that does not run
// none either.
TEST_F(QueriesAgainstPeerTest, TheBrokersCentralClientsAreWhatTheSandboxesRecordedForThatServer) {
  ScriptedPeer::Script& script = peer.On("remotes");
  // Each record tries one rule against "central:1666". The second matches despite its tcp: prefix
  // and capitals, and the third repeats the first name and must not appear twice. The fourth
  // differs in host and the fifth in port, and the last has branch "none", so its client is not
  // counted.
  for (const auto& r : {Remote("central:1666", "dev", "qxsandbox-dev-vm", "mirror"),
                        Remote("tcp:CENTRAL:1666", "dev", "qxsandbox-dev-vm1", "other"),
                        Remote("central:1666", "dev", "qxsandbox-dev-vm", "third"),
                        Remote("other:1666", "dev", "qxsandbox-dev-vm2", "fourth"),
                        Remote("central:1667", "dev", "qxsandbox-dev-vm3", "fifth"),
                        Remote("central:1666", "dev", "none", "none")})
    script.Send("client-FstatInfo", r);
  const SandboxInfo s = Start();
  // No peer is started on this port, which makes it stand for a sandbox that is not running.
  const int stopped = FreeLocalPort();
  // Both ports get a login, so the stopped sandbox is passed over because it does not answer and
  // not because its user is unknown.
  std::ofstream(tickets) << "localhost:" << s.brokerPort << "=dev:T1\nlocalhost:" << stopped << "=dev:T2\n";
  StubBroker broker;
  const auto listing = [](int brokerPort, const char* root) {
    return "info:\n... root " + QByteArray(root) + "\n... brokerPort localhost:" + QByteArray::number(brokerPort) +
           "\n... qxdport localhost:1\n\n";
  };
  // The stopped sandbox is listed first, which shows that its failure does not end the search
  // before the running one is asked.
  broker.prints(listing(stopped, "/h/stopped/.qxsandbox") + listing(s.brokerPort, "/h/a/.qxsandbox"));
  // Several branch names are no obstacle here, whereas remoteServers refuses two different ones
  // with an error.
  EXPECT_EQ(QXSandboxExecutor::centralClientsAt(broker.program(), "central:1666"),
            QStringList({"qxsandbox-dev-vm", "qxsandbox-dev-vm1"}));
  EXPECT_EQ(CommandUsers(), std::vector<std::string>{"user-remotes dev"});
}

// The file holds a login, but for port 1. It must not be borrowed for this sandbox, and the error
// has to tell the user which port lacks one.
TEST_F(QueriesAgainstPeerTest, WithoutALoginForThePortNothingIsAsked) {
  std::ofstream(tickets) << "localhost:1=ann:AAAA\n";
  const SandboxInfo s = Start();
  QString user, client, error;
  EXPECT_FALSE(QXSandboxExecutor::defaultUserClient(QStringLiteral("localhost:%1").arg(s.brokerPort),
                                                    user, client, error));
  EXPECT_EQ(error, QStringLiteral("No login for the sandbox at localhost:%1 was found. Start "
                                  "qxsandbox-config with -u and the sandbox's user.")
                       .arg(s.brokerPort));
  // Not even the info command was sent: the missing login is noticed before the peer is contacted
  // with a command.
  EXPECT_TRUE(CommandUsers().empty());
}

// Both queries are handed the user "dev", so a missing login cannot be the cause of the failure.
// They word the same failed check differently.
TEST_F(QueriesAgainstPeerTest, AFailedConnectionCheckRunsNoCommand) {
  ScriptedPeer unknown;
  unknown.On("info").Send("client-FstatInfo", {{"userName", "*unknown*"}});
  unknown.Start(4);
  SandboxInfo s;
  s.brokerPort = std::stoi(unknown.Port().substr(unknown.Port().rfind(':') + 1));
  QString user, client, branch, error;
  EXPECT_FALSE(QXSandboxExecutor::defaultUserClient(QStringLiteral("localhost:%1").arg(s.brokerPort),
                                                    user, client, error, "dev"));
  EXPECT_EQ(error, "Connection check failed");
  std::shared_ptr<RemoteServer> server;
  EXPECT_FALSE(QXSandboxExecutor::remoteServers(s, server, branch, error, "dev"));
  EXPECT_EQ(error, "Failed to connect to server");
  // The info command is the check itself and may appear; any other user command would mean that
  // the query went on after the check had failed.
  for (const auto& m : unknown.Received())
    EXPECT_TRUE(m.func.compare(0, 5, "user-") != 0 || m.func == "user-info") << m.func;
}

TEST_F(QueriesAgainstPeerTest, APeerThatNeverAnswersFailsAfterTheLimit) {
  QXSandboxExecutor::Limits l;
  l.queryMs = 2000;
  // Stays in scope to the end, so the limit of 2000 ms covers both halves of the test and appears
  // as "2 seconds" in both messages.
  ScopedLimits shorter(l);
  // The peer sends one good record and then waits for a message that does not come. A partial
  // answer must still end in the time limit's error, not in success.
  peer.On("remotes").Send("client-FstatInfo", Remote("c:1", "dev", "w", "mirror")).Await("never-sent");
  const SandboxInfo s = Start();
  std::shared_ptr<RemoteServer> server;
  QString branch, error;
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(QXSandboxExecutor::remoteServers(s, server, branch, error, "dev"));
  // Well above the limit of 2 seconds to allow for a slow machine, but low enough to prove that
  // the wait ends.
  EXPECT_LT(clock.elapsed(), 8000);
  EXPECT_EQ(error, QStringLiteral("The sandbox at localhost:%1 did not answer within 2 seconds.")
                       .arg(s.brokerPort));

  // The same when the connection check itself gets no answer.
  ScriptedPeer silent;
  silent.On("info").Await("never-sent");
  silent.Start(4);
  const QString port = QString::fromStdString("localhost:" + silent.Port().substr(silent.Port().rfind(':') + 1));
  QString user, client;
  // Restarted so that the second wait is measured alone, without the time the first one took.
  clock.restart();
  EXPECT_FALSE(QXSandboxExecutor::defaultUserClient(port, user, client, error, "dev"));
  EXPECT_LT(clock.elapsed(), 8000);
  EXPECT_EQ(error, "The sandbox at " + port + " did not answer within 2 seconds.");
  // Once the check has run out of time, the query must not go on to send its own command.
  EXPECT_TRUE(silent.Received("user-clients").empty());
}

}  // namespace
