// "remote" and "remotes" as the sandbox's user runs them through the broker
// port: the argument forms, the checks of the central server (against a
// real central qxd, and a scripted stand-in answering as older or other
// programs would), the depot the command writes and deletes, and the
// listing.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/client/testutil_peer.h"
#include "tests/sandbox/harness/sandboxtest.h"

namespace {

class Remote : public SandboxTest {
 protected:
  std::string Central() const { return port; }

  QxResult Local(const std::vector<std::string>& command, const std::string& input = "") {
    QxOptions opts;
    opts.input = input;
    return ViaSandbox(command, opts);
  }
  std::string Protections() { return Local({"protect", "-o"}).out; }
  std::string ServiceUserSetting() {
    const QxResult r = Local({"configure", "show", "allservers"});
    return r.out;
  }
  // Mirror streams as the broker leaves them: a mainline of the service
  // user, its mirror branch mapping from the remote depot, and the sandbox
  // record naming the mirror's client on the central server (cc-m1 and
  // cc-m2; "keep" is a central client of no mirror).
  void MakeMirrors() {
    ASSERT_EQ(ViaSandbox({"remote", "-p", Central()}).status, 0);
    for (const char* name : {"m1", "m2"}) {
      const std::string n = name;
      QxResult r = Local({"stream", "-i"}, "Stream: //streams/" + n + "\nOwner: qxsandbox\nName: " + n +
                                               "\nParent: none\nType: mainline\nDescription:\n\tmirror\n"
                                               "Paths:\n\tshare ...\n");
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      WriteLocalBranch("streams_" + n, {"//remote/" + n + "/... //streams/" + n + "/..."},
                  "\tmirror\n\t\n\t[qxsandbox]\n\tCentralClient:cc-" + n + "\n\tRemoteDepot:remote\n");
    }
    for (const char* client : {"cc-m1", "cc-m2", "keep"}) {
      QxOptions in;
      in.input = std::string("Client: ") + client + "\nOwner: alice\nRoot: " + ws + "\nView:\n";
      const QxResult r = Qx({"client", "-i"}, in);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
  }
  // Whether the local server has the depot as a remote one.
  bool HasRemoteDepot(const std::string& name) {
    return Contains(Local({"depot", "-o", name}).out, "\nType:\tremote\n");
  }
};

// A remote killed at each of its requests leaves no depot, or the depot
// with its central user and its hiding line; the same command again makes
// it whole, and nothing reaches central as anyone but the user.
TEST_F(Remote, CutAtEachRequestLeavesNoDepotWithoutItsCentralUser) {
  if (SeamProgram().empty()) GTEST_SKIP() << "no seam program";
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  mkdir(Path("cuts").c_str(), 0700);
  environment.push_back("QXSANDBOX_CUTS=" + Path("cuts"));
  const QxResult started = RunIn({SeamProgram(), "start", "-r", sbRoot}, "ws", 180);
  ASSERT_EQ(started.status, 0) << started.out << started.err;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  const std::string centralUsers = Qx({"users"}).out;

  // The remote's requests, counted uncut.
  WriteFile("cuts/arm", "0 before 0 0 - 0 0\n");
  unlink(Path("cuts/steps").c_str());
  ASSERT_EQ(ViaSandbox({"remote", "-p", Central()}).status, 0);
  int steps = 0;
  {
    std::istringstream lines(ReadFile("cuts/steps"));
    for (std::string line; std::getline(lines, line);) steps += line.rfind("R ", 0) == 0;
  }
  ASSERT_GT(steps, 3) << ReadFile("cuts/steps");
  auto undo = [&] {
    ASSERT_EQ(ViaSandbox({"remote", "-d", "-B", "remote"}).status, 0);
    const QxResult r = Local({"configure", "unset", "any#serviceUser"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  };
  ASSERT_NO_FATAL_FAILURE(undo());
  int depotsLeft = 0, probesLeft = 0;
  // Before each request, and after the last one's reply.
  for (int k = 1; k <= steps + 1; ++k) {
    const int step = std::min(k, steps);
    const std::string phase = k > steps ? "after" : "before";
    SCOPED_TRACE("killed " + phase + " request " + std::to_string(step) + " of " + std::to_string(steps));
    unlink(Path("cuts/stopped").c_str());
    WriteFile("cuts/arm", std::to_string(step) + " " + phase + " 0 0 - 0 0\n");
    QxResult cut;
    std::thread run([&] { cut = ViaSandbox({"remote", "-p", Central()}); });
    pid_t stopped = 0;
    for (int i = 0; i < 12000 && !stopped; ++i) {
      stopped = atoi(ReadFile("cuts/stopped").c_str());
      if (!stopped) usleep(10000);
    }
    unlink(Path("cuts/arm").c_str());
    if (stopped > 0) kill(stopped, SIGKILL);
    run.join();
    ASSERT_GT(stopped, 0) << cut.out << cut.err;
    // A probe client the cut left is noted for the next first mirror or
    // delete to remove.
    const std::string noted = Local({"counter", "qxsandbox_central_clients_made"}).out;
    for (const auto& client : CentralRecords({"clients"}))
      if (client.at("client").rfind("qxsandbox-", 0) == 0) {
        ++probesLeft;
        EXPECT_TRUE(Contains(noted, " " + client.at("client") + " ")) << noted;
      }
    const bool made = HasRemoteDepot("remote");
    if (made) {
      ++depotsLeft;
      EXPECT_TRUE(Contains(ServiceUserSetting(), "any: serviceUser = alice")) << ServiceUserSetting();
      EXPECT_TRUE(Contains(Protections(), "list user alice * -//remote/...")) << Protections();
    }
    const QxResult again = ViaSandbox({"remote", "-p", Central()});
    if (made) {
      // Cut after its depot, its last write: whole already.
      EXPECT_TRUE(Contains(again.err, "Depot 'remote' already exists.")) << again.out << again.err;
    } else {
      EXPECT_EQ(again.status, 0) << again.out << again.err;
    }
    EXPECT_TRUE(HasRemoteDepot("remote"));
    EXPECT_TRUE(Contains(ServiceUserSetting(), "any: serviceUser = alice")) << ServiceUserSetting();
    EXPECT_EQ(Qx({"users"}).out, centralUsers);
    EXPECT_FALSE(Contains(Qx({"clients"}).out, "qxsandbox-")) << Qx({"clients"}).out;
    EXPECT_EQ(Local({"counter", "qxsandbox_central_clients_made"}).out, "0\n");
    ASSERT_NO_FATAL_FAILURE(undo());
    if (HasFailure()) break;
  }
  // A sweep whose cuts never fell after the depot's write would prove
  // nothing of the order.
  EXPECT_GE(depotsLeft, 1);
  EXPECT_GE(probesLeft, 1);
}

// A depot an older broker's cut remote left without its central user is
// used by no command that would reach central as the broker's login name:
// each says how to finish it, and the same remote again does.
TEST_F(Remote, ADepotWithoutItsCentralUserIsNotUsedUntilTheRemoteIsFinished) {
  ASSERT_NO_FATAL_FAILURE(CentralStream());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"first.txt", "first\n"}}, true));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(ViaSandbox({"remote", "-p", Central()}).status, 0);
  ASSERT_EQ(Local({"configure", "unset", "any#serviceUser"}).status, 0);
  const std::string centralUsers = Qx({"users"}).out;
  const std::string centralClients = Qx({"clients"}).out;

  QxResult r = Sandboxed({"integ", "//remote/depot/main/...", "//mirrors/main/..."});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.err, "The sandbox has no central user for central server " + Central() +
                                  ": the 'qx remote' that gave it its remote depot was cut short"))
      << r.out << r.err;
  EXPECT_EQ(Qx({"users"}).out, centralUsers);
  EXPECT_EQ(Qx({"clients"}).out, centralClients);

  // Another address under that name is another depot's: refused.
  r = ViaSandbox({"remote", "-p", "localhost:1"});
  EXPECT_TRUE(Contains(r.err, "Depot 'remote' already exists.")) << r.out << r.err;
  r = ViaSandbox({"remote", "-p", Central()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(ServiceUserSetting(), "any: serviceUser = alice")) << ServiceUserSetting();
  EXPECT_TRUE(Contains(Protections(), "list user alice * -//remote/...")) << Protections();
  r = Sandboxed({"integ", "//remote/depot/main/...", "//mirrors/main/..."});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Qx({"users"}).out, centralUsers);
}

TEST_F(Remote, ArgumentFormsOutsideTheThreeFormsAreRefused) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"-d"}, "Unable to parse arguments."},
      {{"-d", "-B", "x", "-p", "y"}, "Unable to parse arguments."},
      {{"-d", "-B", "x", "-u", "bob"}, "Unable to parse arguments."},
      {{"-a", "-p", "x"}, "Unable to parse arguments."},
      {{"-y", "-p", "x"}, "Unable to parse arguments."},
      {{"-d", "-a"}, "Unable to parse arguments."},
      {{"-d", "-a", "-y", "-B", "x"}, "Unable to parse arguments."},
      {{}, "Usage: qx remote [options] -p qxport"},
      {{"-B", "x"}, "Usage: qx remote [options] -p qxport"},
      {{"-z", "-p", "x"}, "Usage: qx remote [options] -p qxport"},
      {{"-p"}, "Usage: qx remote [options] -p qxport"},
      {{"-p", "x", "extra"}, "Unexpected arguments."},
      {{"-d", "-B", "x", "extra"}, "Unexpected arguments."},
      // The central user ends up in a configurable and a protections table.
      {{"-p", "x", "-u", "bob smith"}, "Unable to parse arguments."},
      {{"-p", "x", "-u", "b*b"}, "Unable to parse arguments."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> command = {"remote"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const QxResult r = ViaSandbox(command);
    EXPECT_NE(r.status, 0) << command.size();
    EXPECT_TRUE(Contains(r.err, c.error)) << "args " << command.size() << ": " << r.out << r.err;
  }
  // The purge form of a sandbox without mirrors has nothing to delete.
  const QxResult purge = ViaSandbox({"remote", "-d", "-a", "-y"});
  EXPECT_EQ(purge.status, 0) << purge.out << purge.err;
  EXPECT_EQ(purge.err, "");
  // The listing with -c (each central checked first) lists as without.
  const QxResult listed = ViaSandbox({"remotes"});
  ASSERT_EQ(listed.status, 0) << listed.out << listed.err;
  const QxResult checked = ViaSandbox({"remotes", "-c"});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, listed.out);
}

TEST_F(Remote, CreateWritesTheDepotHidesItAndRecordsTheCentralUser) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const auto audit = [&] {
    std::ifstream in(sbRoot + "/qxsandbox.audit.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const size_t before = audit().size();
  QxResult r = ViaSandbox({"remote", "-p", Central()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Central's info is asked once: the identity record takes its server id
  // from the checks' own.
  std::vector<std::string> infos;
  std::istringstream lines(audit().substr(before));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("cent ", 0) == 0 && line.find(" qx -ztag info") != std::string::npos) infos.push_back(line);
  EXPECT_EQ(infos.size(), 1u) << ::testing::PrintToString(infos);

  r = Local({"depot", "-o", "remote"});
  EXPECT_TRUE(Contains(r.out, "\nType:\tremote\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nAddress:\t" + Central() + "\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nOwner:\tqxsandbox\n")) << r.out;
  EXPECT_TRUE(Contains(Protections(), "list user alice * -//remote/...")) << Protections();
  EXPECT_TRUE(Contains(ServiceUserSetting(), "any: serviceUser = alice")) << ServiceUserSetting();
  r = Local({"counter", "qxsandbox_central_case_sensitive"});
  EXPECT_NE(r.out, "0\n") << r.out;
  EXPECT_NE(r.out, "") << r.err;
  // The probe client is gone again from the central server.
  r = Qx({"clients"});
  EXPECT_FALSE(Contains(r.out, "qxsandbox-alice")) << r.out;

  // The same user with another depot name passes; another user does not.
  r = ViaSandbox({"remote", "-p", Central(), "-B", "second"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  r = ViaSandbox({"remote", "-p", Central(), "-B", "third", "-u", "bob"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.err,
                       "'qx remote' cannot change service user, already set to alice, \n"
                       "probably by a previous remote depot. Cannot be changed to bob."))
      << r.err;
  r = ViaSandbox({"remote", "-p", Central()});
  EXPECT_TRUE(Contains(r.err, "Depot 'remote' already exists.")) << r.err;
  EXPECT_FALSE(HasRemoteDepot("third"));
}

TEST_F(Remote, DeleteRemovesAnUnusedDepotAndItsHidingLine) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(ViaSandbox({"remote", "-p", Central()}).status, 0);
  ASSERT_EQ(ViaSandbox({"remote", "-p", Central(), "-B", "other"}).status, 0);

  // A line into the import depot does not hold the depot; a mirror does.
  ASSERT_EQ(Local({"depot", "-i"}, "Depot: import\nType: stream\nMap: import/...\n"
                                   "Description:\n\timports\n")
                .status,
            0);
  WriteLocalBranch("imports", {"//remote/x/... //import/x/..."});
  WriteLocalBranch("mirror", {"//other/x/... //streams/local/x/..."});
  QxResult r = ViaSandbox({"remote", "-d", "-B", "other"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.err, "Remote depot cannot be deleted because it is in use.")) << r.err;
  EXPECT_TRUE(HasRemoteDepot("other"));

  r = ViaSandbox({"remote", "-d", "-B", "remote"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Depot remote deleted.")) << r.out;
  EXPECT_FALSE(HasRemoteDepot("remote"));
  const std::string table = Protections();
  EXPECT_FALSE(Contains(table, "-//remote/...")) << table;
  EXPECT_TRUE(Contains(table, "list user alice * -//other/...")) << table;

  const struct {
    const char* depot;
    const char* error;
  } refused[] = {
      {"x", "Depot 'x' not found."},
      {"streams", "Depot 'streams' type must be 'remote', not 'stream'."},
  };
  for (const auto& c : refused) {
    r = ViaSandbox({"remote", "-d", "-B", c.depot});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(Contains(r.err, c.error)) << c.depot << ": " << r.err;
  }
}

// The central port answers "info" as the scripted program would; a check
// that passes lets the command go on to the probe client, which the
// stand-in cannot create.
TEST_F(Remote, VersionGatesOfTheCentralServer) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const std::string qxd = "QXD/LINUX26X86_64/";
  const char* const probe = "Cannot create client";
  const struct {
    ScriptedPeer::Vars info;
    std::string shows;
  } cases[] = {
      {{{"serverVersion", qxd + "2010.2/200000 (2010/09/01)"}}, probe},
      {{{"serverVersion", qxd + "2010.1/200000 (2010/03/01)"}},
       "Unsupported remote server version 2010.1, 2010.2+ required."},
      {{{"serverVersion", qxd + "2009.9/200000 (2009/03/01)"}},
       "Unsupported remote server version 2009.9, 2010.2+ required."},
      {{{"serverVersion", "XQXD/LINUX/2012.1/1 (2012/01/01)"}}, probe},
      {{{"serverVersion", "QX/LINUX/2012.1/1 (2012/01/01)"}}, "Unknown remote server type QX."},
      {{{"serverVersion", "QXDX/LINUX/2012.1/1 (2012/01/01)"}}, "Unknown remote server type QXDX."},
      {{{"serverVersion", "/LINUX/2012.1/1 (2012/01/01)"}},
       "Remote server: unknown version detected: /LINUX/2012.1/1 (2012/01/01)."},
      {{{"caseHandling", "sensitive"}},
       "Remote server: no version detected (perhaps the remote server is older than 2003.2)."},
      {{{"serverVersion", qxd + "2012.1/1 (2012/01/01)"}, {"proxyVersion", "QXP/LINUX/2011.1/1 (2011/06/01)"}},
       probe},
      {{{"serverVersion", qxd + "2012.1/1 (2012/01/01)"}, {"proxyVersion", "QXP/LINUX/2011.0/1 (2011/01/01)"}},
       "Proxy server is version 2011.0 but must be at least version 2011.1."},
      {{{"serverVersion", qxd + "2012.1/1 (2012/01/01)"}, {"proxyVersion", "QXP/LINUX/2010.2/1 (2010/01/01)"}},
       "Proxy server is version 2010.2 but must be at least version 2011.1."},
      {{{"serverVersion", qxd + "2012.1/1 (2012/01/01)"},
        {"proxyVersion", "QXP/LINUX/2012.1/1 (2012/01/01)"},
        {"brokerVersion", "QXBROKER/LINUX/2012.1/438660 (2012/05/01)"}},
       probe},
      {{{"serverVersion", qxd + "2012.1/1 (2012/01/01)"},
        {"proxyVersion", "QXP/LINUX/2012.1/1 (2012/01/01)"},
        {"brokerVersion", "QXBROKER/LINUX/2012.1/438659 (2012/05/01)"}},
       "Broker is version 2012.1/438659 but to be used with a proxy server it must be at least "
       "version 2012.1/438660."},
      {{{"serverVersion", qxd + "2012.1/1 (2012/01/01)"},
        {"proxyVersion", "QXP/LINUX/2012.1/1 (2012/01/01)"},
        {"brokerVersion", "QXBROKER/LINUX/2011.2/999999 (2011/05/01)"}},
       "Broker is version 2011.2 but to be used with a proxy server it must be at least version "
       "2012.1."},
      {{{"serverVersion", qxd + "2012.1/1 (2012/01/01)"},
        {"proxyVersion", "QXP/LINUX/2012.1/1 (2012/01/01)"},
        {"brokerVersion", "QXBROKER/LINUX/2012.2/1 (2012/09/01)"}},
       probe},
      // A request broker in front of the server names itself in "ident".
      {{{"serverVersion", qxd + "2012.1/1 (2012/01/01)"}, {"ident", "QXBROKER/LINUX/2010.2/1 (2010/09/01)"}},
       "Unsupported remote qxbroker version 2010.2, 2011.1+ required."},
      {{{"serverVersion", qxd + "2012.1/1 (2012/01/01)"}, {"ident", "QXBROKER/LINUX/2011.1/1 (2011/09/01)"}},
       probe},
      // A unicode central server beside a sandbox that is not.
      {{{"serverVersion", qxd + "2012.1/1 (2012/01/01)"}, {"unicode", "enabled"}},
       "QXSandbox server is not unicode enabled."},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer;
    ScriptedPeer::Vars vars = c.info;
    peer.On("info").Send("client-FstatInfo", vars);
    peer.Start(1);
    const QxResult r = ViaSandbox({"remote", "-p", peer.Port(), "-B", "peer"});
    EXPECT_NE(r.status, 0) << c.shows;
    EXPECT_TRUE(Contains(r.err, c.shows)) << c.shows << "\n got: " << r.out << r.err;
    // Nothing was written on the local server.
    EXPECT_FALSE(HasRemoteDepot("peer")) << c.shows;
  }
}

TEST_F(Remote, RemotesListsTheBrokersRemoteDepotsWithTheirMirrorBranches) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  // Nothing at all without remote depots, tagged or not.
  QxResult r = ViaSandbox({"remotes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  QxOptions tagged;
  tagged.tagged = true;
  r = ViaSandbox({"remotes"}, tagged);
  EXPECT_EQ(r.out, "");

  ASSERT_EQ(ViaSandbox({"remote", "-p", Central()}).status, 0);
  ASSERT_EQ(ViaSandbox({"remote", "-p", Central(), "-B", "used"}).status, 0);
  // Depots the broker did not make, or that are not remote, are left out.
  ASSERT_EQ(Local({"depot", "-i"}, "Depot: byhand\nOwner: alice\nType: remote\nAddress: x:1\n"
                                   "Map: //...\nDescription:\n\tmine\n")
                .status,
            0);
  ASSERT_EQ(Local({"depot", "-i"}, "Depot: plain\nOwner: qxsandbox\nType: local\n"
                                   "Map: plain/...\nDescription:\n\tlocal\n")
                .status,
            0);
  WriteLocalBranch("b1", {"//used/a/... //streams/local/a/..."});
  WriteLocalBranch("b2", {"//used/b/... //streams/local/b/..."});

  r = ViaSandbox({"remotes", "ignored", "words"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Remote depot 'remote' to central server " + Central() + " as alice@none for mirror stream none\n"
            "Remote depot 'used' to central server " + Central() + " as alice@none for mirror stream \n"
            "Remote depot 'used' to central server " + Central() + " as alice@none for mirror stream \n")
      << r.err;

  r = ViaSandbox({"remotes"}, tagged);
  EXPECT_TRUE(Contains(r.out, "... Depot remote\n... Address " + Central() + "\n... User alice\n"
                              "... Client none\n... Branch none\n... Stream none\n"))
      << r.out;
  const size_t b1 = r.out.find("... Branch b1\n");
  const size_t b2 = r.out.find("... Branch b2\n");
  EXPECT_NE(b1, std::string::npos) << r.out;
  EXPECT_NE(b2, std::string::npos) << r.out;
  EXPECT_LT(b1, b2) << r.out;
  EXPECT_FALSE(Contains(r.out, "byhand")) << r.out;
  EXPECT_FALSE(Contains(r.out, "plain")) << r.out;
}

TEST_F(Remote, PurgeDeletesTheMirrorsCentralClientsAndRemotesNamesThem) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_NO_FATAL_FAILURE(MakeMirrors());
  QxResult r = ViaSandbox({"remotes"});
  EXPECT_EQ(r.out,
            "Remote depot 'remote' to central server " + Central() +
                " as alice@cc-m1 for mirror stream //streams/m1\n"
                "Remote depot 'remote' to central server " + Central() +
                " as alice@cc-m2 for mirror stream //streams/m2\n")
      << r.err;

  r = ViaSandbox({"remote", "-d", "-a", "-y"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Client cc-m1 deleted.")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Client cc-m2 deleted.")) << r.out;
  const std::string clients = Qx({"clients"}).out;
  EXPECT_FALSE(Contains(clients, "Client cc-m1 ")) << clients;
  EXPECT_FALSE(Contains(clients, "Client cc-m2 ")) << clients;
  EXPECT_TRUE(Contains(clients, "Client keep ")) << clients;
  // The depot and the mirrors stay.
  EXPECT_TRUE(HasRemoteDepot("remote"));
  EXPECT_TRUE(Contains(Local({"streams"}).out, "Stream //streams/m1 ")) << Local({"streams"}).out;
}

TEST_F(Remote, DeletingTheSandboxDeletesItsMirrorsCentralClients) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_NO_FATAL_FAILURE(MakeMirrors());
  const QxResult r = Sandbox({"delete", "-r", sbRoot, "-y", "-l", listPath});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Client cc-m1 deleted.")) << r.out;
  const std::string clients = Qx({"clients"}).out;
  EXPECT_FALSE(Contains(clients, "Client cc-m1 ")) << clients;
  EXPECT_FALSE(Contains(clients, "Client cc-m2 ")) << clients;
  EXPECT_TRUE(Contains(clients, "Client keep ")) << clients;
}

}  // namespace
