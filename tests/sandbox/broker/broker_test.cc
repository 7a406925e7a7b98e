// The broker object in front of a real local qxd: the client's protocol
// level, forwarding with its one release, the protocol the local server is
// told, the audit entries, an unreachable local server and "admin".

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/debuglog.h"
#include "support/threader.h"
#include "support/tunable.h"
#include "tests/client/testutil_peer.h"
#include "tests/sandbox/broker/brokertest.h"
#include "tests/sandbox/broker/rawclient.h"
#include "tests/support/freeport.h"

namespace {

const char* const kOldClient =
    "Unsupported client version. QXSandbox requires client version 2005.1 or newer.";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Sets the broker's debug level while it lives, traces going to a file.
class DebugLevel {
 public:
  DebugLevel(int level, const std::string& file) {
    Log::SetDebugLogFile(file.c_str());
    qxtunable.Set(("ob=" + std::to_string(level)).c_str());
  }
  ~DebugLevel() {
    qxtunable.Set("ob=0");
    Log::SetDebugLogFile("");
  }
};

TEST_F(BrokerTest, ClientsBelowLevel57GetOnlyTheVersionMessage) {
  Workspace("ws", "alice");
  const QxResult direct = Qx({"sync"});
  StartBroker();
  struct Case {
    std::string level;
    bool served;
  } cases[] = {{"57", true}, {"80", true}, {"56", false}, {"0", false}};
  for (const Case& c : cases) {
    QxOptions o;
    o.level = c.level;
    const QxResult r = ViaBroker({"sync"}, o);
    if (c.served) {
      EXPECT_EQ(r.out, direct.out) << c.level;
      EXPECT_EQ(r.err, direct.err) << c.level;
      EXPECT_EQ(r.status, direct.status) << c.level;
    } else {
      EXPECT_EQ(r.out + r.err, std::string(kOldClient) + "\n") << c.level;
      EXPECT_NE(r.status, 0);
    }
  }
  EXPECT_EQ(Releases(4), (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(BrokerTest, AForwardedFstatIsRelayedWholeAndAuditedOnlyWhenDebugging) {
  Workspace("ws", "alice");
  const QxResult direct = Qx({"fstat", "-m1", "//..."});
  StartBroker();
  QxResult r = ViaBroker({"fstat", "-m1", "//..."});
  EXPECT_EQ(r.out, direct.out);
  EXPECT_EQ(r.err, direct.err);
  EXPECT_FALSE(Has(Audit(), "fstat")) << Audit();
  {
    DebugLevel one(1, Path("debug.log"));
    r = ViaBroker({"fstat", "-m1", "//..."});
  }
  EXPECT_EQ(r.out, direct.out);
  EXPECT_TRUE(Has(Audit(), "user qx fstat -m1 //...\n")) << Audit();
  EXPECT_EQ(Releases(2), (std::vector<int>{1, 1}));
}

TEST_F(BrokerTest, TheLocalServerIsToldStreamsAndSeesOneFinalRelease) {
  ScriptedPeer peer;
  peer.On("fstat").Send("client-Message",
                        {{"code0", std::to_string(E_INFO << 28)}, {"fmt0", "from upstream"}});
  peer.Start(3);
  StartBroker(peer.Port());
  struct Case {
    RawClient::Vars protocol;
  } cases[] = {{{{"client", "57"}, {"enableStreams", "no"}}}, {{{"client", "57"}}}};
  for (const Case& c : cases) {
    RawClient client(brokerPort, c.protocol);
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(RawClient::Messages(client.Run("user-fstat", {"//..."})),
              std::vector<std::string>{"from upstream"});
  }
  QxOptions o;
  o.protocol = {"enableStreams"};
  ViaBroker({"fstat", "//..."}, o);
  peer.Join();
  const auto protocols = peer.Received("protocol");
  ASSERT_EQ(protocols.size(), 3u);
  for (const auto& p : protocols) {
    int streams = 0;
    for (const auto& v : p.vars)
      if (v.first == "enableStreams") {
        ++streams;
        EXPECT_EQ(v.second, "yes");
      }
    EXPECT_EQ(streams, 1);
  }
  const auto fstats = peer.Received("user-fstat");
  ASSERT_EQ(fstats.size(), 3u);
  EXPECT_EQ(fstats[0].args, std::vector<std::string>{"//..."});
  EXPECT_EQ(peer.Received("release2").size(), 3u);
}

// The local server waits for the client's form before it says anything
// more, so the answer has to go up while the broker waits on the server.
TEST_F(BrokerTest, AFormTheLocalServerAsksForGoesUpAndTheCommandEnds) {
  Workspace("ws", "alice");
  StartBroker();
  const struct {
    std::string name;
    bool onInput;  // the form on standard input; else given to edit
  } cases[] = {{"wsin", true}, {"wsedit", false}};
  for (const auto& c : cases) {
    const std::string form = "Client: " + c.name + "\nOwner: alice\nRoot: " + Path("ws") +
                             "\nView:\n\t//depot/... //" + c.name + "/...\n";
    QxOptions o;
    (c.onInput ? o.input : o.formIn) = form;
    const QxResult r =
        ViaBroker(c.onInput ? std::vector<std::string>{"client", "-i"} : std::vector<std::string>{"client", c.name}, o);
    EXPECT_EQ(r.status, 0) << c.name << r.out << r.err;
    EXPECT_EQ(r.out, "Client " + c.name + " saved.\n") << c.name << r.err;
    EXPECT_TRUE(Has(Qx({"clients"}).out, "Client " + c.name + " ")) << c.name;
  }
  EXPECT_EQ(Releases(2), (std::vector<int>{1, 1}));
}

TEST_F(BrokerTest, AKeptUpstreamCarriesTwoCommandsOnOneProtocol) {
  ScriptedPeer peer;
  peer.On("fstat").Send("client-Message",
                        {{"code0", std::to_string(E_INFO << 28)}, {"fmt0", "seen"}});
  peer.Start(1);
  StartBroker(peer.Port(), [](Sand::Broker& b) { b.ReuseSandboxConn(true); });
  {
    RawClient client(brokerPort, {{"client", "57"}});
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(RawClient::Messages(client.Run("user-fstat", {"//..."})),
                std::vector<std::string>{"seen"});
  }
  StopBroker();
  peer.Join();
  const auto all = peer.Received();
  int protocols = 0, fstats = 0;
  for (const auto& m : all) {
    EXPECT_EQ(m.connection, 1);
    protocols += m.func == "protocol";
    fstats += m.func == "user-fstat";
  }
  EXPECT_EQ(protocols, 1);
  EXPECT_EQ(fstats, 2);
  // Released once, when the client has gone, not left to the close wait.
  EXPECT_EQ(peer.Received("release2").size(), 1u);
}

TEST_F(BrokerTest, AnUnreachableLocalServerIsReportedOnceAndTheBrokerGoesOn) {
  StartBroker();
  // depots is forwarded as it comes; the others are the broker's own
  // commands, each first asking the local server something of its own.
  const struct {
    const char* func;
    std::vector<std::string> args;
  } commands[] = {
      {"user-depots", {}}, {"user-info", {}}, {"user-help", {"pull"}}, {"user-switch", {}}, {"user-remotes", {}},
  };
  for (const auto& c : commands) {
    RawClient client(brokerPort, {{"client", "57"}, {"user", "alice"}});
    KillServer();
    const auto failed = client.Run(c.func, c.args, {{"user", "alice"}});
    const auto texts = RawClient::Messages(failed);
    ASSERT_EQ(texts.size(), 1u) << c.func;
    EXPECT_TRUE(Has(texts[0], "Broker error: connection failed.")) << c.func << ": " << texts[0];
    EXPECT_TRUE(Has(texts[0], "127.0.0.1")) << c.func << ": " << texts[0];
    // Nothing of the failed command is left over for the next one.
    RestartServer();
    const auto next = client.Run("user-depots", {}, {{"user", "alice"}});
    std::string shown;
    for (const std::string& t : RawClient::Messages(next)) shown += t + "\n";
    EXPECT_FALSE(Has(shown, "connection failed")) << c.func << ": " << shown;
    bool answered = false;
    for (const auto& m : next) answered = answered || m.func != "protocol";
    EXPECT_TRUE(answered) << c.func;
  }
}

// Replies made by the broker itself, to a client connected to it.
class BrokerReplies : public BrokerTest {
 protected:
  // Runs send on a broker serving one client, then releases the client and
  // returns what it saw.
  std::vector<RawClient::Seen> Replies(const std::function<void(Sand::Broker&)>& send) {
    RawClient client(brokerPort, {});
    Sand::Broker b(&service, port, scratch, brokerPort, audit);
    Error e;
    b.Connect(&e);
    EXPECT_FALSE(e.Test());
    send(b);
    b.InvokeCounted();
    b.FlushTransport();
    std::vector<RawClient::Seen> seen;
    for (const auto& m : client.Collect())
      if (m.func != "protocol") seen.push_back(m);
    return seen;
  }
};

TEST_F(BrokerReplies, RecordsErrorsAndTextsReachTheClientAndTheAuditLog) {
  API::PDict central(API::PDict::NewDict);
  central.Set("_ErrCentral", "localhost:1777")
      .Set("code0", std::to_string(E_FAILED << 28))
      .Set("fmt0", "central says no");
  auto seen = Replies([&](Sand::Broker& b) { b.RelayResult(central); });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(RawClient::Messages(seen), (std::vector<std::string>{
                                           "Message from central server localhost:1777",
                                           "central says no"}));

  API::PDict prompt(API::PDict::NewDict);
  prompt.Set("func", "client-Prompt").Set("data", "Password:");
  EXPECT_TRUE(Replies([&](Sand::Broker& b) { b.RelayResult(prompt); }).empty());
  seen = Replies([&](Sand::Broker& b) { EXPECT_TRUE(b.Repeat2C(prompt)); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].func, "client-Prompt");
  EXPECT_EQ(seen[0].Get("data"), "Password:");
  EXPECT_FALSE(seen[0].Get("func").size());

  seen = Replies([](Sand::Broker& b) { b.ReportErrorText("boom"); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Get("code0"), std::to_string(E_FAILED << 28));
  EXPECT_EQ(RawClient::Messages(seen), std::vector<std::string>{"boom"});

  const std::string log = Audit();
  for (const char* entry : {"resp Message from central server localhost:1777\n",
                            "resp central says no\n", "resp client-Prompt\n", "resp boom\n"})
    EXPECT_TRUE(Has(log, entry)) << entry << "\n" << log;
}

// The lines of a sync as the switch relays them: a record a file, each
// with the text the audit summary made for it.
struct Line {
  API::PDict record;
  std::string described;
};

std::vector<Line> SyncLines(int files, int failedAt) {
  std::vector<Line> lines;
  for (int i = 0; i < files; ++i) {
    const std::string path = "//streams/main/dir/file" + std::to_string(i) + ".txt";
    API::PDict d(API::PDict::NewDict);
    if (i == failedAt) {
      d.Set("code0", std::to_string(E_FAILED << 28 | 1 << 24))
          .Set("fmt0", "%path% - cannot write")
          .Set("path", path);
      lines.push_back({d, path + " - cannot write\n"});
    } else {
      d.Set("func", "client-OutputInfo").Set("level", "0").Set("data", path + "#1 - added as /ws/x");
      lines.push_back({d, path + "#1 - added as /ws/x"});
    }
  }
  return lines;
}

// Relays lines while a client reads them on a thread of its own, as a
// user's client does while the broker writes; the client may hang up
// after reading some.
std::vector<RawClient::Seen> RelayToReader(Sand::Broker& b, RawClient& client, const std::vector<Line>& lines) {
  std::vector<RawClient::Seen> seen;
  std::thread reader([&] { seen = client.Collect(); });
  {
    Log::AuditLogHold held(b.AuditLog());
    for (const Line& l : lines) b.RelayResult(l.record, l.described);
  }
  b.InvokeCounted();
  b.FlushTransport();
  reader.join();
  return seen;
}

TEST_F(BrokerReplies, ASyncsLinesReachTheClientWholeAndInOrderWithAFailureInItsPlace) {
  // Far over the relay's batch size (64 KB), so it is sent in several.
  const int kFiles = 3000, kFailed = 1700;
  const std::vector<Line> lines = SyncLines(kFiles, kFailed);
  RawClient client(brokerPort, {});
  Sand::Broker b(&service, port, scratch, brokerPort, audit);
  Error e;
  b.Connect(&e);
  ASSERT_FALSE(e.Test());
  std::vector<RawClient::Seen> seen = RelayToReader(b, client, lines);
  seen.erase(std::remove_if(seen.begin(), seen.end(),
                            [](const RawClient::Seen& m) { return m.func == "protocol"; }),
             seen.end());
  ASSERT_EQ(seen.size(), lines.size());
  for (int i = 0; i < kFiles; ++i) {
    if (i == kFailed) {
      ASSERT_EQ(seen[i].func, "client-Message") << i;
      EXPECT_EQ(RawClient::Messages({seen[i]}),
                std::vector<std::string>{"//streams/main/dir/file1700.txt - cannot write"});
      EXPECT_EQ(seen[i].Get("code0"), lines[i].record.Get("code0"));
      continue;
    }
    ASSERT_EQ(seen[i].func, "client-OutputInfo") << i;
    ASSERT_EQ(seen[i].vars, (RawClient::Vars{{"level", "0"}, {"data", lines[i].record.Get("data")}})) << i;
  }
  // The audit log has each line once, in the same order, its text without
  // the summary's line break.
  std::string expected;
  for (const Line& l : lines) {
    std::string text = l.described;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    expected += "resp " + text + "\n";
  }
  const std::string log = Audit();
  EXPECT_NE(log.find(expected), std::string::npos) << log.substr(0, 2000);

  // A text of several lines stays on one line of the log.
  API::PDict odd(API::PDict::NewDict);
  odd.Set("func", "client-OutputInfo").Set("data", "x");
  RawClient other(brokerPort, {});
  Sand::Broker b2(&service, port, scratch, brokerPort, audit);
  b2.Connect(&e);
  ASSERT_FALSE(e.Test());
  RelayToReader(b2, other, {{odd, "C:\\dir\r\nnext\n\n"}});
  EXPECT_TRUE(Has(Audit(), "resp C:\\\\dir\\r\\nnext\n")) << Audit();
}

TEST_F(BrokerReplies, AClientThatHangsUpMidRelayLeavesTheBrokerAuditingTheRest) {
  const std::vector<Line> lines = SyncLines(4000, -1);
  RawClient client(brokerPort, {});
  Sand::Broker b(&service, port, scratch, brokerPort, audit);
  Error e;
  b.Connect(&e);
  ASSERT_FALSE(e.Test());
  {
    Log::AuditLogHold held(b.AuditLog());
    for (size_t i = 0; i < lines.size(); ++i) {
      // The client goes away once some lines have reached it.
      if (i == 300) {
        b.FlushTransport();
        client.Connection().Disconnect();
      }
      b.RelayResult(lines[i].record, lines[i].described);
    }
  }
  b.InvokeCounted();
  b.FlushTransport();
  EXPECT_TRUE(b.GetSendError()->Test());
  const std::string log = Audit();
  for (const size_t i : {size_t{0}, size_t{299}, size_t{300}, lines.size() - 1})
    EXPECT_NE(log.find("resp " + lines[i].described + "\n"), std::string::npos) << i;

  // A new client of the same service is served as before.
  const std::vector<Line> again = SyncLines(3, -1);
  RawClient next(brokerPort, {});
  Sand::Broker b2(&service, port, scratch, brokerPort, audit);
  b2.Connect(&e);
  ASSERT_FALSE(e.Test());
  std::vector<RawClient::Seen> seen = RelayToReader(b2, next, again);
  std::vector<std::string> data;
  for (const auto& m : seen)
    if (m.func == "client-OutputInfo") data.push_back(m.Get("data"));
  EXPECT_EQ(data, (std::vector<std::string>{again[0].record.Get("data"), again[1].record.Get("data"),
                                            again[2].record.Get("data")}));
}

TEST_F(BrokerTest, AdminIsForwardedAndAStopNeedsTheLocalServersConsent) {
  // alice is the super user; bob may only write; the broker's own user is
  // super, as on every sandbox's local server.
  ASSERT_EQ(Qx({"protect", "-i"}, [] {
              QxOptions o;
              o.input =
                  "Protections:\n\tsuper user alice * //...\n\twrite user bob * //...\n"
                  "\tsuper user qxsandbox * //...\n";
              return o;
            }()).status,
            0);
  StartBroker();
  QxOptions bob;
  bob.user = "bob";
  QxResult r = ViaBroker({"admin", "stop"}, bob);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Has(r.out + r.err, "permission")) << r.out << r.err;
  EXPECT_FALSE(Sand::IsStopRequested());
  r = ViaBroker({"admin", "checkpoint"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Sand::IsStopRequested());
  r = ViaBroker({"info"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(Audit(), "user qx admin stop\n")) << Audit();
  EXPECT_TRUE(Has(Audit(), "user qx admin checkpoint\n")) << Audit();
  EXPECT_EQ(Releases(3), (std::vector<int>{1, 1, 1}));
}

// The broker in a process group of its own, as the accept loop runs it:
// every connection in a child process.
class BrokerGroup : public Process {
 public:
  void Child() override {}
  void Cancel() override { _exit(0); }
};

TEST_F(BrokerTest, AStopTheLocalServerAcceptsEndsTheBrokersProcessGroup) {
  pid_t leader = fork();
  ASSERT_GE(leader, 0);
  if (leader == 0) {
    BrokerGroup group;
    Threader* t = MakeThreader(ThreadingMulti, &group);
    struct Serve : Thread {
      Sand::Broker* b;
      void Run() override {
        b->Run();
        delete b;
      }
    };
    for (;;) {
      auto* b = new Sand::Broker(&service, port, scratch, brokerPort, audit);
      Error e;
      b->Connect(&e);
      if (e.Test()) _exit(2);
      auto* s = new Serve;
      s->b = b;
      t->Launch(s);
    }
  }
  const QxResult r = ViaBroker({"admin", "stop"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(WaitServerExit(), 0);
  int status = -1;
  pid_t ended = 0;
  for (int i = 0; i < 200 && ended == 0; ++i) {
    ended = waitpid(leader, &status, WNOHANG);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(-leader, SIGKILL);
    waitpid(leader, &status, 0);
  }
  EXPECT_EQ(ended, leader) << "the broker's group kept running";
}

}  // namespace
