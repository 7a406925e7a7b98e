#include "sandbox/launch/triggers.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "gtest/gtest.h"
#include "sandbox/file.h"
#include "sandbox/launch/launchargs.h"
#include "sandbox/launch/localserver.h"
#include "sandbox/secrets.h"
#include "sandbox/submitfiles.h"
#include "tests/e2e/e2etest.h"
#include "tests/sandbox/launch/launchtest.h"
#include "tests/support/freeport.h"
#include "tests/support/scratch_dir.h"

namespace {

const char kOptions[] =
    " trigger -c %quote%%client%%quote% -u %quote%%user%%quote% -l %quote%%changelist%%quote%"
    " -P %quote%%serverport%%quote% -r %quote%/sb/R%quote% ";

TEST(TriggerTable, FourLinesOfQuotedValuesAndNoSecret) {
  std::vector<std::string> lines = Launch::TriggerTableLines("/opt/bin/qxsandbox", "/sb/R");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string("trigger-00 change-content //... \"/opt/bin/qxsandbox") + kOptions +
                          "tr-change-content\"");
  EXPECT_EQ(lines[1], std::string("trigger-01 change-commit //... \"/opt/bin/qxsandbox") + kOptions +
                          "tr-change-commit\"");
  EXPECT_EQ(lines[2], std::string("trigger-02 shelve-submit //... \"/opt/bin/qxsandbox") + kOptions +
                          "tr-shelve-submit\"");
  EXPECT_EQ(lines[3],
            "trigger-03 form-in client \"/opt/bin/qxsandbox trigger -c %quote%%client%%quote% -u "
            "%quote%%user%%quote% -l %quote%%formfile%%quote% -P %quote%%serverport%%quote% -r "
            "%quote%/sb/R%quote% clientSave\"");
  // A broker under a path with a blank is one word too.
  std::vector<std::string> spaced = Launch::TriggerTableLines("/opt/my bin/qxsandbox", "/sb/R");
  const std::string start =
      "trigger-00 change-content //... \"%quote%/opt/my bin/qxsandbox%quote% trigger -c ";
  EXPECT_EQ(spaced[0].substr(0, start.size()), start);
}

// A trigger-mode command line as the local server would give it.
Launch::LaunchArgs Trigger(const std::string& type, const std::string& user = "alice",
                           const std::string& file = "") {
  Launch::LaunchArgs a;
  a.centralClient = "ws";
  a.centralUser = user;
  a.listPath = file;
  a.centralPort = "127.0.0.1:1";
  a.type = type;
  return a;
}

TEST(TriggerMode, FormsFixesAndRefusals) {
  ScratchDir dir;
  auto form = [&](const std::string& name, const std::string& text) {
    std::string path = dir.path() + "/" + name;
    API::File::WriteText(path.c_str(), text);
    return path;
  };
  const std::string plain = form("plain", "Client:\tws\n\nRoot:\t/ws\n\nView:\n\t//d/... //ws/...\n");
  const std::string emptyAlt = form("empty", "Client:\tws\n\nRoot:\t/ws\n\nAltRoots:\n\n");
  const std::string alt = form("alt", "Client:\tws\n\nRoot:\t/ws\n\nAltRoots:\n\t/other\n");
  const std::string noRoot = form("noroot", "Client:\tws\n\nOwner:\talice\n");
  struct Case {
    Launch::LaunchArgs args;
    int status;
    std::string out;  // "*" + text: the output holds the text
  } cases[] = {
      {Trigger("tr-change-content", "qxsandbox"), 0, ""},
      {Trigger("clientSave", "qxsandbox", alt), 0, ""},
      {Trigger("client"), 255, "Unhandled trigger type: client.\n"},
      {Trigger(""), 255, "Missing trigger type.\n"},
      {Trigger("clientSave", "alice", plain), 0, ""},
      {Trigger("clientIn", "alice", emptyAlt), 0, ""},
      {Trigger("clientSave", "alice", alt), 255, "qxsandbox does not permit AltRoots.\n"},
      {Trigger("clientDelete", "alice", noRoot), 255, "*Root"},
      {Trigger("depotIn", "alice", "/tmp/f"), 0,
       "Type: depotIn\nForm Tmp File: /tmp/f\nUser: alice\nClient: ws\nPort: 127.0.0.1:1\n"},
      {Trigger("streamDelete", "alice", "/tmp/s"), 0,
       "Type: streamDelete\nStream Spec Tmp File: /tmp/s\nUser: alice\nClient: ws\nPort: 127.0.0.1:1\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(Launch::RunTrigger(c.args, nullptr, out), c.status) << c.args.type;
    if (c.out.substr(0, 1) == "*")
      EXPECT_NE(out.str().find(c.out.substr(1)), std::string::npos) << out.str();
    else
      EXPECT_EQ(out.str(), c.out) << c.args.type;
  }
  // Words after the type are the jobs of a fix trigger, and refused for any other.
  Launch::LaunchArgs fix = Trigger("fixAdd");
  fix.remainder = {"job1", "job2"};
  std::ostringstream fixed;
  EXPECT_EQ(Launch::RunTrigger(fix, nullptr, fixed), 0);
  EXPECT_EQ(fixed.str(), "Type: fixAdd\nUser: alice\nClient: ws\nPort: 127.0.0.1:1\nJobs: job1 job2\n");
  for (const char* type : {"tr-change-commit", "clientSave", "depotIn"}) {
    Launch::LaunchArgs extra = Trigger(type, "alice", plain);
    extra.remainder = {"-P", "localhost:9"};
    std::ostringstream refused;
    EXPECT_EQ(Launch::RunTrigger(extra, nullptr, refused), 255) << type;
    EXPECT_EQ(refused.str(),
              std::string("Unexpected words after trigger type ") + type + ": -P localhost:9.\n");
  }
}

class TriggerTest : public QxdTest {
 protected:
  void Set(const std::string& setting) {
    QxResult r = QxdMode({"-c", "set " + setting});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  Conn::PConnection Service() {
    return Conn::Connection::Create(Conn::Connection::FromArgs("trig").Port(port).User("qxsandbox"));
  }
  std::vector<std::string> TableOnServer() {
    return API::PDict::ListValues(Service()->FetchSpecNoName("triggers"), "Triggers");
  }
};

TEST_F(TriggerTest, WritingTheTableTwiceLeavesTheSameFourLines) {
  Conn::PConnection c = Service();
  Launch::WriteTriggerTable(c, root);
  std::vector<std::string> first = TableOnServer();
  Launch::WriteTriggerTable(c, root);
  std::vector<std::string> second = TableOnServer();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, Launch::TriggerTableLines(Launch::QXDControl::OwnExecutable(), root));
}

TEST_F(TriggerTest, TheServerRunsTheBrokerWithOneWordPerValue) {
  // A stand-in broker, under a path with a blank, that records its words.
  std::string bin = Path("my bin");
  API::File::MkDir(bin.c_str());
  std::string record = Path("words");
  std::string broker = WriteScript(bin + "/qxsandbox",
                                   "for w in \"$@\"; do echo \"[$w]\"; done >> '" + record + "'");
  API::PDict spec(API::PDict::NewDict);
  spec.SetVarList("Triggers", Launch::TriggerTableLines(broker, root));
  Service()->WriteSpecNoName("triggers", spec, "");
  API::PDict ws(API::PDict::NewDict);
  ws.Set("Root", Path("ws"));
  Conn::Connection::Create(Conn::Connection::FromArgs("sand_u").Port(port).User("alice"))
      ->WriteSpec("client", "ws", ws, "");
  std::remove(record.c_str());
  WriteFile("ws/f", "text\n");
  QxResult added = Qx({"add", "f"});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  QxResult submitted = Qx({"submit", "-d", "first"});
  ASSERT_EQ(submitted.status, 0) << submitted.out << submitted.err;
  std::string words = "[trigger]\n[-c]\n[ws]\n[-u]\n[alice]\n[-l]\n[1]\n[-P]\n[" + port +
                      "]\n[-r]\n[" + root + "]\n";
  EXPECT_EQ(ReadFile("words"),
            words + "[tr-change-content]\n" + words + "[tr-change-commit]\n");
}

TEST(BrokerRoute, TakenOnlyInTheBrokersFormAndForTheTriggersRoot) {
  const struct {
    const char* value;  // nullptr: not set
    const char* root;
    const char* port;   // "" when not taken
    bool unicode;
  } cases[] = {
      {"none localhost:4321 /sb/R", "/sb/R", "localhost:4321", false},
      {"utf8 localhost:4321 /sb/my root", "/sb/my root", "localhost:4321", true},
      // Inherited from another sandbox's broker.
      {"none localhost:4321 /sb/R", "/sb/Other", "", false},
      {"none localhost:4321 /sb/R", "/sb", "", false},
      {"none localhost:4321 /sb/R", "", "", false},
      {"latin1 localhost:4321 /sb/R", "/sb/R", "", false},
      {"none  /sb/R", "/sb/R", "", false},
      {"none localhost:4321", "localhost:4321", "", false},
      {"", "/sb/R", "", false},
      {nullptr, "/sb/R", "", false},
  };
  for (const auto& c : cases) {
    const Launch::BrokerRoute route = Launch::BrokerRouteFor(c.value, c.root);
    const std::string what = std::string(c.value ? c.value : "(unset)") + " for " + c.root;
    EXPECT_EQ(route.port, c.port) << what;
    EXPECT_EQ(route.unicode, c.unicode) << what;
  }
  EXPECT_EQ(Launch::BrokerRouteFor(Launch::BrokerRouteValue("localhost:9", true, "/a b").c_str(), "/a b").port,
            "localhost:9");
}

// The broker's route, put in the trigger's environment for the test's span.
class RouteInEnvironment {
 public:
  explicit RouteInEnvironment(const std::string& value) {
    setenv(Launch::kBrokerRouteVariable, value.c_str(), 1);
  }
  ~RouteInEnvironment() { unsetenv(Launch::kBrokerRouteVariable); }
  RouteInEnvironment(const RouteInEnvironment&) = delete;
  RouteInEnvironment& operator=(const RouteInEnvironment&) = delete;
};

class ChangeTriggerTest : public TriggerTest {
 protected:
  void SetUp() override {
    TriggerTest::SetUp();
    secrets = Sand::MakeSecrets();
    Sand::WriteSecrets(root, secrets);
  }
  Launch::LaunchArgs Change(const std::string& type, const std::string& change) {
    Launch::LaunchArgs a = Trigger(type, "alice", change);
    a.centralPort = port;
    a.rootPath = root;
    return a;
  }
  Sand::Secrets secrets;
};

TEST_F(ChangeTriggerTest, CallsTheBrokerWithTheSecretAndItsVerdict) {
  struct Case {
    int severity;
    int status;
  } cases[] = {{E_WARN, 0}, {E_FAILED, 255}};
  // The note a submit into a mirror leaves for the commit callback.
  API::File::WriteText(Sand::SubmitNoteMarkPath(root, "alice", "ws").c_str(),
                       "command submit\nuser alice\nclient ws\nnote cleanup\nlocal 12\n");
  for (const Case& c : cases) {
    ScriptedPeer broker;
    broker.On("trigger-change-commit").Send("client-Message", MessageVars(c.severity, "broker says"));
    broker.Start();
    Set("QXSANDBOX#QXPORT=" + broker.Port());
    std::ostringstream out;
    EXPECT_EQ(Launch::RunTrigger(Change("tr-change-commit", "12"), nullptr, out), c.status);
    broker.Join();
    EXPECT_EQ(out.str(), "broker says\n");
    std::vector<ScriptedPeer::Message> calls = broker.Received("user-trigger-change-commit");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-c", "12"}));
    EXPECT_EQ(calls[0].Get("qxsandboxTriggerSecret"), secrets.triggerSecret);
    EXPECT_EQ(calls[0].Get("user"), "alice");
  }
}

// A commit callback has only a running mirror submit's note to renumber:
// without one of the submitting user and client the broker is not called.
TEST_F(ChangeTriggerTest, ACommitWithoutTheSubmittersNoteLeavesTheBrokerOut) {
  const struct {
    const char* type;
    const char* user;  // whose record is there, if any
    const char* client;
    const char* note;  // the record's note field, if it has one
    bool called;
  } cases[] = {
      {"tr-change-commit", nullptr, nullptr, nullptr, false},
      {"tr-change-commit", "alice", "ws2", "cleanup", false},
      {"tr-change-commit", "bob", "ws", "cleanup", false},
      {"tr-change-commit", "alice", "ws", nullptr, false},
      {"tr-change-commit", "alice", "ws", "cleanup", true},
      {"tr-change-content", nullptr, nullptr, nullptr, true},
  };
  for (const auto& c : cases) {
    for (const char* who : {"alice@ws", "alice@ws2", "bob@ws"})
      std::remove((root + "/qxsandbox.submit." + who + ".note").c_str());
    if (c.user)
      API::File::WriteText(Sand::SubmitNoteMarkPath(root, c.user, c.client).c_str(),
                           std::string("command submit\nuser ") + c.user + "\nclient " + c.client + "\nlocal 12\n" +
                               (c.note ? std::string("note ") + c.note + "\n" : std::string()));
    ScriptedPeer broker;
    broker.Start();
    Set("QXSANDBOX#QXPORT=" + broker.Port());
    std::ostringstream out;
    const std::string what = std::string(c.type) + " " + (c.user ? c.user : "-") + "@" + (c.client ? c.client : "-") +
                             " " + (c.note ? c.note : "-");
    EXPECT_EQ(Launch::RunTrigger(Change(c.type, "12"), nullptr, out), 0) << what << ": " << out.str();
    if (c.called) broker.Join();
    const std::string func = std::string("user-trigger-") + (c.type + 3);
    EXPECT_EQ(broker.Received(func).size(), c.called ? 1u : 0u) << what;
  }
}

TEST_F(ChangeTriggerTest, AUnicodeLocalServerMakesTheBrokerCallUnicode) {
  struct Case {
    bool unicode;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    if (c.unicode) {
      KillServer();
      QxResult switched = QxdMode({"-xi"});
      ASSERT_EQ(switched.status, 0) << switched.out << switched.err;
      RestartServer();
    }
    bool told = !c.unicode;
    Launch::OpenTriggerConnection(API::PUC::FromPortUserClient(port, "alice", "ws"), nullptr, &told);
    EXPECT_EQ(told, c.unicode);
    ScriptedPeer broker;
    broker.Start();
    Set("QXSANDBOX#QXPORT=" + broker.Port());
    std::ostringstream out;
    EXPECT_EQ(Launch::RunTrigger(Change("tr-change-content", "5"), nullptr, out), 0) << out.str();
    broker.Join();
    std::vector<ScriptedPeer::Message> calls = broker.Received("user-trigger-change-content");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Has("unicode"), c.unicode);
  }
}

TEST_F(ChangeTriggerTest, WithoutSecretsOrBrokerPortNothingIsCalled) {
  ScriptedPeer broker;
  broker.Start();
  Set("QXSANDBOX#QXPORT=" + broker.Port());
  Launch::LaunchArgs noSecrets = Change("tr-change-content", "3");
  noSecrets.rootPath = Path("elsewhere");
  std::ostringstream out;
  EXPECT_THROW(Launch::RunTrigger(noSecrets, nullptr, out), PError);
  EXPECT_TRUE(broker.Received("user-trigger-change-content").empty());
}

TEST_F(ChangeTriggerTest, ALocalServerWithoutTheBrokersPortSaysSo) {
  std::ostringstream out;
  try {
    Launch::RunTrigger(Change("tr-shelve-submit", "4"), nullptr, out);
    ADD_FAILURE() << "no error";
  } catch (const PError& e) {
    EXPECT_EQ(ErrText(e), "Unable to find configurable QXSANDBOX#QXPORT from internal trigger.");
  }
}

// The broker that started the local server named itself in the server's
// environment: the trigger calls it there, whatever port a super user of the
// local server configured, and a content trigger does not ask the local
// server at all. A commit trigger without the submitter's record, or with
// one naming its own change, asks nobody. A route for another sandbox's
// root is not taken.
TEST_F(ChangeTriggerTest, TheRouteInTheServersEnvironmentWinsOverTheConfigurable) {
  const struct {
    const char* type;
    bool forThisRoot;
    bool unicode;
    bool localReachable;
    const char* mark;  // what the mark of the submitter's note holds, if it is there
    bool called;
  } cases[] = {
      {"tr-change-content", true, false, false, nullptr, true},
      {"tr-change-content", true, true, false, nullptr, true},
      {"tr-shelve-submit", true, false, false, nullptr, true},
      {"tr-change-commit", true, false, true, "", true},
      // No record: no note to renumber.
      {"tr-change-commit", true, false, false, nullptr, false},
      // The note is the sweep of this very change: nothing to renumber.
      {"tr-change-commit", true, false, false, "12\n", false},
      // Of the change before the local server renumbered it, and one cut short.
      {"tr-change-commit", true, false, true, "11\n", true},
      {"tr-change-commit", true, false, true, "12", true},
      {"tr-change-content", false, false, true, nullptr, true},
      {"tr-change-commit", false, false, true, "11\n", true},
  };
  const std::string mark = Sand::SubmitNoteMarkPath(root, "alice", "ws");
  for (const auto& c : cases) {
    std::remove(mark.c_str());
    if (c.mark) API::File::WriteText(mark.c_str(), c.mark);
    ScriptedPeer routed, configured;
    routed.Start();
    configured.Start();
    Set("QXSANDBOX#QXPORT=" + configured.Port());
    RouteInEnvironment env(Launch::BrokerRouteValue(routed.Port(), c.unicode,
                                                    c.forThisRoot ? root : Path("other")));
    Launch::LaunchArgs a = Change(c.type, "12");
    // A port nothing listens on: no local connection can be made there.
    if (!c.localReachable) a.centralPort = "127.0.0.1:" + std::to_string(FreeLocalPort());
    const std::string what = std::string(c.type) + (c.forThisRoot ? " routed" : " other root") +
                             (c.mark ? std::string(" marked ") + c.mark : std::string());
    std::ostringstream out;
    EXPECT_EQ(Launch::RunTrigger(a, nullptr, out), 0) << what << ": " << out.str();
    ScriptedPeer& called = c.forThisRoot ? routed : configured;
    ScriptedPeer& left = c.forThisRoot ? configured : routed;
    const std::string func = std::string("user-trigger-") + (c.type + 3);
    EXPECT_TRUE(left.Received(func).empty()) << what;
    if (!c.called) {
      EXPECT_TRUE(called.Received(func).empty()) << what;
      continue;
    }
    called.Join();
    std::vector<ScriptedPeer::Message> calls = called.Received(func);
    ASSERT_EQ(calls.size(), 1u) << what;
    EXPECT_EQ(calls[0].Get("qxsandboxTriggerSecret"), secrets.triggerSecret) << what;
    EXPECT_EQ(calls[0].Has("unicode"), c.unicode) << what;
  }
}

}  // namespace
