// The broker's client connections against a real qxd: arguments of every
// kind and the audit lines they leave, the throw policy, spec reading and
// writing, new changes and the waits for a starting server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/conn/connection.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "support/runcommand.h"
#include "support/spec.h"
#include "tests/sandbox/conn/conntest.h"
#include "tests/support/freeport.h"
#include "tests/support/fullqueue.h"

namespace {

using Conn::Connection;
using Conn::PConnection;

TEST_F(ConnTest, TheWordsOfACommandTextComeBeforeItsArguments) {
  PConnection c = Open("sand_u");
  auto counters = [&] {
    c->Run(1, "counters");
    return API::Util::ValuesOf(c->AllTagged(), "counter");
  };
  c->Run("counter", "gone", 5);
  ASSERT_TRUE(API::Util::Contains(counters(), "gone"));
  // "-d" reaches the server as the first argument: the counter is deleted.
  c->Run("counter -d", "gone");
  EXPECT_FALSE(API::Util::Contains(counters(), "gone"));
  const std::vector<std::string> lines = CommandLines(c);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "qx counter -d gone"), lines.end());
}

TEST_F(ConnTest, ArgumentsOfEveryKindReachTheServerAndTheAuditLog) {
  PConnection c = Open("sand_u");
  // The command lines matter here, not what the server makes of them.
  c->NoThrow();
  const std::string long299(299, 'x'), long300(300, 'y');
  c->Run("configure show allservers");
  c->Run(1, "fstat", "-Ol");
  c->Run("help", "a b", StrRef(""), std::string(), 7, std::vector<std::string>{"", "c"});
  c->Run("help", long299);
  c->Run("help", long300);
  // Text from outside cannot start a line of its own.
  c->Run("help", std::string("x\ny\\"));
  EXPECT_EQ(CommandLines(c), (std::vector<std::string>{
                                 "qx configure show allservers",
                                 "qx -ztag fstat -Ol",
                                 "qx help a b 7 c",
                                 "qx help " + long299,
                                 "qx help <big>",
                                 "qx help x\\ny\\\\",
                             }));
  EXPECT_EQ(c->TraceId(), std::string(1, Connection::ProcessTag()) + "." +
                              c->TraceId().substr(2));

  // The server saw the words as separate arguments.
  c->Run("help", "fstat");
  std::string shown;
  for (const API::PDict& d : c->Dicts()) shown += API::Util::DumpDict(d);
  EXPECT_NE(shown.find("fstat -"), std::string::npos) << shown;

  // Without an audit log nothing is written.
  std::ifstream before(Path("audit.log"));
  std::string all((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
  PConnection quiet = Connection::Create(Args("quiet").Audit(Log::PAuditLog()));
  quiet->Run("help");
  std::ifstream after(Path("audit.log"));
  std::string now((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, all);
}

TEST_F(ConnTest, WarningsReturnFailuresThrowWithTheConnectionsTag) {
  PConnection c = Connection::Create(Args("cent").ErrTag("_ErrCentral", port));
  MakeWorkspace(c);

  c->Run("files", "//depot/nothing/...");
  VDict messages = c->Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(API::Util::FirstAtLeastSeverity(E_WARN, messages).get(), messages[0].get());
  EXPECT_FALSE(API::Util::FirstAtLeastSeverity(E_FAILED, messages));

  try {
    c->Run("change", "-o", 999);
    FAIL() << "a failure returned";
  } catch (const API::PDict& d) {
    EXPECT_EQ(API::Util::MessageText(d), "Change 999 unknown.");
    EXPECT_EQ(d.Get("_ErrCentral"), port);
  }

  {
    Conn::SeverityGuard fatalOnly(c, 4, true);
    c->Run("change", "-o", 999);
    EXPECT_EQ(API::Util::FirstAtLeastSeverity(E_FAILED, c->Dicts()).Get("_ErrCentral"), port);
  }
  EXPECT_THROW(c->Run("change", "-o", 999), API::PDict);
  {
    Conn::SeverityGuard off(c, 3, false);
    c->Run("change", "-o", 999);
  }
  EXPECT_TRUE(c->Throwing());
  EXPECT_EQ(c->ThrowLevel(), 3);

  // A connection that cannot be made is a tagged error.
  try {
    Connection::Create(Args("cent").Port("127.0.0.1:" + std::to_string(FreeLocalPort()))
                           .ErrTag("_ErrCentral", "there"));
    FAIL() << "connected to nothing";
  } catch (const PError& e) {
    ASSERT_TRUE(e->GetDict());
    EXPECT_STREQ(e->GetDict()->GetVar("_ErrCentral")->Text(), "there");
  }
}

TEST_F(ConnTest, SpecsAreReadAndWrittenAsDictionaries) {
  PConnection c = Open();
  MakeWorkspace(c);

  API::PDict ws = c->FetchSpec("client", "ws");
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws.Get("Root"), Path("ws"));
  API::PDict options(API::PDict::NewDict);
  options.Set("Options", "allwrite clobber nocompress unlocked nomodtime rmdir");
  c->WriteSpec("client", "ws", options, "");
  EXPECT_EQ(c->FetchSpec("client", "ws").Get("Options"),
            "allwrite clobber nocompress unlocked nomodtime rmdir");
  // Fields the caller left out kept what the server had.
  EXPECT_EQ(c->FetchSpec("client", "ws").Get("Root"), Path("ws"));

  // Before any job was fetched the built-in form is written; the server's
  // definition, once fetched, is used after.
  EXPECT_EQ(c->SpecDef("job"), Conn::SpecDefinition("job"));
  API::PDict job(API::PDict::NewDict);
  job.Set("Job", "new").Set("Status", "open").Set("User", "alice").Set("Description", "first");
  c->WriteSpecInput("job", job, "");
  c->Run(1, "jobs");
  ASSERT_EQ(c->AllTagged().size(), 1u);
  const std::string name = c->Tagged().Get("Job");
  API::PDict fetched = c->FetchSpec("job", name);
  ASSERT_FALSE(fetched.Get("specdef").empty());
  EXPECT_EQ(c->SpecDef("job"), fetched.Get("specdef"));
  EXPECT_EQ(fetched.Get("Description"), "first\n");
}

TEST_F(ConnTest, ProtectionsAreWrittenWhole) {
  PConnection c = Open();
  c->WriteProtect({"super user alice * //...", "write user bob * //depot/..."});
  c->Run(1, "protect", "-o");
  EXPECT_EQ(API::PDict::ListValues(c->Tagged(), "Protections"),
            (std::vector<std::string>{"super user alice * //...", "write user bob * //depot/..."}));
  PConnection bob = Connection::Create(Args("bob").User("bob"));
  EXPECT_THROW(bob->Run(1, "protect", "-o"), API::PDict);

  // An empty table: everyone may do everything again.
  API::PDict written = c->WriteProtect({});
  EXPECT_FALSE(written->GetVar("Protections0"));
  bob->Run(1, "protect", "-o");
  EXPECT_TRUE(bob->Tagged());
}

TEST_F(ConnTest, NewChangesHaveTheirNumbers) {
  PConnection c = Open();
  MakeWorkspace(c);
  int first = c->NewChange("first");
  int second = c->NewChange("second");
  EXPECT_GT(first, 0);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(c->FetchSpec("change", std::to_string(second)).Get("Description"), "second\n");

  const struct {
    const char* arg;
    int number;
  } cases[] = {{"Change 123", 123}, {"123", 123}, {"Change", 0}, {"", 0}};
  for (const auto& k : cases) EXPECT_EQ(Conn::ChangeNumber(k.arg), k.number) << k.arg;
}

TEST_F(ConnTest, AWriteWithoutASpecSaysWhy) {
  MakeWorkspace(Open());
  // The spec it was for, the server it asked (a central server's
  // connection is tagged with its port), and the server's own reason.
  const struct {
    const char* what;
    bool central;
    std::string said;
  } cases[] = {
      {"the sandbox's server", false, "Unable to get spec from QXSandbox server: type=change, name=999"},
      {"a central server", true, "Unable to get spec from central server " + port + ": type=change, name=999"},
  };
  for (const auto& k : cases) {
    Connection::FromArgs args = Args("sand_u");
    if (k.central) args.ErrTag("_ErrCentral", port);
    PConnection c = Connection::Create(args);
    try {
      c->WriteSpec("change", "999", API::PDict(API::PDict::NewDict), "");
      ADD_FAILURE() << k.what << ": wrote a change that is not there";
    } catch (const PError& e) {
      EXPECT_EQ(Text(e), k.said + "\nChange 999 unknown.") << k.what;
    }
  }
  PConnection c = Open();
  // A fetch that fails nothing and gives no spec: the server's own records
  // (here none: "groups" lists no groups).
  try {
    c->WriteSpecNoName("groups", API::PDict(API::PDict::NewDict), "");
    FAIL() << "wrote groups";
  } catch (const VDict& results) {
    EXPECT_TRUE(results.empty());
  }
}

// A clock whose time moves only by the sleeps asked of it.
struct FakeClock {
  int elapsed = 0;
  std::vector<int> sleeps;
  Connection::Clock Clock() {
    Connection::Clock c;
    c.elapsedMs = [this] { return elapsed; };
    c.sleepUs = [this](int us) {
      sleeps.push_back(us);
      elapsed += us / 1000;
    };
    return c;
  }
};

// A started server's stand-in that lives until it is destroyed.
struct LiveChild {
  LiveChild() {
    RunArgv running;
    running.AddArg("/bin/sh");
    running.AddArg("-c");
    running.AddArg("read x");
    Error e;
    command.RunChild(running, RUN_CAPTURE, fds, &e);
    started = !e.Test();
  }
  ~LiveChild() {
    if (!started) return;
    close(fds[1]);
    command.WaitChild();
    close(fds[0]);
  }
  RunCommand command;
  int fds[2] = {-1, -1};
  bool started = false;
};

TEST_F(ConnTest, WaitingForAServerEndsInTimeOrAtItsExit) {
  Connection::WaitForServerStartup(port, audit);

  const std::string nothing = "127.0.0.1:" + std::to_string(FreeLocalPort());
  FakeClock fake;
  try {
    Connection::WaitForServerStartup(nothing, audit, fake.Clock());
    FAIL() << "a port without a server answered";
  } catch (const PError& e) {
    EXPECT_EQ(Text(e), "Timed out waiting for qxd.");
  }
  // Tries 0.1 s apart until a failed try finds the 10 s gone.
  EXPECT_EQ(fake.sleeps.size(), 101u);
  EXPECT_EQ(fake.sleeps.front(), 100000);
  EXPECT_GT(fake.elapsed, 10000);

  // A started server that ends is noticed at once, not after the 10 s.
  RunArgv gone;
  gone.AddArg("/bin/sh");
  gone.AddArg("-c");
  gone.AddArg("exit 3");
  RunCommand ended;
  int fds[2];
  Error e;
  ended.RunChild(gone, RUN_CAPTURE, fds, &e);
  ASSERT_FALSE(e.Test());
  close(fds[1]);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Connection::WaitForServerStartupOrExit(nothing, audit, ended));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(ended.WaitChild(), 3);
  close(fds[0]);

  // One still running that answers.
  LiveChild alive;
  ASSERT_TRUE(alive.started);
  EXPECT_TRUE(Connection::WaitForServerStartupOrExit(port, audit, alive.command));
}

// A program on a port that takes every connection and never answers.
class SilentListener {
 public:
  SilentListener() {
    sockaddr_in a{};
    fd = ListenOnLoopback(16, &port, &a);
    if (fd < 0) return;
    taker = std::thread([this] {
      for (int c; (c = accept(fd, nullptr, nullptr)) >= 0;) {
        std::lock_guard<std::mutex> hold(lock);
        taken.push_back(c);
        if (hungUp) CloseTaken();
      }
    });
  }
  ~SilentListener() {
    shutdown(fd, SHUT_RDWR);
    if (taker.joinable()) taker.join();
    close(fd);
    Hangup();
  }
  // Closes what it took, and from now on each connection as it comes: a
  // waiter still reading sees the end, and so does each later try.
  void Hangup() {
    std::lock_guard<std::mutex> hold(lock);
    hungUp = true;
    CloseTaken();
  }
  size_t Taken() {
    std::lock_guard<std::mutex> hold(lock);
    return taken.size() + closed;
  }
  std::string port;

 private:
  int fd = -1;
  std::thread taker;
  std::mutex lock;
  std::vector<int> taken;
  size_t closed = 0;
  bool hungUp = false;

  void CloseTaken() {
    for (int c : taken) close(c);
    closed += taken.size();
    taken.clear();
  }
};

// The three waits for a server: for "help", for "info" while the started
// server runs, and for the root "info" reports.
enum class WaitKind { Startup, OrExit, Root };

// Runs the wait of the kind; what it said: "answered" or the error.
std::string RunWait(WaitKind kind, const std::string& port, const Log::PAuditLog& audit, RunCommand& alive,
                    const Connection::Clock& clock) {
  try {
    if (kind == WaitKind::OrExit)
      Connection::WaitForServerStartupOrExit(port, audit, alive, clock);
    else if (kind == WaitKind::Startup)
      Connection::WaitForServerStartup(port, audit, clock);
    else
      Connection::WaitForServerRoot(port, audit, false, clock);
  } catch (const PError& thrown) {
    return API::Util::ErrorText(*thrown);
  }
  return "answered";
}

// Each reading of the clock moves it on 4 s.
Connection::Clock FourSecondsAReading(int* elapsed) {
  Connection::Clock clock;
  clock.elapsedMs = [elapsed] { return *elapsed += 4000; };
  clock.sleepUs = [](int) {};
  return clock;
}

// Every wait ends at its limit on a port whose program never answers,
// saying the server was waited for in vain; the limit is reached within a
// few of the reads that waiting for an answer makes.
TEST_F(ConnTest, WaitingForAServerEndsAtItsLimitWhenTheProgramThereNeverAnswers) {
  for (const WaitKind kind : {WaitKind::Startup, WaitKind::OrExit, WaitKind::Root}) {
    const int orExit = static_cast<int>(kind);
    SilentListener silent;
    ASSERT_FALSE(silent.port.empty());
    int elapsed = 0;
    const Connection::Clock clock = FourSecondsAReading(&elapsed);
    LiveChild child;
    ASSERT_TRUE(child.started);
    RunCommand& alive = child.command;
    auto wait = std::async(std::launch::async, [&] { return RunWait(kind, silent.port, audit, alive, clock); });
    // Only a wait that does not end is let go, so that the test ends.
    const bool ended = wait.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) silent.Hangup();
    EXPECT_TRUE(ended) << "still waiting for an answer (kind " << orExit << ")";
    EXPECT_EQ(wait.get(), "Timed out waiting for qxd.") << orExit;
    EXPECT_GE(silent.Taken(), 1u) << orExit;
  }
}

// A connect the system would hold for minutes ends with the wait's limit:
// a connect that asks the clock as it waits ends within a few readings.
TEST_F(ConnTest, WaitingForAServerEndsAtItsLimitWhenNoConnectIsAnswered) {
  for (const WaitKind kind : {WaitKind::Startup, WaitKind::OrExit, WaitKind::Root}) {
    const int k = static_cast<int>(kind);
    FullQueueListener full;
    ASSERT_FALSE(full.port.empty()) << "the listener's queue could not be filled";
    int elapsed = 0;
    const Connection::Clock clock = FourSecondsAReading(&elapsed);
    LiveChild child;
    ASSERT_TRUE(child.started);
    auto wait = std::async(std::launch::async, [&] { return RunWait(kind, full.port, audit, child.command, clock); });
    // The system gives up such a connect after about two minutes.
    const bool ended = wait.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) full.Close();
    EXPECT_TRUE(ended) << "still connecting (kind " << k << ")";
    EXPECT_EQ(wait.get(), "Timed out waiting for qxd.") << k;
  }
}

// A server that answers a try begun just before the limit is the server
// waited for: the time spent before the try does not cut its answer off
// (a loaded machine starts a server slowly, then answers slowly too).
TEST_F(ConnTest, ATryBegunBeforeTheLimitGetsItsAnswerAfterIt) {
  for (const bool orExit : {false, true}) {
    int readings = 0;
    Connection::Clock clock;
    // The try starts at 9 s; every later reading is past the 10 s.
    clock.elapsedMs = [&readings] { return readings++ == 0 ? 9000 : 10500; };
    clock.sleepUs = [](int) {};
    LiveChild child;
    ASSERT_TRUE(child.started);
    RunCommand& alive = child.command;
    std::string said = "answered";
    try {
      if (orExit)
        EXPECT_TRUE(Connection::WaitForServerStartupOrExit(port, audit, alive, clock));
      else
        Connection::WaitForServerStartup(port, audit, clock);
    } catch (const PError& thrown) {
      said = Text(thrown);
    }
    EXPECT_EQ(said, "answered") << orExit;
    EXPECT_GT(readings, 1) << "the try never asked the clock, so the limit was not put to it";
  }
}

}  // namespace

namespace {

// The built-in definitions are data that servers parse: every byte counts.
TEST(SpecDefinitions, TheElevenBuiltInFormsParseWhole) {
  const struct {
    const char* type;
    size_t length;
  } cases[] = {{"branch", 287}, {"change", 535}, {"client", 775}, {"depot", 225},
               {"label", 322},  {"job", 223},    {"protect", 60}, {"stream", 573},
               {"triggers", 56}, {"typemap", 56}, {"user", 337},   {"nosuch", 0}};
  for (const auto& k : cases) {
    const std::string& def = Conn::SpecDefinition(k.type);
    EXPECT_EQ(def.size(), k.length) << k.type;
    if (def.empty()) continue;
    Error e;
    Spec spec(def.c_str(), "", &e);
    EXPECT_FALSE(e.Test()) << k.type;
    StrBuf encoded;
    spec.Encode(&encoded);
    EXPECT_FALSE(encoded.Length() == 0) << k.type;
  }
}

}  // namespace

namespace {

TEST(FromArgs, CharsetsAndTheirDescription) {
  using Args = Conn::Connection::FromArgs;
  const struct {
    Args args;
    std::string described;
    bool unicode;
    int charset;
  } cases[] = {
      {Args("cent").Port("localhost:1666").User("user1").ErrTag("_ErrCentral", "localhost:1666"),
       "cent localhost:1666 u=user1 streams v70 _ErrCentral:localhost:1666", false, -2},
      // A charset not given never replaces one that was.
      {Args("sand").Charset(5).Charset(-1), "sand u= unicode streams C5 v70", true, 5},
      {Args("sand").Charset(-1), "sand u= streams v70", false, -1},
      {Args("sand").Charset(3).Charset(0).CmdCharset(4).CmdCharset(-2).Streams(false),
       "sand u= unicode C0 Q4 v70", true, 0},
      {Args("u").Cwd("/a b").Client("ws").Version(57), "u u= ws \"/a b\" streams v57", false, -2},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.args.Describe(), k.described);
    EXPECT_EQ(k.args.unicode, k.unicode) << k.described;
    EXPECT_EQ(k.args.charset, k.charset) << k.described;
  }
}

}  // namespace
