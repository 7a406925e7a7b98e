// Who may have the broker run a command, against a local qxd at security
// 3 as init leaves it: the client's own ticket lets the command run as its
// user, a client without one hears the local server's refusal, and the
// broker's service user logs in with the sandbox's password.

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox/broker/broker.h"
#include "sandbox/cmd/base.h"
#include "sandbox/records.h"
#include "sandbox/secrets.h"
#include "server/dm/dmcontext.h"
#include "tests/sandbox/broker/brokertest.h"

namespace {

const char kAlicePassword[] = "Alice-pw-123";

// What the test class saw of its command's user connection.
std::vector<std::string> usersSeen;

// Runs commands on "sand_u" as a command class would.
struct AsUser {
  static void Handle(Sand::Broker& b) {
    Cmd::Base base(&b, true);
    Conn::PConnection conn = base.UserConn();
    conn->Run(1, "user -o");
    usersSeen.push_back(conn->Tagged().Get("User"));
    conn->Run(1, "opened");
  }
};

void RouteAsUser(Rpc* rpc, Error*) {
  static_cast<Conn::Rpc*>(rpc)->Owner()->HandleC2B<AsUser>();
}

// Reads as the service user, then runs as the user, as most commands do.
struct ReadsThenAsUser {
  static void Handle(Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.ServiceConn()->Run(1, "counters");
    base.UserConn()->Run(1, "user -o");
    usersSeen.push_back(base.UserConn()->Tagged().Get("User"));
    base.ServiceConn()->Run(1, "counters");
  }
};

void RouteReadsThenAsUser(Rpc* rpc, Error*) {
  static_cast<Conn::Rpc*>(rpc)->Owner()->HandleC2B<ReadsThenAsUser>();
}

// Every kind of user connection a command opens, and those of a copy of
// its base, made before any was open.
struct EachUserConn {
  static void Handle(Sand::Broker& b) {
    Cmd::Base base(&b, true);
    Cmd::Base copy(base);
    for (const Conn::PConnection& conn : {base.UserConn(), base.UserConnNoSends(), copy.UserConn()}) {
      conn->Run(1, "user -o");
      usersSeen.push_back(conn->Tagged().Get("User"));
    }
  }
};

void RouteEachUserConn(Rpc* rpc, Error*) { static_cast<Conn::Rpc*>(rpc)->Owner()->HandleC2B<EachUserConn>(); }

// Forwards the client's command, then works as the user, as a submit into
// a mirror does for its sweep.
struct ForwardsThenAsUser {
  static void Handle(Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.LetSandboxHandleIt(false);
    Conn::PConnection conn = base.UserConn();
    conn->Run(1, "user -o");
    usersSeen.push_back(conn->Tagged().Get("User"));
  }
};

void RouteForwardsThenAsUser(Rpc* rpc, Error*) {
  static_cast<Conn::Rpc*>(rpc)->Owner()->HandleC2B<ForwardsThenAsUser>();
}

const RpcDispatch kRoutes[] = {
    {"user-t-asuser", RouteAsUser},
    {"user-t-readsthenasuser", RouteReadsThenAsUser},
    {"user-t-eachuserconn", RouteEachUserConn},
    {nullptr, nullptr}};

class CredentialsTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    service.Dispatcher(kRoutes);
    usersSeen.clear();
    secrets = Sand::MakeSecrets();
    Sand::WriteSecrets(scratch, secrets);
    QxOptions admin = As("qxsandbox");
    admin.input =
        "Protections:\n\twrite user * * //...\n\tsuper user qxsandbox * //...\n";
    const QxResult r = Qx({"protect", "-i"}, admin);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    SetPassword("qxsandbox", secrets.servicePassword);
    SetPassword("alice", kAlicePassword);
    Workspace("ws", "alice");
    // The server's log names the user of every command; read at each
    // connection, as the security level is.
    Configure("server", "1");
    Configure("security", "3");
  }

  void SetPassword(const std::string& user, const std::string& password) {
    ASSERT_EQ(Qx({"counters"}, As(user)).status, 0);
    const QxResult r = Qx({"passwd"}, As(user, password + "\n" + password + "\n"));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void Configure(const char* name, const char* value) {
    InRoot([&](DmContext& dm, Error& e) {
      dm.SetConfig(StrRef("any"), StrRef(name), StrRef(value), &e);
    });
  }
  // The broker's command lines on its connections of the name.
  size_t LinesOf(const std::string& name) const {
    const std::string all = Audit();
    size_t n = 0;
    for (size_t at = all.find("\n" + name + " "); at != std::string::npos;
         at = all.find("\n" + name + " ", at + 1))
      ++n;
    return n;
  }

  Sand::Secrets secrets;
};

TEST_F(CredentialsTest, OnlyAClientWithItsUsersTicketHasACommandRunAsThatUser) {
  StartBroker();

  const struct {
    const char* what;
    const char* user;
    bool login;  // alice logs in through the broker first
    bool runs;
    // The broker adds the one way back in for a user with a password that
    // nobody knows (the owner, whose ticket is gone).
    bool hinted;
  } cases[] = {
      {"alice without a ticket", "alice", false, false, true},
      {"bob, never logged in", "bob", false, false, false},
      {"alice with her ticket", "alice", true, true, false},
      {"bob beside alice's ticket", "bob", false, false, false},
      // The ticket the broker takes for her leaves her own one good.
      {"alice again", "alice", false, true, false},
  };
  const std::string hint =
      "The sandbox's owner gets a new ticket from 'qxsandbox start', run where the sandbox's root can be read.\n";
  for (const auto& c : cases) {
    if (c.login) {
      const QxResult in = ViaBroker({"login"}, As("alice", std::string(kAlicePassword) + "\n"));
      ASSERT_EQ(in.status, 0) << in.out << in.err;
    }
    // What the local server itself says to this client.
    const std::string refusal = Qx({"opened"}, As(c.user)).err;
    usersSeen.clear();
    const size_t userLines = LinesOf("sand_u");
    const QxResult r = ViaBroker({"t-asuser"}, As(c.user));
    if (c.runs) {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
      EXPECT_EQ(usersSeen, std::vector<std::string>{c.user}) << c.what;
      EXPECT_EQ(LinesOf("sand_u"), userLines + 2) << c.what;
    } else {
      EXPECT_NE(r.status, 0) << c.what;
      ASSERT_FALSE(refusal.empty()) << c.what;
      EXPECT_EQ(r.err, refusal + (c.hinted ? hint : "")) << c.what << ": " << r.out;
      EXPECT_TRUE(usersSeen.empty()) << c.what;
      EXPECT_EQ(LinesOf("sand_u"), userLines) << c.what << "\n" << Audit();
    }
  }
  // The local server ran the class's commands as alice, through the broker.
  const std::string log = ReadFile("qxd.log");
  EXPECT_NE(log.find("alice@ws 127.0.0.1 [qxsandbox/"), std::string::npos) << log;
  EXPECT_EQ(log.find("bob@ws 127.0.0.1 [qxsandbox/"), std::string::npos) << log;
  // Neither password reached the broker's audit log.
  EXPECT_EQ(Audit().find(kAlicePassword), std::string::npos);
  EXPECT_EQ(Audit().find(secrets.servicePassword), std::string::npos);
}

TEST_F(CredentialsTest, TheServiceUserLogsInWithTheSandboxPassword) {
  const struct {
    const char* what;
    bool rightPassword;
  } cases[] = {{"the sandbox's password", true}, {"another password", false}};
  for (const auto& c : cases) {
    Sand::Secrets kept = secrets;
    if (!c.rightPassword) kept.servicePassword += "x";
    Sand::WriteSecrets(scratch, kept);
    Sand::Broker b(nullptr, port, scratch, "", audit);
    Conn::PConnection conn = b.ConnectSandboxAsService();
    bool refused = false;
    std::string why;
    try {
      conn->Run(1, "counters");
    } catch (const API::PDict& d) {
      refused = true;
      why = API::Util::MessageTexts({d}).at(0);
    }
    EXPECT_EQ(refused, !c.rightPassword) << c.what << ": " << why;
  }
}

}  // namespace

namespace {

size_t CountOf(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST_F(CredentialsTest, TheAcceptingProcessesTicketServesLaterConnectionsUntilTheServerEndsIt) {
  Sand::Broker accepting(nullptr, port, scratch, "", audit);
  accepting.RenewServiceTicket();
  const size_t logins = CountOf(ReadFile("qxd.log"), "user-login -p");
  ASSERT_GE(logins, 1u) << ReadFile("qxd.log");
  for (int i = 0; i < 3; ++i) {
    Sand::Broker command(nullptr, port, scratch, "", audit);
    Conn::PConnection conn = command.ConnectSandboxAsService();
    conn->Run(1, "counters");
    EXPECT_TRUE(conn->Tagged()) << i;
  }
  EXPECT_EQ(CountOf(ReadFile("qxd.log"), "user-login -p"), logins) << ReadFile("qxd.log");

  // The server ends the service user's tickets: the next command of a
  // process proves the password again instead of being refused.
  {
    Sand::Broker command(nullptr, port, scratch, "", audit);
    command.ConnectSandboxAsService()->Run("logout -a");
  }
  accepting.RenewServiceTicket();
  Sand::Broker command(nullptr, port, scratch, "", audit);
  Conn::PConnection conn = command.ConnectSandboxAsService();
  EXPECT_NO_THROW(conn->Run(1, "counters"));
  EXPECT_EQ(CountOf(ReadFile("qxd.log"), "user-login -p"), logins + 1) << ReadFile("qxd.log");
}

// The server process of each logged command of a log's lines that hold
// what ("pid N user@client ...").
std::vector<std::string> PidsOf(const std::string& log, const std::string& what) {
  std::vector<std::string> pids;
  size_t at = 0;
  while ((at = log.find(what, at)) != std::string::npos) {
    const size_t line = log.rfind('\n', at);
    const size_t pid = log.find("pid ", line == std::string::npos ? 0 : line);
    if (pid != std::string::npos && pid < at) pids.push_back(log.substr(pid + 4, log.find(' ', pid + 4) - pid - 4));
    ++at;
  }
  return pids;
}

TEST_F(CredentialsTest, InfoTakesOneConnectionOnceTheAcceptingProcessReadTheLocalServersInfo) {
  Sand::Broker accepting(nullptr, port, scratch, "", audit);
  accepting.RenewServiceTicket();
  StartBroker();
  const QxResult in = ViaBroker({"login"}, As("alice", std::string(kAlicePassword) + "\n"));
  ASSERT_EQ(in.status, 0) << in.out << in.err;

  const struct {
    const char* what;
    std::vector<std::string> command;
    bool tagged;
    std::vector<std::string> shows;
  } cases[] = {
      {"plain", {"info"}, false, {"User name: alice\n", "QXSandbox broker port: " + brokerPort + "\n"}},
      {"tagged", {"info"}, true, {"... userName alice\n", "... qxsandboxBrokerPort " + brokerPort + "\n"}},
      {"short", {"info", "-s"}, false, {"User name: alice\n", "QXSandbox broker version: "}},
  };
  for (const auto& c : cases) {
    const std::string before = ReadFile("qxd.log");
    QxOptions alice = As("alice");
    alice.tagged = c.tagged;
    const QxResult r = ViaBroker(c.command, alice);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    for (const std::string& part : c.shows)
      EXPECT_NE(r.out.find(part), std::string::npos) << c.what << ": " << r.out;
    // The client's check and its own info, on one connection of its own:
    // nothing asked as the service user, no ticket taken for alice.
    const std::string log = ReadFile("qxd.log").substr(before.size());
    const std::vector<std::string> logins = PidsOf(log, "user-login -s");
    const std::vector<std::string> infos = PidsOf(log, "user-info");
    ASSERT_EQ(logins.size(), 1u) << c.what << "\n" << log;
    EXPECT_EQ(infos, logins) << c.what << "\n" << log;
    EXPECT_EQ(log.find("qxsandbox@"), std::string::npos) << c.what << "\n" << log;
  }

  // The local server gone, a command that takes the handed-down info
  // still says the broker could not reach it.
  KillServer();
  for (const char* command : {"info", "switch"}) {
    const QxResult r = ViaBroker({command}, As("alice"));
    EXPECT_NE(r.status, 0) << command;
    EXPECT_NE(r.err.find("Broker error: connection failed."), std::string::npos) << command << ": " << r.err;
  }
}

TEST_F(CredentialsTest, ACommandsReadsAndTheUsersTicketShareOneServiceConnection) {
  StartBroker();
  const QxResult in = ViaBroker({"login"}, As("alice", std::string(kAlicePassword) + "\n"));
  ASSERT_EQ(in.status, 0) << in.out << in.err;
  const std::string before = ReadFile("qxd.log");
  usersSeen.clear();
  const QxResult both = ViaBroker({"t-readsthenasuser"}, As("alice"));
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(usersSeen, std::vector<std::string>{"alice"});
  const std::string log = ReadFile("qxd.log").substr(before.size());
  const std::vector<std::string> service = PidsOf(log, "qxsandbox@");
  ASSERT_GE(service.size(), 3u) << log;
  EXPECT_EQ(std::set<std::string>(service.begin(), service.end()).size(), 1u) << log;
}

}  // namespace

namespace {

// The commands the broker checks and then hands on as the client typed
// them go to the local server on the connection its check of the client
// used: no further connection of the user's, no ticket taken for her, and
// nothing read as the service user for a client the check refused.
TEST_F(CredentialsTest, AnOpenAndASubmitGoOnTheConnectionTheClientWasCheckedOn) {
  StartBroker();
  const QxResult in = ViaBroker({"login"}, As("alice", std::string(kAlicePassword) + "\n"));
  ASSERT_EQ(in.status, 0) << in.out << in.err;
  QxOptions form = As("alice");
  form.input = "Client: ws\nOwner: alice\nRoot: " + Path("ws") + "\nView:\n\t//depot/... //ws/...\n";
  const QxResult client = ViaBroker({"client", "-i"}, form);
  ASSERT_EQ(client.status, 0) << client.out << client.err;
  WriteFile("ws/a.c", "one\n");
  // The server process of each command of the user's in the log that
  // holds what.
  const auto pidsOf = [](const std::string& log, const std::string& user, const std::string& what) {
    std::vector<std::string> pids;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (line.find(" " + user + "@ws ") != std::string::npos && line.find(what) != std::string::npos)
        pids.push_back(PidsOf(line, what).at(0));
    return pids;
  };

  const struct {
    const char* what;
    const char* user;
    std::vector<std::string> command;
    const char* serverSees;  // the command in the local server's log
    bool runs;
  } cases[] = {
      {"add", "alice", {"add", "a.c"}, "'user-add a.c'", true},
      {"submit", "alice", {"submit", "-d", "first"}, "'user-submit -d first'", true},
      {"edit", "alice", {"edit", "a.c"}, "'user-edit a.c'", true},
      {"bob's edit, never logged in", "bob", {"edit", "a.c"}, "", false},
      {"bob's submit, never logged in", "bob", {"submit", "-d", "second"}, "", false},
  };
  for (const auto& c : cases) {
    const std::string before = ReadFile("qxd.log");
    const QxResult r = ViaBroker(c.command, As(c.user));
    EXPECT_EQ(r.status == 0, c.runs) << c.what << ": " << r.out << r.err;
    const std::string log = ReadFile("qxd.log").substr(before.size());
    const std::vector<std::string> checks = pidsOf(log, c.user, "'user-login -s'");
    const std::vector<std::string> own = pidsOf(log, c.user, "'");
    ASSERT_EQ(checks.size(), 1u) << c.what << "\n" << log;
    // Every command of the user's ran in the server process of her check.
    EXPECT_EQ(std::set<std::string>(own.begin(), own.end()), std::set<std::string>{checks.front()})
        << c.what << "\n" << log;
    EXPECT_EQ(CountOf(log, "'user-login -p " + std::string(c.user) + "'"), 0u) << c.what << "\n" << log;
    if (c.runs) {
      EXPECT_EQ(pidsOf(log, c.user, c.serverSees), checks) << c.what << "\n" << log;
    } else {
      // Refused before anything of the command was read.
      for (const char* read : {"'user-client -o", "'user-counter", "'user-stream"})
        EXPECT_EQ(log.find(read), std::string::npos) << c.what << "\n" << log;
    }
  }
  const QxResult opened = Qx({"opened"}, As("alice"));
  EXPECT_NE(opened.out.find("//depot/a.c#1 - edit"), std::string::npos) << opened.out << opened.err;
}

}  // namespace

namespace {

// The service user takes one ticket for the user a command, which each of
// the command's user connections presents; the next command takes its own.
TEST_F(CredentialsTest, OneTicketForTheUserServesEveryUserConnectionOfACommand) {
  StartBroker();
  const QxResult in = ViaBroker({"login"}, As("alice", std::string(kAlicePassword) + "\n"));
  ASSERT_EQ(in.status, 0) << in.out << in.err;
  for (int run = 1; run <= 2; ++run) {
    const std::string before = ReadFile("qxd.log");
    usersSeen.clear();
    const QxResult r = ViaBroker({"t-eachuserconn"}, As("alice"));
    EXPECT_EQ(r.status, 0) << run << ": " << r.err;
    EXPECT_EQ(usersSeen, (std::vector<std::string>{"alice", "alice", "alice"})) << run;
    const std::string log = ReadFile("qxd.log").substr(before.size());
    EXPECT_EQ(CountOf(log, "'user-login -p alice'"), 1u) << run << "\n" << log;
  }
}

}  // namespace

namespace {

// A submit whose files the client sends during the forward.
class ForwardThenUserTest : public CredentialsTest {
 protected:
  void SetUp() override {
    CredentialsTest::SetUp();
    static const RpcDispatch kSubmit[] = {{"user-submit", RouteForwardsThenAsUser}, {nullptr, nullptr}};
    service.Dispatcher(kSubmit);
  }
};

// The forward reads the client's answers where the client's message was:
// a connection opened after it still is the client's user's.
TEST_F(ForwardThenUserTest, AUserConnectionOpenedAfterAForwardIsTheClientsUsers) {
  StartBroker();
  const QxResult in = ViaBroker({"login"}, As("alice", std::string(kAlicePassword) + "\n"));
  ASSERT_EQ(in.status, 0) << in.out << in.err;
  QxOptions form = As("alice");
  form.input = "Client: ws\nOwner: alice\nRoot: " + Path("ws") + "\nView:\n\t//depot/... //ws/...\n";
  ASSERT_EQ(ViaBroker({"client", "-i"}, form).status, 0);
  WriteFile("ws/a.c", "one\n");
  ASSERT_EQ(ViaBroker({"add", "a.c"}, As("alice")).status, 0);
  const QxResult r = ViaBroker({"submit", "-d", "first"}, As("alice"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Change 1 submitted."), std::string::npos) << r.out << r.err;
  EXPECT_EQ(usersSeen, std::vector<std::string>{"alice"}) << r.out << r.err;
}

}  // namespace
