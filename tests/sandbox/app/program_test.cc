// The broker program's command line, init, accept loop, start, stop, list
// and delete, run as a user runs them, beside a central server.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"
#include "tests/support/freeport.h"

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// A listener on 127.0.0.1 at the port while it lives.
struct Busy {
  int fd = -1;
  explicit Busy(int number) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(number));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~Busy() {
    if (fd >= 0) close(fd);
  }
};

// Busy at the port once it can be: a stopped broker's ends of the
// connections it closed first stay bound there a while (TIME-WAIT, a
// minute) though nothing answers.
std::unique_ptr<Busy> BusyOnceFree(int number) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    auto busy = std::make_unique<Busy>(number);
    if (busy->fd >= 0 || std::chrono::steady_clock::now() > until) return busy;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class ProgramTest : public SandboxTest {
 protected:
  // The broker and local server processes of the bin folders.
  std::vector<pid_t> Processes(const char* suffix) {
    std::vector<pid_t> found;
    for (pid_t pid : SandboxProcesses()) {
      char buf[4096];
      ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
      if (n > 0 && std::string(buf, static_cast<size_t>(n)).size() >= strlen(suffix) &&
          std::string(buf, static_cast<size_t>(n)).compare(static_cast<size_t>(n) - strlen(suffix),
                                                           strlen(suffix), suffix) == 0)
        found.push_back(pid);
    }
    return found;
  }
  // Failing, it names what is left: its command line and its parent.
  ::testing::AssertionResult WaitGone(const char* suffix) {
    for (int i = 0; i < 1500; ++i) {
      if (Processes(suffix).empty()) return ::testing::AssertionSuccess();
      usleep(20000);
    }
    ::testing::AssertionResult left = ::testing::AssertionFailure();
    for (pid_t pid : Processes(suffix)) {
      std::string cmdline = ReadProc(pid, "cmdline"), stat = ReadProc(pid, "stat");
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      left << "left: " << pid << " " << cmdline << "(stat " << stat.substr(0, 60) << ")\n";
    }
    return left;
  }
  static std::string ReadProc(pid_t pid, const char* what) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Normal(const std::string& root) { return fs::weakly_canonical(root).string() + "/"; }
  pid_t StartStoppedAtItsTriggers(std::thread* run, QxResult* out);
};

TEST_F(ProgramTest, CommandLines) {
  const std::string usage = "Invalid usage. Try 'qxsandbox help' for info.";
  const struct {
    std::vector<std::string> argv;
    int status;
    std::vector<std::string> shows;
    std::vector<std::string> hides;
    bool serverToo;
  } cases[] = {
      {{"-h"}, 0, {"qxsandbox -- Private local branching", "qxsandbox help init"}, {}, true},
      {{"-q", "init"}, 1, {usage}, {}, true},
      {{"-p", "1700"}, 1, {usage}, {}, true},
      {{"frob"}, 1, {"Unknown command 'frob'. Try 'qxsandbox help' for info."}, {}, true},
      {{"stop", "-r", "x", "all"}, 1, {"Cannot use both -r and -a/all on command."}, {}, true},
      {{"help", "init", "start"},
       0,
       {"init -- Create and start a new QXSandbox server", "start -- Start one or all"},
       {"Private local branching", "stop -- "},
       true},
      // The central server's port, which init needs without QXPORT.
      {{"help", "init"}, 0, {"-P centralPort", "-P names the central server's port"}, {}, true},
      {{"help", "-L", "f"}, 0, {"No help for f."}, {"Private local branching"}, true},
      {{"help", "frob"}, 0, {"No help for frob."}, {"Private local branching"}, true},
      {{"init", "-h"}, 0, {"Private local branching"}, {}, true},
      // Help shows the defaults, not the command line's values.
      {{"help", "init", "-p", "1700", "-r", "elsewhere"},
       0,
       {"localhost:1666", ".qxsandbox", "No help for 1700.", "No help for elsewhere."},
       {"localhost:1700", "Private local branching"},
       true},
      {{"init", "all"}, 1, {usage}, {}, true},
      {{"start", "-d", "2"}, 1, {"Only -d 0 or -d 1 permitted. -d 2 not permitted."}, {}, true},
      {{"test", "a", "b"}, 0, {"Private local branching"}, {}, true},
      {{}, 0, {"Private local branching"}, {}, true},
      {{"-V"}, 0, {"Rev. QXSANDBOX/"}, {}, true},
      {{"list"}, 255, {"qxsandbox-qxd not found."}, {}, false},
      {{"-h"}, 0, {"Private local branching"}, {}, false},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.argv) line += a + " ";
    const QxResult r = Sandbox(c.argv, "ws", c.serverToo);
    EXPECT_EQ(r.status, c.status) << line << "\n" << r.out << r.err;
    // Refusals of the command line come before the error log is set up.
    const std::string said = r.out + r.err;
    for (const std::string& s : c.shows) EXPECT_TRUE(Has(said, s)) << line << "\n" << said;
    for (const std::string& s : c.hides) EXPECT_FALSE(Has(said, s)) << line << "\n" << said;
  }
}

TEST_F(ProgramTest, QuotesComeOffValuesButNotOffDebugSettings) {
  // The reserved user stops init before anything is made; the trace of
  // the command line is written first.
  const QxResult r = Sandbox({"init", "-p", "\"1700\"", "-v", "ob=3", "-v", "rpc=\"0\"", "-u",
                              "qxsandbox", "-l", listPath});
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_TRUE(Has(r.out, "brokerPort       -p : 1700\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "vDebugMode       -v : ob=3, rpc=\"0\"\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "'qxsandbox' cannot be used for the user on init.")) << r.out;
  EXPECT_FALSE(fs::exists(sbRoot));
}

TEST_F(ProgramTest, InitSetsUpTheLocalServer) {
  // An empty root is used; a configuration file keeps its other lines.
  fs::create_directories(sbRoot);
  WriteFile("ws/.qxconfig-e2e", "A=1\nQXPORT=old:1\nB=2\nQXUSER=old\n");
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  // The next free port after the broker's; another test may hold the one
  // right after it (the rule itself is checked with that port held).
  EXPECT_GT(localPort, brokerPort);
  EXPECT_LE(localPort, brokerPort + 100);

  QxResult r = ViaSandbox({"protect", "-o"});
  EXPECT_TRUE(Has(r.out, "Protections:\n\tsuper user qxsandbox * //...\n\tsuper user alice * //...\n"))
      << r.out;
  r = ViaSandbox({"counters"});
  EXPECT_TRUE(Has(r.out, "qxsandbox_schedule_checkpoint = 24")) << r.out;
  EXPECT_TRUE(Has(r.out, "qxsandbox_max_count_checkpoint = 3")) << r.out;
  r = ViaSandbox({"configure", "show"});
  EXPECT_TRUE(Has(r.out, "filesys.QXROOT.min=5G")) << r.out;
  EXPECT_TRUE(Has(r.out, "security=3")) << r.out;
  r = ViaSandbox({"configure", "show", "QXSANDBOX"});
  EXPECT_TRUE(Has(r.out, "QXSANDBOX: QXPORT = localhost:" + std::to_string(brokerPort))) << r.out;
  // The user's address came from the central server.
  r = ViaSandbox({"user", "-o", "alice"});
  EXPECT_TRUE(Has(r.out, "alice@central.example")) << r.out;
  r = ViaSandbox({"client", "-o", "alice-ws"});
  EXPECT_TRUE(Has(r.out, "Stream:\t//streams/local")) << r.out;
  EXPECT_TRUE(Has(r.out, "Root:\t" + ws)) << r.out;

  EXPECT_EQ(ReadFile("ws/.qxconfig-e2e"), "A=1\nB=2\nQXPORT=localhost:" + std::to_string(brokerPort) +
                                              "\nQXUSER=alice\nQXCLIENT=alice-ws\n");
  const std::string secrets = sbRoot + "/qxsandbox.secrets";
  EXPECT_EQ(Mode(secrets), 0600);
  std::string text = ReadFile("ws/.qxsandbox/qxsandbox.secrets");
  EXPECT_FALSE(text.empty());
  EXPECT_FALSE(Has(text, "alice"));
  const std::string tickets = ReadFile(".tickets");
  // Owner-only, as the client library keeps every tickets file.
  EXPECT_EQ(Mode(Path(".tickets")) & 077, 0);
  EXPECT_TRUE(Has(tickets, "localhost:" + std::to_string(brokerPort) + "=alice:")) << tickets;
  // Alice's ticket is the only trace of her password; the service user's
  // password is in no file but the secrets.
  const std::string password = text.substr(text.find(": ") + 2, 64);
  for (const char* f : {".tickets", "ws/.qxsandbox/qxsandbox.audit.log", "list.xml"})
    EXPECT_FALSE(Has(ReadFile(f), password)) << f;
}

TEST_F(ProgramTest, InitRefusesBeforeMakingAnything) {
  const int p = FreeLocalPort();
  const std::string common = std::to_string(p);
  const struct {
    std::vector<std::string> words;
    std::string says;
  } cases[] = {
      {{"-p", "0"}, "Port must be a positive integer."},
      // Anything but N, localhost:N and 127.0.0.1:N is named.
      {{"-p", "x"}, "Port 'x' is not a port of this machine: give N, localhost:N or 127.0.0.1:N."},
      {{"-p", "127.0.0.1:"}, "Port '127.0.0.1:' is not a port of this machine"},
      {{"-p", "10.1.2.3:" + common}, "Port '10.1.2.3:" + common + "' is not a port of this machine"},
      {{"-p", common + "x"}, "Port '" + common + "x' is not a port of this machine"},
      {{"-p", common, "-u", "qxsandbox"}, "'qxsandbox' cannot be used for the user on init."},
      {{"-p", common, "-u", "alice", "-c", "qxsandbox-client"},
       "'qxsandbox-client' cannot be used for the client on init."},
      {{"-p", common, "-u", "alice", "-w", "//streams"},
       "Stream '//streams' is not the correct format of '//depotname/string'"},
      {{"-p", "70000"}, "Port 70000 is out of range: a port is a number from 1 to 65535."},
      {{"-p", common, "-u", "alice", "-I", "bogus"},
       "Unknown case handling 'bogus' for -I: use 0 (case-sensitive), 1 (case-insensitive) or 2 (hybrid)."},
      // The root goes into the local server's trigger lines.
      {{"-p", common, "-u", "alice", "-r", ws + "/.qxsandbox-%user%"},
       "cannot be used for a sandbox: the local server's trigger lines would read its %user% as their own."},
      {{"-p", common, "-u", "alice", "-r", ws + "/.qx\"sandbox"}, "must not contain quote characters"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"init", "-R", ws, "-P", port, "-l", listPath};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const QxResult r = Sandbox(words);
    EXPECT_EQ(r.status, 255) << c.says << ": " << r.out;
    EXPECT_TRUE(Has(r.out, c.says)) << r.out;
    EXPECT_FALSE(fs::exists(sbRoot)) << c.says;
  }
  // A root that holds a server already is left alone.
  WriteFile("ws/.qxsandbox/db.config", "");
  const QxResult r = Sandbox({"init", "-p", common, "-R", ws, "-u", "alice", "-l", listPath});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(Has(r.out, "QXSandbox already initialized in " + sbRoot + ".")) << r.out;
  EXPECT_EQ(ReadFile("ws/.qxsandbox/db.config"), "");
}

TEST_F(ProgramTest, TheLocalServerTakesTheNextFreePort) {
  // Ports next to each other that are free, the second then taken. Taking
  // it is part of the search: another test may bind it meanwhile.
  int p = 0;
  std::unique_ptr<Busy> busy;
  for (int tries = 0; tries < 20 && !p; ++tries) {
    const int n = FreeLocalPort();
    if (Answers(n + 2)) continue;
    busy = std::make_unique<Busy>(n + 1);
    if (busy->fd >= 0) p = n;
  }
  ASSERT_GT(p, 0);
  brokerPort = p;
  const QxResult r = Sandbox({"init", "-p", std::to_string(p), "-R", ws, "-u", "alice", "-c",
                              "alice-ws", "-P", port, "-l", listPath});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(WaitAccepts(p));
  const QxResult listed = Sandbox({"list", "-l", listPath});
  localPort = p + 2;
  EXPECT_EQ(listed.out, Normal(sbRoot) + " localhost:" + std::to_string(p) + " localhost:" +
                            std::to_string(p + 2) + "\n");
}

// Each form of the broker port names the same port: the one held here.
TEST_F(ProgramTest, EveryFormOfTheBrokerPortIsThatPort) {
  const int p = FreeLocalPort();
  Busy busy(p);
  ASSERT_GE(busy.fd, 0);
  const std::string n = std::to_string(p);
  for (const std::string& form : {n, "localhost:" + n, "127.0.0.1:" + n}) {
    const QxResult r = Sandbox({"init", "-p", form, "-R", ws, "-u", "alice", "-l", listPath});
    EXPECT_EQ(r.status, 255) << form;
    EXPECT_TRUE(Has(r.out, "TCP listen on port localhost:" + n + " failed: port is already in use."))
        << form << ": " << r.out;
    EXPECT_FALSE(fs::exists(sbRoot)) << form;
  }
}

TEST_F(ProgramTest, ABusyBrokerPortEndsInit) {
  const int p = FreeLocalPort();
  Busy busy(p);
  ASSERT_GE(busy.fd, 0);
  const QxResult r = Sandbox({"init", "-p", std::to_string(p), "-R", ws, "-u", "alice", "-l",
                              listPath});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(Has(r.out, "TCP listen on port localhost:" + std::to_string(p) +
                             " failed: port is already in use."))
      << r.out;
  EXPECT_FALSE(fs::exists(sbRoot));
}

// A start whose broker port another program listens on ends with the
// reason and leaves no local server behind; once the port is free again
// the same start serves the sandbox.
TEST_F(ProgramTest, ABusyBrokerPortEndsStartWithNothingLeftRunning) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
  {
    const std::unique_ptr<Busy> busy = BusyOnceFree(brokerPort);
    ASSERT_GE(busy->fd, 0);
    const QxResult r = Sandbox({"start", "-r", sbRoot});
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_TRUE(Has(r.out + r.err, "TCP listen on port localhost:" + std::to_string(brokerPort) +
                                       " failed: port is already in use."))
        << r.out << r.err;
    EXPECT_TRUE(WaitGone("qxsandbox-qxd"));
    EXPECT_TRUE(WaitRefuses(localPort));
    EXPECT_TRUE(WaitGone("/qxsandbox"));
  }
  const QxResult r = Sandbox({"start", "-r", sbRoot});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  const QxResult info = ViaSandbox({"info"});
  EXPECT_EQ(info.status, 0) << info.out << info.err;
}

// From the check of its broker port on, init and start hold the port:
// another program that tries to take it while the local server is set up
// or started (here while init is stopped at its first request, to the
// central server, and start at its first to the local server's triggers)
// cannot, and the sandbox is served there.
TEST_F(ProgramTest, InitAndStartHoldTheirBrokerPortFromTheirCheckToTheirLoop) {
  if (SeamProgram().empty()) GTEST_SKIP() << "no seam program";
  for (const char* mode : {"init", "start"}) {
    SCOPED_TRACE(mode);
    const bool init = std::string(mode) == "init";
    if (!init) {
      ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
      ASSERT_TRUE(WaitRefuses(brokerPort));
      ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
    } else {
      brokerPort = FreeLocalPort();
    }
    std::thread run;
    QxResult said;
    const pid_t stopped =
        init ? RunStoppedAt("1 before 0 0 cent:info 0 0\n",
                            {SeamProgram(), "init", "-p", std::to_string(brokerPort), "-R", ws, "-u", "alice", "-c",
                             "alice-ws", "-P", port, "-l", listPath},
                            &run, &said)
             : StartStoppedAtItsTriggers(&run, &said);
    bool taken = false;
    if (stopped > 0) {
      Busy other(brokerPort);
      taken = other.fd >= 0;
      kill(stopped, SIGCONT);
    }
    run.join();
    ASSERT_GT(stopped, 0) << said.out << said.err;
    EXPECT_FALSE(taken) << "another program took the broker port while the local server was set up or started";
    EXPECT_EQ(said.status, 0) << said.out << said.err;
    ASSERT_TRUE(WaitAccepts(brokerPort));
    const QxResult info = ViaSandbox({"info"});
    EXPECT_TRUE(Has(info.out, "Server root: " + sbRoot)) << info.out << info.err;
  }
}

// "start -p" moves a sandbox that is not running to another broker port,
// as one whose port another program took needs: the list, the local
// server's triggers, the owner's ticket and the workspace's configuration
// file follow, the ticket filed under the old port goes, and the sandbox
// answers at the new port with what it held. Refused, nothing changes.
TEST_F(ProgramTest, StartWithAPortMovesAStoppedSandboxThere) {
  environment.push_back("QXCONFIG=.qxconfig");
  mkdir(Path("ws").c_str(), 0700);
  WriteFile("ws/.qxconfig", "QXEDITOR=vi\n");
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  WriteFile("ws/kept.txt", "kept\n");
  QxResult r = ViaSandbox({"add", "kept.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ((r = ViaSandbox({"submit", "-d", "before the move"})).status, 0) << r.out << r.err;
  const int old = brokerPort;
  const std::string oldPort = "localhost:" + std::to_string(old);
  const std::string local = "localhost:" + std::to_string(localPort);
  struct Refusal {
    const char* what;
    bool running;
    std::vector<std::string> argv;
    std::string said;
  } refusals[] = {
      {"running", true, {"start", "-r", sbRoot, "-p", std::to_string(FreeLocalPort())},
       "QXSandbox running on port: " + oldPort + ". Stop it before moving it to another port."},
      {"the local server's port", false, {"start", "-r", sbRoot, "-p", std::to_string(localPort)},
       "The port " + local + " is the sandbox's local server's: its broker needs another."},
      {"all", false, {"start", "-p", std::to_string(FreeLocalPort()), "-l", listPath, "all"},
       "-p moves one sandbox to another port; it cannot be used with all."},
      {"not a port", false, {"start", "-r", sbRoot, "-p", "70000"}, "70000"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.what);
    if (!c.running && Answers(old)) {
      ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
      ASSERT_TRUE(WaitRefuses(old));
      ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
    }
    r = Sandbox(c.argv);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out + r.err, c.said)) << r.out << r.err;
    EXPECT_EQ(Sandbox({"list", "-l", listPath}).out,
              Normal(sbRoot) + " " + oldPort + " " + local + "\n");
  }
  // A port another program holds is refused too, before anything changes.
  {
    const int held = FreeLocalPort();
    Busy other(held);
    ASSERT_GE(other.fd, 0);
    r = Sandbox({"start", "-r", sbRoot, "-p", std::to_string(held)});
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "TCP listen on port localhost:" + std::to_string(held) +
                               " failed: port is already in use."))
        << r.out << r.err;
    EXPECT_TRUE(WaitGone("qxsandbox-qxd"));
  }
  // Its own port now another program's.
  const std::unique_ptr<Busy> other = BusyOnceFree(old);
  ASSERT_GE(other->fd, 0);
  r = Sandbox({"start", "-r", sbRoot});
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  brokerPort = FreeLocalPort();
  const std::string newPort = "localhost:" + std::to_string(brokerPort);
  r = Sandbox({"start", "-r", sbRoot, "-p", std::to_string(brokerPort), "-l", listPath});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "QXSandbox moved from port " + oldPort + " to port " + newPort + ".")) << r.out;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  EXPECT_EQ(Sandbox({"list", "-l", listPath}).out, Normal(sbRoot) + " " + newPort + " " + local + "\n");
  EXPECT_EQ(ReadFile("ws/.qxconfig"), "QXEDITOR=vi\nQXPORT=" + newPort + "\nQXUSER=alice\nQXCLIENT=alice-ws\n");
  const std::string tickets = ReadFile(".tickets");
  EXPECT_FALSE(Has(tickets, oldPort + "=alice:")) << tickets;
  EXPECT_TRUE(Has(tickets, newPort + "=alice:")) << tickets;
  r = ViaSandbox({"files", "//streams/local/..."});
  EXPECT_TRUE(Has(r.out, "//streams/local/kept.txt#1")) << r.out << r.err;
  // Its triggers call the broker at its new port: a submit goes through.
  WriteFile("ws/after.txt", "after\n");
  ASSERT_EQ((r = ViaSandbox({"add", "after.txt"})).status, 0) << r.out << r.err;
  r = ViaSandbox({"submit", "-d", "after the move"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Started again, it stays there.
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
  ASSERT_EQ((r = Sandbox({"start", "-r", sbRoot})).status, 0) << r.out << r.err;
  EXPECT_TRUE(WaitAccepts(brokerPort));
}

// A move whose local server then cannot start (its program ends at once)
// fails and changes nothing: the list and the sandbox's configuration name
// the former broker port again; a start with a program that runs serves
// the sandbox there.
TEST_F(ProgramTest, AMoveWhoseLocalServerCannotStartChangesNothing) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
  const int moveTo = FreeLocalPort();
  WriteFile("ends/qxsandbox-qxd", "#!/bin/bash\n"
                                  "if [ \"$1\" = -p ]; then exit 1; fi\n"
                                  "exec '" + BinDir() + "/qxsandbox-qxd' \"$@\"\n");
  chmod(Path("ends/qxsandbox-qxd").c_str(), 0755);
  QxResult r = Sandbox({"start", "-r", sbRoot, "-p", std::to_string(moveTo), "-l", listPath, "-D",
                        Path("ends/qxsandbox-qxd")});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out + r.err, "Timed out waiting for qxd.")) << r.out << r.err;
  ASSERT_TRUE(WaitRefuses(localPort));
  ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
  const std::string shown = RunIn({BinDir() + "/qxsandbox-qxd", "-r", sbRoot, "-cshow"}, "").out;
  const std::string former = "localhost:" + std::to_string(brokerPort);
  EXPECT_TRUE(Has(shown, "QXSANDBOX: QXPORT = " + former)) << shown;
  EXPECT_EQ(Sandbox({"list", "-l", listPath}).out,
            Normal(sbRoot) + " " + former + " localhost:" + std::to_string(localPort) + "\n");
  EXPECT_TRUE(WaitRefuses(moveTo));
  r = Sandbox({"start", "-r", sbRoot, "-l", listPath});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  const QxResult info = ViaSandbox({"info"});
  EXPECT_TRUE(Has(info.out, "Server root: " + sbRoot)) << info.out << info.err;
}

// A program of someone else's on the broker port while the sandbox is down
// is no broker to end: stop and start leave it running.
TEST_F(ProgramTest, AServerOnTheBrokerPortThatIsNoBrokerIsLeftRunning) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  const std::string other = StartOtherServer(Path("other"), brokerPort);
  ASSERT_FALSE(other.empty());
  // Its owner's alone: nobody else may stop it.
  auto asOwner = [&](const std::vector<std::string>& command, const std::string& input) {
    const std::string central = port;
    port = other;
    QxOptions o = As("owner");
    o.input = input;
    const QxResult r = Qx(command, o);
    port = central;
    return r;
  };
  const QxResult p = asOwner({"protect", "-i"}, "Protections:\n\tsuper user owner * //...\n");
  ASSERT_EQ(p.status, 0) << p.out << p.err;
  for (const char* command : {"stop", "start"}) {
    SCOPED_TRACE(command);
    const QxResult r = Sandbox({command, "-r", sbRoot});
    EXPECT_TRUE(Answers(brokerPort)) << r.out << r.err;
  }
  EXPECT_TRUE(WaitGone("qxsandbox-qxd"));
  asOwner({"admin", "stop"}, "");
  EXPECT_TRUE(WaitRefuses(brokerPort));
}

// Another server on the local server's port (a fresh one, where any user
// may stop it) is none of the sandbox's, known by the root it reports:
// start refuses naming the port and starts, stops and writes nothing; a
// stop with the broker running ends the broker by its process, never
// asking it, which would pass "admin stop" on to that server. Once the
// port is free again the sandbox starts as always.
TEST_F(ProgramTest, AnotherServerOnTheLocalServersPortIsLeftRunning) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const std::string says = "Another server, not this sandbox's local server, answers on its port ";
  auto otherTriggers = [&](const std::string& address) {
    const std::string central = port;
    port = address;
    const QxResult r = Qx({"triggers", "-o"});
    port = central;
    return r.out;
  };
  const struct {
    const char* what;
    bool brokerUp;
    const char* mode;
  } cases[] = {
      {"sandbox down, start", false, "start"},
      {"broker up, start", true, "start"},
      {"broker up, stop", true, "stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.brokerUp) {
      if (!Answers(brokerPort)) {
        ASSERT_EQ(Sandbox({"start", "-r", sbRoot}).status, 0);
        ASSERT_TRUE(WaitAccepts(brokerPort));
      }
      for (pid_t pid : Processes("qxsandbox-qxd")) kill(-getpgid(pid), SIGKILL);
    } else {
      Sandbox({"stop", "-r", sbRoot});
      ASSERT_TRUE(WaitRefuses(brokerPort));
    }
    ASSERT_TRUE(WaitRefuses(localPort));
    ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
    ASSERT_EQ(Answers(brokerPort), c.brokerUp);
    const std::string other = StartOtherServer(Path(std::string("other-") + c.mode + (c.brokerUp ? "-up" : "")),
                                               localPort);
    ASSERT_FALSE(other.empty());
    const std::string before = otherTriggers(other);

    const QxResult r = Sandbox({c.mode, "-r", sbRoot});
    EXPECT_TRUE(Has(r.out + r.err, says + "localhost:" + std::to_string(localPort))) << r.out << r.err;
    if (std::string(c.mode) == "start") {
      EXPECT_NE(r.status, 0) << r.out << r.err;
    }
    EXPECT_TRUE(Answers(localPort)) << r.out << r.err;
    EXPECT_GT(OtherServerPid(other), 0);
    EXPECT_EQ(kill(OtherServerPid(other), 0), 0) << r.out << r.err;
    EXPECT_EQ(otherTriggers(other), before);
    EXPECT_TRUE(Processes("qxsandbox-qxd").empty());
    if (std::string(c.mode) == "stop") {
      EXPECT_TRUE(WaitRefuses(brokerPort));
    }
    KillOtherServer(other);
    ASSERT_TRUE(WaitRefuses(localPort));
  }
  const QxResult r = Sandbox({"start", "-r", sbRoot});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  const QxResult info = ViaSandbox({"info"});
  EXPECT_TRUE(Has(info.out, "Server root: " + sbRoot)) << info.out << info.err;
}

// The way out of another server on a stopped sandbox's local server port
// (another user's sandbox, say): start -p moves the broker there and the
// local server to a free port after it, leaving that server running; the
// sandbox serves there from then on, its list entry naming both.
TEST_F(ProgramTest, StartWithAPortMovesTheLocalServerOffAPortAnotherServerHolds) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
  std::string other = StartOtherServer(Path("other"), localPort);
  ASSERT_FALSE(other.empty());
  // The same broker port or another: both move the local server.
  for (const bool samePort : {true, false}) {
    SCOPED_TRACE(samePort ? "its own broker port" : "another broker port");
    const int moveTo = samePort ? brokerPort : FreeLocalPort();
    QxResult r = Sandbox({"start", "-r", sbRoot, "-p", std::to_string(moveTo), "-l", listPath});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(WaitAccepts(moveTo));
    const int held = localPort;
    localPort = LocalPortOfRoot(sbRoot);
    brokerPort = moveTo;
    EXPECT_NE(localPort, held);
    EXPECT_TRUE(Has(r.out + r.err, "The sandbox's local server moved from port localhost:" + std::to_string(held) +
                                       " to port localhost:" + std::to_string(localPort)))
        << r.out << r.err;
    EXPECT_EQ(Sandbox({"list", "-l", listPath}).out, Normal(sbRoot) + " localhost:" + std::to_string(moveTo) +
                                                         " localhost:" + std::to_string(localPort) + "\n");
    const QxResult info = ViaSandbox({"info"});
    EXPECT_TRUE(Has(info.out, "Server root: " + sbRoot)) << info.out << info.err;
    EXPECT_EQ(kill(OtherServerPid(other), 0), 0);
    ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
    ASSERT_TRUE(WaitRefuses(brokerPort));
    ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
    // Another server on the new one, for the second round.
    if (samePort) {
      KillOtherServer(other);
      other = StartOtherServer(Path("other2"), localPort);
      ASSERT_FALSE(other.empty());
    }
  }
  KillOtherServer(other);
}

// Whether the process has the file open.
bool HasOpen(pid_t pid, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
    struct stat at;
    if (stat(e.path().c_str(), &at) == 0 && at.st_ino == st.st_ino && at.st_dev == st.st_dev) return true;
  }
  return false;
}

// Two deletes of one sandbox at once: the test holds the deletes' lock
// until both wait for it, so they meet whatever the machine's speed. One
// removes the sandbox; the other, once it may go on, says the sandbox went
// meanwhile. Neither tells of a lost partner or a list it failed to
// update, and both succeed.
TEST_F(ProgramTest, TwoDeletesAtOnceRemoveTheSandboxOnceAndSayWhatIsTrue) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const std::string lock = listPath + ".delete.lock";
  int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::vector<std::string> argv = {Program(), "delete", "-y", "-r", sbRoot, "-l", listPath};
  const pid_t first = StartIn(argv, "ws", "delete-1.out");
  const pid_t second = StartIn(argv, "ws", "delete-2.out");
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(HasOpen(first, lock) && HasOpen(second, lock)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool bothWait = HasOpen(first, lock) && HasOpen(second, lock);
  close(held);
  EXPECT_EQ(WaitExit(first), 0);
  EXPECT_EQ(WaitExit(second), 0);
  ASSERT_TRUE(bothWait);
  const std::string said[] = {ReadFile("delete-1.out"), ReadFile("delete-2.out")};
  int removed = 0, meanwhile = 0;
  for (const std::string& out : said) {
    EXPECT_FALSE(Has(out, "Partner exited unexpectedly")) << out;
    EXPECT_FALSE(Has(out, "failed to update")) << out;
    removed += Has(out, "from the QXSandbox server list.") ? 1 : 0;
    meanwhile += Has(out, "The sandbox in " + sbRoot + " was deleted by another 'qxsandbox delete' meanwhile.") ? 1 : 0;
  }
  EXPECT_EQ(removed, 1) << said[0] << "\n--\n" << said[1];
  EXPECT_EQ(meanwhile, 1) << said[0] << "\n--\n" << said[1];
  EXPECT_FALSE(std::filesystem::exists(sbRoot));
  const QxResult listed = Sandbox({"list", "-l", listPath});
  EXPECT_FALSE(Has(listed.out + listed.err, Normal(sbRoot))) << listed.out << listed.err;
}

// The stop of a sandbox whose local server port another server took
// advises a move; following it word for word works: the sandbox serves on
// the new broker port with its local server moved off the held port.
TEST_F(ProgramTest, TheStopsAdviceForAHeldLocalPortWorks) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  for (pid_t pid : Processes("qxsandbox-qxd")) kill(-getpgid(pid), SIGKILL);
  ASSERT_TRUE(WaitRefuses(localPort));
  ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
  const std::string other = StartOtherServer(Path("other"), localPort);
  ASSERT_FALSE(other.empty());
  const QxResult stopped = Sandbox({"stop", "-r", sbRoot});
  const std::string advice = "move the sandbox with 'qxsandbox start -p <port>', which moves its local server too.";
  ASSERT_TRUE(Has(stopped.out + stopped.err, advice)) << stopped.out << stopped.err;
  ASSERT_TRUE(WaitRefuses(brokerPort));
  const int moveTo = FreeLocalPort();
  const QxResult moved = Sandbox({"start", "-r", sbRoot, "-p", std::to_string(moveTo), "-l", listPath});
  ASSERT_EQ(moved.status, 0) << moved.out << moved.err;
  brokerPort = moveTo;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  localPort = LocalPortOfRoot(sbRoot);
  EXPECT_TRUE(Has(ViaSandbox({"info"}).out, "Server root: " + sbRoot));
  EXPECT_EQ(kill(OtherServerPid(other), 0), 0);
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  KillOtherServer(other);
}

TEST_F(ProgramTest, StopRequestsAndSignalsEndTheBrokerAndItsChildren) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitRefuses(localPort));
  ASSERT_TRUE(WaitGone("qxsandbox-qxd"));

  const struct {
    const char* what;
    bool quiet;
    bool signal;
  } cases[] = {
      {"admin stop", false, false},
      {"terminate signal", false, true},
      {"admin stop, quiet", true, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {Program(), "start", "-r", sbRoot, "-d", "0"};
    if (c.quiet) argv.push_back("-q");
    const pid_t pid = StartIn(argv, "ws", "start.out");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitAccepts(brokerPort)) << c.what << ReadFile("start.out");
    // A connection child exists while a client is served; afterwards the
    // stop must leave none.
    EXPECT_EQ(ViaSandbox({"info"}).status, 0) << c.what;
    if (c.signal) {
      kill(pid, SIGTERM);
      EXPECT_EQ(WaitExit(pid), 0) << c.what;
      // The local server runs on: the broker alone was asked to stop.
      EXPECT_TRUE(Answers(localPort)) << c.what;
      Sandbox({"stop", "-r", sbRoot});
    } else {
      const QxResult r = Sandbox({"stop", "-r", sbRoot});
      EXPECT_EQ(r.status, 0) << c.what << r.out;
      EXPECT_EQ(WaitExit(pid), 0) << c.what;
    }
    const std::string out = ReadFile("start.out");
    EXPECT_EQ(Has(out, "Vostrell sandbox broker stopped."), !c.quiet) << c.what << "\n" << out;
    EXPECT_EQ(Has(out, "Vostrell sandbox broker starting on localhost:"), !c.quiet) << c.what;
    EXPECT_TRUE(WaitRefuses(brokerPort)) << c.what;
    EXPECT_TRUE(WaitRefuses(localPort)) << c.what;
    EXPECT_TRUE(WaitGone("/qxsandbox")) << c.what;
    EXPECT_TRUE(WaitGone("qxsandbox-qxd")) << c.what;
  }
}

TEST_F(ProgramTest, TwelveFailedAcceptsInARowEndTheBroker) {
  if (SeamProgram().empty()) GTEST_SKIP() << "no seam program";
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitGone("qxsandbox-qxd"));

  const std::vector<std::string> saved = environment;
  environment.push_back("QXSANDBOX_FAIL_ACCEPTS=12");
  // Bounded generously: the start runs a sanitized local server first.
  QxResult r = RunIn({SeamProgram(), "start", "-r", sbRoot, "-d", "0"}, "ws", 180);
  environment = saved;
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_FALSE(Has(r.out, "Vostrell sandbox broker stopped.")) << r.out;
  EXPECT_TRUE(WaitGone("qxsandbox-seam"));
  Sandbox({"stop", "-r", sbRoot});
  ASSERT_TRUE(WaitRefuses(localPort));
  ASSERT_TRUE(WaitGone("qxsandbox-qxd"));

  // Eleven, then a good one: the broker serves on.
  environment.push_back("QXSANDBOX_FAIL_ACCEPTS=11");
  r = RunIn({SeamProgram(), "start", "-r", sbRoot}, "ws", 180);
  environment = saved;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  const QxResult info = ViaSandbox({"info"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(Has(info.out, "Server root: " + sbRoot)) << info.out;
}

TEST_F(ProgramTest, StartAndStopOfHalfRunningSandboxes) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const std::string b = "localhost:" + std::to_string(brokerPort);
  const std::string l = "localhost:" + std::to_string(localPort);

  // Running already, the start has nothing to start: it says so, and that
  // is no failure.
  QxResult r = Sandbox({"start", "-r", sbRoot});
  EXPECT_TRUE(Has(r.out, "QXSandbox already running on port: " + b)) << r.out;
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  // Only the local server: the broker is ended by its signal.
  for (pid_t pid : Processes("/qxsandbox")) kill(pid, SIGTERM);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(Answers(localPort));
  r = Sandbox({"start", "-r", sbRoot});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "QXSandbox not running on port: " + b + ".\nInternal qxd server running on port: " +
                             l + ".\nRestarting both."))
      << r.out;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  EXPECT_EQ(ViaSandbox({"info"}).status, 0);

  // Only the broker: the local server is ended by its signal.
  for (pid_t pid : Processes("qxsandbox-qxd")) kill(pid, SIGTERM);
  ASSERT_TRUE(WaitRefuses(localPort));
  r = Sandbox({"stop", "-r", sbRoot});
  EXPECT_TRUE(Has(r.out, "QXSandbox running on port: " + b +
                             ".\nInternal qxd server already stopped on port: " + l + ".\nStopping."))
      << r.out;
  EXPECT_TRUE(WaitRefuses(brokerPort));

  r = Sandbox({"stop", "-r", sbRoot});
  EXPECT_TRUE(Has(r.out, "QXSandbox already stopped.")) << r.out;
  fs::create_directories(Path("nowhere"));
  r = Sandbox({"start", "-r", "nowhere"}, "");
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(Has(r.out, "Cannot find qxsandbox directory nowhere.")) << r.out;
}

// A local server killed outright (its whole group, as a crash takes it)
// leaves a broker that cannot forward a stop to it: start and stop end that
// broker all the same and succeed.
TEST_F(ProgramTest, StartOrStopAfterTheLocalServerDied) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const std::string b = "localhost:" + std::to_string(brokerPort);
  const std::string l = "localhost:" + std::to_string(localPort);
  const struct {
    const char* mode;
    std::string says;
    bool runsAfter;
  } cases[] = {
      {"start", "QXSandbox already running on port: " + b + ".\nInternal qxd server not running on port: " + l +
                    ".\nRestarting both.",
       true},
      {"stop", "QXSandbox running on port: " + b + ".\nInternal qxd server already stopped on port: " + l +
                   ".\nStopping.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::vector<pid_t> servers = Processes("qxsandbox-qxd");
    ASSERT_FALSE(servers.empty());
    for (pid_t pid : servers) kill(-getpgid(pid), SIGKILL);
    ASSERT_TRUE(WaitRefuses(localPort));
    ASSERT_TRUE(Answers(brokerPort));
    const QxResult r = Sandbox({c.mode, "-r", sbRoot});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, c.says)) << r.out;
    EXPECT_FALSE(Has(r.out + r.err, "connection failed")) << r.out << r.err;
    if (c.runsAfter) {
      ASSERT_TRUE(WaitAccepts(localPort));
      ASSERT_TRUE(WaitAccepts(brokerPort));
      const QxResult info = ViaSandbox({"info"});
      EXPECT_EQ(info.status, 0) << info.out << info.err;
      EXPECT_TRUE(Has(info.out, "Server root: " + sbRoot)) << info.out;
    } else {
      EXPECT_TRUE(WaitRefuses(brokerPort));
      EXPECT_TRUE(WaitGone("/qxsandbox"));
    }
  }
}

// Names the sandbox cannot use are refused before anything is made or
// started: no root or workspace folder is left, no local server runs.
TEST_F(ProgramTest, InitRefusesBadNamesBeforeItStartsAnything) {
  const struct {
    const char* option;
    const char* value;
    const char* says;
  } cases[] = {
      {"-c", "name with blanks", "Invalid client 'name with blanks'."},
      {"-c", "12345", "Invalid client '12345'."},
      {"-c", "a...b", "Invalid client 'a...b'."},
      {"-c", "qxsandbox-client", "'qxsandbox-client' cannot be used for the client on init."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string workspace = Path("fresh-ws" + std::to_string(++n));
    std::vector<std::string> words = {"init", "-p", std::to_string(FreeLocalPort()), "-R", workspace, "-u", "alice",
                                      "-P", port, c.option, c.value};
    const QxResult r = Sandbox(words);
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_TRUE(Has(r.out + r.err, c.says)) << r.out << r.err;
    EXPECT_FALSE(fs::exists(workspace));
    EXPECT_TRUE(Processes("qxsandbox-qxd").empty());
  }
}

// A sandbox root the system mounts read-only: start says so, not that it
// cannot find the sandbox.
TEST_F(ProgramTest, StartOnAReadOnlyRootSaysSo) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
  {
    TestMount readOnly(sbRoot, TestMount::ReadOnlyAgain);
    if (!readOnly.Mounted()) GTEST_SKIP() << "no right to mount";
    const QxResult r = Sandbox({"start", "-r", sbRoot});
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "The qxsandbox directory " + sbRoot + " cannot be written: Read-only file system."))
        << r.out << r.err;
    EXPECT_FALSE(Answers(brokerPort));
  }
  const QxResult r = Sandbox({"start", "-r", sbRoot});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(WaitAccepts(brokerPort));
}

TEST_F(ProgramTest, ListAndDelete) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const std::string R = Normal(sbRoot);
  const std::string b = "localhost:" + std::to_string(brokerPort);
  const std::string l = "localhost:" + std::to_string(localPort);

  QxResult r = Sandbox({"list", "-l", listPath});
  EXPECT_EQ(r.out, R + " " + b + " " + l + "\n");
  r = Sandbox({"list", "-e", "-l", listPath});
  EXPECT_TRUE(Has(r.out, "\n... root " + R + "\n... brokerPort " + b + "\n... qxdport " + l)) << r.out;

  const struct {
    std::vector<std::string> words;
    std::string dir;
    int status;
    std::string says;
  } refusals[] = {
      {{"delete", "-r", sbRoot}, "ws", 0, "-y required to delete " + sbRoot + "."},
      {{"delete", "-r", ".", "-y"}, "ws/.qxsandbox", 0, "Must not delete current working directory."},
      {{"delete"}, "ws", 255, "-r rootpath, -a or all required"},
      {{"delete", "-a"}, "ws", 0, "-y required to delete "},
      // A folder that is no sandbox: nothing removed is no success.
      {{"delete", "-y", "-r", ws}, "ws", 1, "QXROOT is not a QXSandbox server: " + ws + "."},
  };
  for (const auto& c : refusals) {
    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"-l", listPath});
    r = Sandbox(words, c.dir);
    EXPECT_EQ(r.status, c.status) << c.says << r.out;
    EXPECT_TRUE(Has(r.out, c.says)) << r.out;
    EXPECT_TRUE(fs::exists(sbRoot + "/db.config")) << c.says;
    EXPECT_TRUE(fs::exists(listPath)) << c.says;
  }

  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitRefuses(localPort));
  r = Sandbox({"delete", "-r", sbRoot, "-y", "-l", listPath});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Starting processes for cleanup...")) << r.out;
  EXPECT_TRUE(Has(r.out, "Removed QXSandbox server directory '" + sbRoot +
                             "' from the QXSandbox server list."))
      << r.out;
  EXPECT_FALSE(fs::exists(sbRoot));
  EXPECT_TRUE(fs::is_directory(ws));
  EXPECT_EQ(Sandbox({"list", "-a", "-l", listPath}).out, "");
  EXPECT_TRUE(WaitRefuses(brokerPort));
  EXPECT_TRUE(WaitRefuses(localPort));
}

}  // namespace

namespace {

// A client connected to the port that says nothing until it goes.
struct SilentClient {
  int fd = -1;
  explicit SilentClient(int number) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(number));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
    }
  }
  void Leave() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  ~SilentClient() { Leave(); }
};

TEST_F(ProgramTest, SingleModeServesOneClientAtATime) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
  const pid_t broker = StartIn({Program(), "start", "-r", sbRoot, "-f"}, "ws", "single.out");
  ASSERT_TRUE(WaitAccepts(brokerPort)) << ReadFile("single.out");

  // A submit's triggers would call back into the busy broker.
  WriteFile("ws/a.txt", "one\n");
  ASSERT_EQ(ViaSandbox({"add", "a.txt"}).status, 0);
  const QxResult r = ViaSandbox({"submit", "-d", "first"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Has(r.err, "'submit' is not available while the sandbox broker serves one connection "
                         "at a time (-f).")) << r.err;
  // copyup and mergedown would wait for the broker to accept their own
  // copy or merge.
  for (const char* command : {"copyup", "mergedown"}) {
    const QxResult refused = ViaSandbox({command});
    EXPECT_NE(refused.status, 0) << command;
    EXPECT_TRUE(Has(refused.err, std::string("'") + command +
                                     "' is not available while the sandbox broker serves one "
                                     "connection at a time (-f).")) << refused.err;
  }

  SilentClient first(brokerPort);
  ASSERT_GE(first.fd, 0);
  QxOptions o;
  o.client = "alice-ws";
  o.streams = true;
  const std::string central = port;
  port = "localhost:" + std::to_string(brokerPort);
  const pid_t second = QxStart({"info"}, o);
  port = central;
  // Once the client finishes, the broker would have served it at once.
  usleep(1500000);
  int status = 0;
  EXPECT_EQ(waitpid(second, &status, WNOHANG), 0) << "served beside the first client";
  first.Leave();
  EXPECT_EQ(WaitExit(second, 60), 0);

  EXPECT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  EXPECT_EQ(WaitExit(broker), 0) << ReadFile("single.out");
  EXPECT_TRUE(Has(ReadFile("single.out"), "Vostrell sandbox broker stopped."));
}

TEST_F(ProgramTest, StartAllStartsEveryListedSandbox) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  std::vector<int> ports = {brokerPort};
  for (const char* w : {"ws2", "ws3"}) {
    const int p = FreeLocalPort();
    const QxResult r = Sandbox({"init", "-p", std::to_string(p), "-R", Path(w), "-u", "alice", "-c",
                                std::string("alice-") + w, "-P", port, "-l", listPath},
                               w);
    ASSERT_EQ(r.status, 0) << r.out;
    moreRoots.push_back(Path(w) + "/.qxsandbox");
    ports.push_back(p);
    ASSERT_TRUE(WaitAccepts(p));
  }
  QxResult r = Sandbox({"stop", "-l", listPath, "all"});
  EXPECT_EQ(r.status, 0) << r.out;
  for (int p : ports) EXPECT_TRUE(WaitRefuses(p)) << p;
  ASSERT_TRUE(WaitGone("qxsandbox-qxd"));

  r = Sandbox({"start", "-l", listPath, "all"});
  EXPECT_EQ(r.status, 0) << r.out;
  size_t at = 0;
  for (int p : ports) {
    const std::string said = "Vostrell sandbox broker starting on localhost:" + std::to_string(p);
    const size_t found = r.out.find(said, at);
    EXPECT_NE(found, std::string::npos) << said << "\n" << r.out;
    if (found != std::string::npos) at = found;
    EXPECT_TRUE(Answers(p)) << p;
  }
}


// Starts the stopped sandbox with the seam program, stopped at its first
// request to its local server's triggers: by then its broker port is
// listened on and its local server runs. The stopped process's pid (0
// when it never stopped); the start runs on in the thread.
pid_t ProgramTest::StartStoppedAtItsTriggers(std::thread* run, QxResult* out) {
  return RunStoppedAt("1 before 0 0 trig:info 0 0\n", {SeamProgram(), "start", "-r", sbRoot, "-l", listPath}, run,
                      out);
}

// One start or stop of a root at a time: a second command of the root,
// here a start that moves it, run while the first start is stopped between
// its listen and its loop, waits for that start's broker to serve, then
// finds it running; one broker serves the root, at its port.
TEST_F(ProgramTest, TwoCommandsOnOneRootAtOnceTakeTurns) {
  if (SeamProgram().empty()) GTEST_SKIP() << "no seam program";
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
  const int moveTo = FreeLocalPort();
  const std::string own = "localhost:" + std::to_string(brokerPort);
  const struct {
    const char* what;
    std::vector<std::string> words;
    int status;
    std::string said;
  } seconds[] = {
      {"start -p", {"start", "-r", sbRoot, "-p", std::to_string(moveTo), "-l", listPath}, 255,
       "QXSandbox running on port: " + own + ". Stop it before moving it to another port."},
      {"start", {"start", "-r", sbRoot, "-l", listPath}, 0, "QXSandbox already running on port: " + own},
  };
  for (const auto& c : seconds) {
    SCOPED_TRACE(c.what);
    if (Answers(brokerPort)) {
      ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
      ASSERT_TRUE(WaitRefuses(brokerPort));
      ASSERT_TRUE(WaitGone("qxsandbox-qxd"));
    }
    std::thread first;
    QxResult firstSaid;
    const pid_t stopped = StartStoppedAtItsTriggers(&first, &firstSaid);
    if (stopped <= 0) {
      first.join();
      FAIL() << firstSaid.out << firstSaid.err;
    }
    // The second runs until it says it waits, or to its end.
    unlink(Path("second.log").c_str());
    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"-L", Path("second.log")});
    std::atomic<bool> ended{false};
    QxResult second;
    std::thread run([&] {
      second = Sandbox(words);
      ended = true;
    });
    for (int i = 0; i < 12000 && !ended && !Has(ReadFile("second.log"), "Waiting for another qxsandbox command on "); ++i)
      usleep(10000);
    kill(stopped, SIGCONT);
    first.join();
    run.join();
    EXPECT_EQ(firstSaid.status, 0) << firstSaid.out << firstSaid.err;
    EXPECT_EQ(second.status, c.status) << second.out << second.err << ReadFile("second.log");
    EXPECT_TRUE(Has(second.out + ReadFile("second.log"), c.said)) << second.out << ReadFile("second.log");
    EXPECT_FALSE(Answers(moveTo));
    // The second left no broker of its own (the first's is the seam's).
    EXPECT_TRUE(Processes("/qxsandbox").empty());
    EXPECT_EQ(Sandbox({"list", "-l", listPath}).out,
              Normal(sbRoot) + " " + own + " localhost:" + std::to_string(localPort) + "\n");
    const QxResult info = ViaSandbox({"info"});
    EXPECT_TRUE(Has(info.out, "Server root: " + sbRoot)) << info.out << info.err;
  }
}

}  // namespace

// A port that the list gives another sandbox, its broker's or its local
// server's, running or stopped, is that sandbox's: init and start -p refuse
// it as they refuse one another program holds, and nothing changes. A
// sandbox whose own broker port another sandbox's broker serves (a list
// made so before) is neither stopped nor started there: stop and start ask
// the broker its root first and leave the other running.
TEST_F(ProgramTest, APortOfAnotherSandboxIsNoOneElsesToTake) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const int other = FreeLocalPort();
  QxResult made = Sandbox({"init", "-p", std::to_string(other), "-R", Path("ws2"), "-u", "alice", "-c", "alice-ws2",
                           "-P", port, "-l", listPath},
                          "ws2");
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::string otherRoot = Path("ws2") + "/.qxsandbox";
  moreRoots.push_back(otherRoot);
  const std::string otherReal = fs::weakly_canonical(otherRoot).string();
  const int otherLocal = LocalPortOfRoot(otherRoot);
  ASSERT_GT(otherLocal, 0);
  ASSERT_TRUE(WaitAccepts(other));
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  const std::string listed = Sandbox({"list", "-l", listPath}).out;
  const std::string own = "localhost:" + std::to_string(brokerPort);
  struct Owner {
    const char* what;
    int port;
    bool otherRunning;
    bool aProgram;
  } owners[] = {
      {"the other sandbox's broker", other, true, false},
      {"the other sandbox's local server", otherLocal, true, false},
      {"a stopped sandbox's broker port", other, false, false},
      {"a stopped sandbox's local server port", otherLocal, false, false},
      {"another program", 0, false, true},
  };
  for (const Owner& o : owners) {
    SCOPED_TRACE(o.what);
    if (o.otherRunning && !Answers(other)) {
      ASSERT_EQ(Sandbox({"start", "-r", otherRoot, "-l", listPath}).status, 0);
      ASSERT_TRUE(WaitAccepts(other));
    } else if (!o.otherRunning && Answers(other)) {
      ASSERT_EQ(Sandbox({"stop", "-r", otherRoot}).status, 0);
      ASSERT_TRUE(WaitRefuses(other));
      ASSERT_TRUE(WaitRefuses(otherLocal));
    }
    const int p = o.aProgram ? FreeLocalPort() : o.port;
    std::unique_ptr<Busy> program;
    if (o.aProgram) {
      program = std::make_unique<Busy>(p);
      ASSERT_GE(program->fd, 0);
    }
    const std::string at = "localhost:" + std::to_string(p);
    const std::string said = o.aProgram ? "TCP listen on port " + at + " failed: port is already in use."
                                        : "The port " + at + " is already in use by another qxsandbox, " +
                                              otherReal + ": choose another.";
    const struct {
      const char* what;
      std::vector<std::string> words;
    } commands[] = {
        {"start -p", {"start", "-r", sbRoot, "-p", std::to_string(p), "-l", listPath}},
        {"init", {"init", "-p", std::to_string(p), "-R", Path("ws3"), "-u", "alice", "-c", "alice-ws3", "-P", port,
                  "-l", listPath}},
    };
    for (const auto& c : commands) {
      SCOPED_TRACE(c.what);
      const QxResult r = Sandbox(c.words);
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(Has(r.out + r.err, said)) << r.out << r.err;
      EXPECT_EQ(Sandbox({"list", "-l", listPath}).out, listed);
      EXPECT_FALSE(fs::exists(Path("ws3/.qxsandbox")));
      EXPECT_FALSE(Answers(brokerPort));
    }
  }
  // The fixture's sandbox configured at the other's broker port, as a move
  // before these refusals could make it, while the other serves there.
  if (!Answers(other)) {
    ASSERT_EQ(Sandbox({"start", "-r", otherRoot, "-l", listPath}).status, 0);
    ASSERT_TRUE(WaitAccepts(other));
  }
  const std::string otherAt = "localhost:" + std::to_string(other);
  ASSERT_EQ(RunIn({BinDir() + "/qxsandbox-qxd", "-r", sbRoot, "-c", "set QXSANDBOX#QXPORT=" + otherAt}, "").status, 0);
  const std::string refused = "The broker on this sandbox's port " + otherAt + " serves another sandbox, " +
                              otherReal + "; it is left as it is.";
  for (const char* mode : {"stop", "start"}) {
    SCOPED_TRACE(mode);
    const QxResult r = Sandbox({mode, "-r", sbRoot, "-l", listPath});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out + r.err, refused)) << r.out << r.err;
    EXPECT_TRUE(Answers(other));
    EXPECT_FALSE(Answers(localPort));
    QxOptions o;
    o.client = "alice-ws2";
    o.dir = "ws2";
    const std::string saved = port;
    port = otherAt;
    const QxResult info = Qx({"info"}, o);
    port = saved;
    EXPECT_TRUE(Has(info.out, "Server root: " + otherRoot)) << info.out << info.err;
  }
  // Back at its own port for the teardown.
  ASSERT_EQ(RunIn({BinDir() + "/qxsandbox-qxd", "-r", sbRoot, "-c", "set QXSANDBOX#QXPORT=" + own}, "").status, 0);
}

namespace {

std::string ListXml(const std::vector<std::string>& roots) {
  std::string xml = "<?xml version=\"1.0\" ?>\n<SandboxConfiguration version=\"1\">\n";
  for (const std::string& root : roots)
    xml += "    <Sandbox broker_port=\"localhost:1\" qxd_port=\"localhost:2\" qxroot=\"" + root + "\" />\n";
  return xml + "</SandboxConfiguration>\n";
}

// An entry an all-walk cannot act on is named with its reason, the rest
// are acted on, and the list keeps every entry it could not act on.
TEST_F(ProgramTest, AllWalksNameTheEntriesTheySkipAndKeepThem) {
  fs::create_directories(Path("plain"));
  const struct {
    std::string xmlRoot;  // as the file holds it
    std::string named;    // as the entry is named
    std::string why;
  } entries[] = {
      {Path("plain") + "/", Path("plain") + "/", "that folder holds no QXSandbox server."},
      {"rel/.qxsandbox/", "rel/.qxsandbox/", "its root is not an absolute path."},
      {sbRoot + "&quot;/", sbRoot + "\"/", "there is no folder there."},
  };
  std::vector<std::string> roots;
  for (const auto& e : entries) roots.push_back(e.xmlRoot);
  const std::string list = ListXml(roots);
  const auto skipsNamed = [&](const std::string& out) {
    for (const auto& e : entries)
      EXPECT_TRUE(Has(out, "The entry " + e.named + " of the sandbox list " + listPath + " is skipped: " + e.why))
          << e.named << "\n" << out;
  };
  const std::vector<std::vector<std::string>> walks = {
      {"start", "all"}, {"stop", "all"}, {"delete", "-y", "all"}, {"delete", "-a"}};
  // Nothing but such entries: each walk names them all, finds nothing
  // to act on and leaves the file byte for byte.
  for (const auto& walk : walks) {
    WriteFile("list.xml", list);
    std::vector<std::string> words = walk;
    words.insert(words.begin() + 1, {"-l", listPath});
    const QxResult r = Sandbox(words);
    EXPECT_EQ(r.status, 0) << walk[0] << "\n" << r.out << r.err;
    skipsNamed(r.out);
    EXPECT_TRUE(Has(r.out, "No QXSandbox servers found.")) << r.out;
    ASSERT_TRUE(fs::exists(listPath)) << walk[0] << " " << walk[1];
    EXPECT_EQ(ReadFile("list.xml"), list) << walk[0] << " " << walk[1];
  }

  // Beside a sandbox: it is acted on, the others named and kept.
  WriteFile("list.xml", list);
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  QxResult r = Sandbox({"stop", "-l", listPath, "all"});
  EXPECT_EQ(r.status, 0) << r.out;
  skipsNamed(r.out);
  EXPECT_TRUE(WaitRefuses(brokerPort));
  r = Sandbox({"start", "-l", listPath, "all"});
  EXPECT_EQ(r.status, 0) << r.out;
  skipsNamed(r.out);
  EXPECT_TRUE(Answers(brokerPort)) << r.out;
  // Each sandbox's own start keeps to the list named.
  const std::string other = home + "/.config/qxsandbox/qxsandbox-list.xml";
  EXPECT_FALSE(fs::exists(other) && Has(ReadFile(other.substr(home.size() + 1)), sbRoot)) << ReadFile("list.xml");
  r = Sandbox({"delete", "-y", "-l", listPath, "all"});
  EXPECT_EQ(r.status, 0) << r.out;
  skipsNamed(r.out);
  EXPECT_FALSE(fs::exists(sbRoot)) << r.out;
  r = Sandbox({"list", "-a", "-l", listPath});
  std::string left;
  for (const auto& e : entries) left += e.named + " localhost:1 localhost:2\n";
  EXPECT_EQ(r.out, left);
}

}  // namespace
