// qxd as a program: its command line, its maintenance modes and serving
// real connections, each run in a fresh root.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "server/db/btformat.h"
#include "server/db/btinflight.h"
#include "server/rh/rhstart.h"
#include "support/error.h"
#include "tests/support/freeport.h"
#include "tests/support/scratch_dir.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
  return s;
}

// A qxd process with its standard output on a pipe; started under the
// open-files limit when one is given.
class Qxd {
 public:
  Qxd(const std::string& root, std::vector<std::string> args, const rlimit* files = nullptr) {
    int out[2], err[2];
    if (pipe(out) || pipe(err)) return;
    std::vector<std::string> all = {QXD_PROGRAM, "-r", root};
    all.insert(all.end(), args.begin(), args.end());
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      unsetenv("QXPORT");
      unsetenv("QXLOG");
      if (files && setrlimit(RLIMIT_NOFILE, files) != 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    outFd = out[0];
    errFd = err[0];
  }
  ~Qxd() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
  }

  // Waits for a line of standard output, bounded.
  bool WaitForLine(const std::string& line) {
    for (;;) {
      size_t at;
      while ((at = buffered.find('\n')) != std::string::npos) {
        std::string got = buffered.substr(0, at);
        buffered.erase(0, at + 1);
        if (got == line) return true;
      }
      pollfd p = {outFd, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) return false;
      char buf[512];
      ssize_t n = read(outFd, buf, sizeof buf);
      if (n <= 0) return false;
      buffered.append(buf, n);
    }
  }

  Outcome Wait() {
    Outcome r;
    r.out = buffered + ReadAll(outFd);
    r.err = ReadAll(errFd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    pid = -1;
    return r;
  }

  pid_t pid = -1;
  int outFd = -1, errFd = -1;
  std::string buffered;
};

Outcome RunQxd(const std::string& root, std::vector<std::string> args) {
  Qxd q(root, std::move(args));
  return q.Wait();
}

int FreePort() { return FreeLocalPort(); }

bool Contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

TEST(QxdCommandLine, HelpVersionAndStrayArguments) {
  ScratchDir root;
  Outcome help = RunQxd(root.path(), {"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage:\n\n    qxd [ options ]\n", 0), 0u) << help.out;
  EXPECT_TRUE(Contains(help.out, "\t-jr file\trestore incrementally from file\n"));

  Outcome version = RunQxd(root.path(), {"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(Contains(version.out, "Rev. QXD/LINUX26X86_64/2012.1/490371 (2012/07/02).\n"))
      << version.out;

  Outcome stray = RunQxd(root.path(), {"-p", "1666", "extra"});
  EXPECT_EQ(stray.status, 255);
  EXPECT_TRUE(Contains(stray.err, "Usage: qxd -h for usage.")) << stray.err;

  Outcome badRoot = RunQxd(root / "missing", {"-V"});
  EXPECT_EQ(badRoot.status, 255);
  EXPECT_TRUE(Contains(badRoot.out, "Rev. QXD/"));
  EXPECT_TRUE(Contains(badRoot.err, "Root directory (set with $QXROOT or -r flag) invalid."));
}

TEST(QxdCommandLine, ConfigurablesAreSetListedAndGuarded) {
  ScratchDir root;
  struct {
    std::string cmd;
    int status;
    std::string err;
  } cases[] = {
      {"set unicode=1", 255, "Configuration variable 'unicode' may not be changed."},
      {"set QXROOT=/tmp", 255, "Configuration variable 'QXROOT' may not be changed."},
      {"unset unicode", 255, "Configuration variable 'unicode' may not be changed."},
      {"set nothing", 255, "Usage: { set [name#]var=value | unset [name#]var }"},
      {"set monitor=1", 0, ""},
      {"set alpha#filesys.depot.min=10M", 0, ""},
  };
  for (auto& c : cases) {
    Outcome r = RunQxd(root.path(), {"-c", c.cmd});
    EXPECT_EQ(r.status, c.status) << c.cmd << ": " << r.err;
    if (!c.err.empty()) {
      EXPECT_TRUE(Contains(r.err, c.err)) << c.cmd << ": " << r.err;
    }
  }
  Outcome show = RunQxd(root.path(), {"-c", "show"});
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_TRUE(Contains(show.out, "any: monitor = 1\n")) << show.out;
  EXPECT_TRUE(Contains(show.out, "alpha: filesys.depot.min = 10M\n")) << show.out;
  EXPECT_FALSE(Contains(show.out, "configurationVersion"));

  // Anything else is a command run under the table locks, with its status.
  Outcome shell = RunQxd(root.path(), {"-c", "false"});
  EXPECT_EQ(shell.status, 1) << shell.err;
}

TEST(QxdCommandLine, RelativeNamesOfTheJournalModesAreUnderTheRootAsTheUsageSays) {
  ScratchDir root, elsewhere;
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
  Outcome dump = RunQxd(root.path(), {"-jd", "rel.ckp"});
  Outcome help = RunQxd(root.path(), {"-h"});
  ASSERT_EQ(chdir(here), 0);
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(access((root / "rel.ckp").c_str(), R_OK), 0);
  EXPECT_NE(access((elsewhere / "rel.ckp").c_str(), F_OK), 0);
  EXPECT_TRUE(Contains(help.out, "\t-jr file\trestore incrementally from file\n"
                                 "\t\t\t(file and prefix names not starting with / are under the root)\n"))
      << help.out;
}

TEST(QxdCommandLine, CheckpointRestoresIntoAnotherRootThatValidates) {
  ScratchDir root, root2;
  ASSERT_EQ(RunQxd(root.path(), {"-c", "set monitor=1"}).status, 0);
  std::string ckp = root / "dump.ckp";
  Outcome dump = RunQxd(root.path(), {"-jd", ckp});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(access((ckp + ".md5").c_str(), R_OK), 0);

  Outcome restore = RunQxd(root2.path(), {"-jr", ckp});
  ASSERT_EQ(restore.status, 0) << restore.err;
  Outcome validate = RunQxd(root2.path(), {"-xv"});
  EXPECT_EQ(validate.status, 0) << validate.err;
  Outcome show = RunQxd(root2.path(), {"-c", "show"});
  EXPECT_TRUE(Contains(show.out, "any: monitor = 1\n")) << show.out;
}

// The case words of the table files of a root, each once.
std::set<uint32_t> CaseWords(const std::string& root, size_t* files) {
  std::set<uint32_t> words;
  *files = 0;
  DIR* d = opendir(root.c_str());
  if (!d) return words;
  while (dirent* ent = readdir(d)) {
    std::string name = ent->d_name;
    if (name.rfind("db.", 0) != 0) continue;
    // A table's record of pages in flight lies beside it; it is no table.
    const std::string suffix = BTInFlight::kSuffix;
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      continue;
    uint32_t word = 0;
    std::ifstream in(root + "/" + name, std::ios::binary);
    in.seekg(BTFmt::MoCaseOrder);
    in.read(reinterpret_cast<char*>(&word), sizeof word);
    words.insert(word);
    ++*files;
  }
  closedir(d);
  return words;
}

// The type and the flags of the header record that begins a journal or
// checkpoint: "@nx@ type time @version@ flags ...".
std::string FirstHeader(const std::string& file) {
  std::ifstream in(file);
  std::string op, type, time, version, flags;
  in >> op >> type >> time >> version >> flags;
  return op + " " + type + " " + flags;
}

std::string Lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(QxdCommandLine, TheCaseModeOfTheCommandLineIsKeptInTablesAndCheckpoints) {
  struct Mode {
    std::string flag;
    uint32_t word;
    std::string headerFlags;
    std::string text;
    std::string listing;  // of a case-folding mode: compared lower-cased
    bool folds;
  } modes[] = {
      {"-C0", 1, "1", "Unix-style (-C0)",
       "ALPHA: monitor = 2\nZeta: monitor = 0\nalpha: monitor = 1\n", false},
      {"-C1", 2, "2", "Windows-style (-C1)", "alpha: monitor = 2\nzeta: monitor = 0\n", true},
      {"-C2", 3, "4", "Hybrid (-C2)",
       "ALPHA: monitor = 2\nalpha: monitor = 1\nZeta: monitor = 0\n", false},
  };
  auto listing = [](const std::string& root) {
    Outcome show = RunQxd(root, {"-c", "show"});
    EXPECT_EQ(show.status, 0) << show.err;
    return show.out;
  };
  for (size_t i = 0; i < 3; ++i) {
    const Mode& m = modes[i];
    const Mode& other = modes[(i + 1) % 3];
    SCOPED_TRACE(m.flag);
    ScratchDir root, copy, wrong;

    // Without -C a later run takes the mode from the tables.
    ASSERT_EQ(RunQxd(root.path(), {m.flag, "-c", "set alpha#monitor=1"}).status, 0);
    ASSERT_EQ(RunQxd(root.path(), {"-c", "set ALPHA#monitor=2"}).status, 0);
    ASSERT_EQ(RunQxd(root.path(), {m.flag, "-c", "set Zeta#monitor=0"}).status, 0);
    size_t files = 0;
    EXPECT_EQ(CaseWords(root.path(), &files), std::set<uint32_t>{m.word});
    EXPECT_GT(files, 40u);
    std::string list = listing(root.path());
    EXPECT_EQ(m.folds ? Lowered(list) : list, m.listing);

    Outcome refused = RunQxd(root.path(), {other.flag, "-c", "show"});
    EXPECT_EQ(refused.status, 255);
    EXPECT_TRUE(Contains(refused.err, "BTree Case Order Mismatch! Check qxd -Cx flag usage."))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "Database open error on db.")) << refused.err;

    Outcome ckp = RunQxd(root.path(), {"-q", "-jc"});
    ASSERT_EQ(ckp.status, 0) << ckp.err;
    std::string checkpoint = root / "checkpoint.1";
    EXPECT_EQ(FirstHeader(checkpoint), "@nx@ 0 " + m.headerFlags);
    EXPECT_EQ(FirstHeader(root / "journal"), "@nx@ 2 " + m.headerFlags);

    Outcome restore = RunQxd(copy.path(), {m.flag, "-q", "-jr", checkpoint});
    ASSERT_EQ(restore.status, 0) << restore.err;
    EXPECT_EQ(listing(copy.path()), list);
    EXPECT_EQ(CaseWords(copy.path(), &files), std::set<uint32_t>{m.word});

    Outcome mismatch = RunQxd(wrong.path(), {other.flag, "-q", "-jr", checkpoint});
    EXPECT_EQ(mismatch.status, 255);
    EXPECT_TRUE(Contains(mismatch.err, "Case-handling mismatch: server uses " + other.text +
                                           " but journal flags are " + m.text + "!"))
        << mismatch.err;
  }
}

TEST(QxdServing, ReplicationNeedsBothModes) {
  ScratchDir root;
  // Tables at this server's level, which a read-only replica never upgrades.
  ASSERT_EQ(RunQxd(root.path(), {"-q", "-xu"}).status, 0);
  std::string port = "127.0.0.1:" + std::to_string(FreePort());
  Outcome r = RunQxd(root.path(), {"-q", "-p", port, "-M", "readonly"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(Contains(r.err, "Missing replication mode: please specify -D/lbr.replication."))
      << r.err;
}

// A client connection that records the functions the server sends.
class Conn {
 public:
  explicit Conn(const std::string& address) {
    service.Dispatcher(kTable);
    Error e;
    service.SetEndpoint(address.c_str(), &e);
    rpc = std::make_unique<Rpc>(&service);
    rpc->Connect(&e);
    ok = !e.Test();
  }
  // Sends a function and collects what comes back up to the release.
  std::vector<std::string> Call(const char* func) {
    seen = &funcs;
    funcs.clear();
    rpc->Invoke(func);
    rpc->Dispatch(Rpc::DfComplete, service.GetDispatcher());
    seen = nullptr;
    return funcs;
  }
  ~Conn() {
    if (rpc && !rpc->Dropped()) rpc->ReleaseFinal();
    if (rpc) rpc->Disconnect();
  }

  bool ok = false;

 private:
  static void Record(Rpc* rpc, Error*) {
    if (seen) seen->push_back(rpc->GetVar("func") ? rpc->GetVar("func")->Text() : "?");
  }
  static const RpcDispatch kTable[];
  static std::vector<std::string>* seen;
  RpcService service;
  std::unique_ptr<Rpc> rpc;
  std::vector<std::string> funcs;
};

const RpcDispatch Conn::kTable[] = {
    {"client-Message", Record},    {"client-OutputError", Record}, {"client-HandleError", Record},
    {"client-OutputInfo", Record}, {nullptr, nullptr},
};
std::vector<std::string>* Conn::seen = nullptr;

// Served, not only listening: a stop sent before its accept loop runs
// would meet no handler of its own yet.
bool Serves(const std::string& port) {
  for (int i = 0; i < 20000; ++i) {
    Conn c(port);
    if (c.ok && c.Call("user-nosuchcommand").size() == 1) return true;
    usleep(1000);
  }
  return false;
}

TEST(QxdServing, ConcurrentConnectionsRestartAndStop) {
  ScratchDir root;
  std::string port = "127.0.0.1:" + std::to_string(FreePort());
  // Fifty from one address wait for their first command together.
  ASSERT_EQ(RunQxd(root.path(), {"-c", "set net.firstcommand.maxperpeer=50"}).status, 0);
  Qxd server(root.path(), {"-p", port});
  ASSERT_TRUE(server.WaitForLine("Vostrell Server starting...")) << server.Wait().err;

  // All fifty are open at once, each served by its own child.
  std::vector<std::unique_ptr<Conn>> conns;
  for (int i = 0; i < 50; ++i) {
    conns.push_back(std::make_unique<Conn>(port));
    ASSERT_TRUE(conns.back()->ok) << i;
  }
  for (auto& c : conns) {
    std::vector<std::string> got = c->Call("user-nosuchcommand");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("client-"), std::string::npos);
  }
  conns.clear();

  kill(server.pid, SIGHUP);
  ASSERT_TRUE(server.WaitForLine("Vostrell Server re-starting..."));
  {
    Conn after(port);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.Call("user-nosuchcommand").size(), 1u);
  }

  pid_t group = server.pid;
  kill(server.pid, SIGTERM);
  Outcome end = server.Wait();
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_TRUE(Contains(end.out, "Vostrell Server stopped...\n")) << end.out;
  // The server led its process group; nothing of it is left.
  EXPECT_EQ(kill(-group, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// A listen refused before its socket stands (SSL without its credentials)
// names the address it was asked for.
TEST(QxdServing, ARefusedListenNamesItsAddress) {
  ScratchDir root;
  unsetenv("QXSSLDIR");
  for (const std::string scheme : {"ssl:", "ssl4:"}) {
    const std::string address = scheme + "127.0.0.1:" + std::to_string(FreePort());
    Outcome r = RunQxd(root.path(), {"-p", address});
    EXPECT_NE(r.status, 0) << address;
    EXPECT_TRUE(Contains(r.err, "Listen " + address + " failed.")) << r.err;
  }
}

// A -v value that does not fit its configurable (or a tunable's value that
// is no number) is refused as `configure set` refuses it, and the server
// does not start on it; a list is judged item by item. Values that fit start.
TEST(QxdServing, AStartValueOutsideItsConfigurableIsRefused) {
  const struct {
    std::string v;
    std::string refused;  // "name' may not be set to 'value", or empty: it starts
  } cases[] = {
      {"security=4", "security' may not be set to '4"},
      {"monitor=-1", "monitor' may not be set to '-1"},
      {"triggers.timeout=soon", "triggers.timeout' may not be set to 'soon"},
      {"net.firstcommand.max=99999999999999999999", "net.firstcommand.max' may not be set to '99999999999999999999"},
      {"filesys.depot.min=100%", "filesys.depot.min' may not be set to '100%"},
      {"server=loud", "server' may not be set to 'loud"},
      {"server=1,security=9", "security' may not be set to '9"},
      {"security", "security' may not be set to '"},
      {"security=3,monitor=2,server=1,filesys.depot.min=5%", ""},
      {"nosuch.var=1", ""},
      {"server=1,nosuch.var=1,rpc=1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    ScratchDir root;
    const std::string port = "127.0.0.1:" + std::to_string(FreePort());
    Qxd server(root.path(), {"-p", port, "-v", c.v});
    const bool started = server.WaitForLine("Vostrell Server starting...");
    if (c.refused.empty()) {
      EXPECT_TRUE(started);
      EXPECT_TRUE(started && Serves(port));
      kill(server.pid, SIGTERM);
      Outcome end = server.Wait();
      EXPECT_EQ(end.status, 0) << end.err;
      // A name nothing knows starts, and is named; a known one is not.
      const bool unknown = c.v.find("nosuch.var") != std::string::npos;
      EXPECT_EQ(Contains(end.err, "-v nosuch.var: no configurable or tunable has that name, so it sets nothing."),
                unknown)
          << end.err;
      continue;
    }
    EXPECT_FALSE(started) << "the server started";
    if (started) kill(server.pid, SIGTERM);
    Outcome end = server.Wait();
    EXPECT_NE(end.status, 0);
    EXPECT_TRUE(Contains(end.err, "Configuration variable '" + c.refused + "'.")) << end.err;
  }
}

// -q keeps every start-up line off standard output, the notice of a new
// root's tables too (still logged); without it both are printed.
TEST(QxdServing, QuietStartsSayNothing) {
  for (bool quiet : {false, true}) {
    ScratchDir root;
    const std::string port = "127.0.0.1:" + std::to_string(FreePort());
    const std::string log = root.path() + "/log";
    std::vector<std::string> args = {"-p", port, "-L", log};
    if (quiet) args.insert(args.begin(), "-q");
    Qxd server(root.path(), args);
    EXPECT_TRUE(Serves(port)) << quiet;
    kill(server.pid, SIGTERM);
    Outcome end = server.Wait();
    EXPECT_EQ(end.status, 0) << end.err;
    const bool created = Contains(end.out, "will be created if missing");
    EXPECT_EQ(created, !quiet) << end.out;
    EXPECT_EQ(Contains(end.out, "Vostrell Server starting..."), !quiet) << end.out;
    std::ifstream in(log);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(Contains(logged, "will be created if missing")) << quiet << logged;
  }
}

// Each "startup.N" up to the first unset one runs in its own process;
// what a background command would tell a client goes to the log.
TEST(QxdServing, StartupCommandsRunInTheBackground) {
  ScratchDir root;
  for (const char* set : {"set startup.1=sync //depot/...", "set startup.2=pull -i 1",
                          "set startup.4=verify //..."})
    ASSERT_EQ(RunQxd(root.path(), {"-c", set}).status, 0) << set;
  std::string port = "127.0.0.1:" + std::to_string(FreePort());
  std::string log = root / "log";
  Qxd server(root.path(), {"-p", port, "-L", log});
  ASSERT_TRUE(server.WaitForLine("Vostrell Server starting...")) << server.Wait().err;

  auto read = [&log]() {
    std::string s;
    if (FILE* f = fopen(log.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
      fclose(f);
    }
    return s;
  };
  const std::string sync = "Startup command 'sync' is unknown or invalid.";
  const std::string pull = "background 'pull -i 1'";
  std::string text;
  for (int i = 0; i < 3000 && !(Contains(text, sync) && Contains(text, pull)); ++i) {
    usleep(10000);
    text = read();
  }
  EXPECT_TRUE(Contains(text, sync)) << text;
  EXPECT_TRUE(Contains(text, "background 'sync //depot/...'")) << text;
  // This server has no pull command yet: it answers as an unknown one.
  EXPECT_TRUE(Contains(text, pull)) << text;
  kill(server.pid, SIGTERM);
  EXPECT_EQ(server.Wait().status, 0);
  EXPECT_FALSE(Contains(read(), "verify")) << read();
}

// One message as the wire carries it: the header, then each variable's
// name, NUL, 4-byte length, value and NUL.
std::string WireFrame(const std::vector<std::pair<std::string, std::string>>& vars) {
  std::string body;
  for (auto& v : vars) {
    body += v.first;
    body.push_back('\0');
    unsigned n = static_cast<unsigned>(v.second.size());
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    body += v.second;
    body.push_back('\0');
  }
  std::string h(5, '\0');
  unsigned n = static_cast<unsigned>(body.size());
  for (int i = 0; i < 4; ++i) h[1 + i] = static_cast<char>((n >> (8 * i)) & 0xff);
  h[0] = static_cast<char>(h[1] ^ h[2] ^ h[3] ^ h[4]);
  return h + body;
}

// A plain socket to the server, for peers an Rpc would never be.
int ConnectRaw(const std::string& address) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::atoi(address.substr(address.rfind(':') + 1).c_str())));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* ent = readdir(d)) {
    pid_t p = static_cast<pid_t>(std::atoi(ent->d_name));
    if (p <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid) out.push_back(p);
  }
  closedir(d);
  return out;
}

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  return -1;
}

TEST(QxdServing, APeerThatOnlyWritesIsHeldToBoundedMemory) {
  ScratchDir root;
  std::string port = "127.0.0.1:" + std::to_string(FreePort());
  Qxd server(root.path(), {"-p", port});
  ASSERT_TRUE(server.WaitForLine("Vostrell Server starting...")) << server.Wait().err;

  int fd = ConnectRaw(port);
  ASSERT_GE(fd, 0);
  fcntl(fd, F_SETFL, O_NONBLOCK);
  // Each small command makes the server answer; none of it is read, so the
  // server's output backs up while the commands keep coming.
  std::string burst;
  std::string one = WireFrame({{"func", "user-x"}});
  while (burst.size() < 65536) burst += one;
  const long long kGiveUp = 128LL << 20;
  long long written = 0;
  while (written < kGiveUp) {
    pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, 2000) <= 0) break;  // the server stopped taking them
    ssize_t n = write(fd, burst.data(), burst.size());
    if (n <= 0) break;
    written += n;
  }
  std::vector<pid_t> children = ChildrenOf(server.pid);
  ASSERT_EQ(children.size(), 1u);
  long rss = RssKb(children[0]);
  close(fd);

  EXPECT_LT(written, 64LL << 20) << "rss " << rss;
  EXPECT_GT(rss, 0);
  EXPECT_LT(rss, 128L << 10) << "kB";
  kill(server.pid, SIGTERM);
  EXPECT_EQ(server.Wait().status, 0);
}

// The server connects to other servers now: a named authentication server
// is asked when a command needs it, and no start warning says otherwise.
TEST(QxdServing, AnAuthenticationServerIsNotCalledUnreachableAtStart) {
  const std::string warning =
      "Authentication server 127.0.0.1:1 is set, but this server cannot connect to other "
      "servers yet: every command that checks its user will fail.";
  for (bool set : {false, true}) {
    ScratchDir root;
    std::vector<std::string> args = {"-p", "127.0.0.1:" + std::to_string(FreePort())};
    if (set) args.insert(args.end(), {"-a", "127.0.0.1:1"});
    Qxd server(root.path(), args);
    ASSERT_TRUE(server.WaitForLine("Vostrell Server starting...")) << server.Wait().err;
    {
      // Served: the accept loop, and its stop handler, are in place.
      Conn c(args[1]);
      ASSERT_TRUE(c.ok);
      EXPECT_EQ(c.Call("user-nosuchcommand").size(), 1u);
    }
    kill(server.pid, SIGTERM);
    Outcome end = server.Wait();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_FALSE(Contains(end.err, warning)) << end.err;
  }
}

// The state letter of a process ('Z' once it has ended and waits to be
// collected), or 0 when there is no such process.
char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Whether the server answers on the connection within the bound.
bool Answered(int fd) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, 60000) != 1) return false;
  char buf[4096];
  return read(fd, buf, sizeof buf) > 0;
}

// Whether the peer's end has reached its end within ms, what came before
// it read and dropped.
bool EndsWithin(int fd, int ms) {
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    char buf[4096];
    if (read(fd, buf, sizeof buf) <= 0) return true;
  }
}

// The listening server holds each live connection until it has collected
// the child serving it and settled what an early end left, so that no
// peer sends its next command before that. A low open-files limit must
// cost it no connection for that: it takes the hard limit, holds
// connections past its first soft limit, and says in its log when it can
// hold one no longer. The last connection is the one past the limit; its
// child is killed while the listener is stopped, so that its end is not
// yet collected.
TEST(QxdServing, AnOpenFilesLimitCostsNoConnectionAndEachIsHeldUntilSettled) {
  const struct {
    const char* name;
    rlim_t soft, hard;
    bool room;  // the hard limit leaves room for every connection's copy
  } kLimits[] = {
      {"soft 64 under hard 512", 64, 512, true},
      {"soft and hard 64", 64, 64, false},
  };
  const int kLive = 80;  // past the table's first 64 slots and the first soft limit
  const std::string ask = WireFrame({{"func", "user-nosuchcommand"}});
  for (const auto& c : kLimits) {
    SCOPED_TRACE(c.name);
    ScratchDir root;
    for (const char* set : {"set net.firstcommand.maxperpeer=200", "set net.firstcommand.max=200"})
      ASSERT_EQ(RunQxd(root.path(), {"-c", set}).status, 0) << set;
    const std::string port = "127.0.0.1:" + std::to_string(FreePort());
    const std::string log = root / "log";
    const rlimit files = {c.soft, c.hard};
    Qxd server(root.path(), {"-p", port, "-L", log}, &files);
    ASSERT_TRUE(server.WaitForLine("Vostrell Server starting...")) << server.Wait().err;

    std::vector<int> conns;
    std::vector<pid_t> before;
    int served = 0;
    for (int i = 0; i <= kLive; ++i) {
      if (i == kLive) before = ChildrenOf(server.pid);
      const int fd = ConnectRaw(port);
      if (fd < 0) break;
      conns.push_back(fd);
      if (write(fd, ask.data(), ask.size()) != static_cast<ssize_t>(ask.size()) || !Answered(fd)) break;
      ++served;
    }
    EXPECT_EQ(served, kLive + 1);
    ASSERT_EQ(conns.size(), static_cast<size_t>(kLive + 1));
    pid_t last = -1;
    for (pid_t p : ChildrenOf(server.pid))
      if (std::find(before.begin(), before.end(), p) == before.end()) last = p;
    ASSERT_GT(last, 0) << "no child serves the last connection";

    ASSERT_EQ(kill(server.pid, SIGSTOP), 0);
    ASSERT_EQ(kill(last, SIGKILL), 0);
    for (int i = 0; i < 30000 && StateOf(last) != 'Z'; ++i) usleep(1000);
    ASSERT_EQ(StateOf(last), 'Z');
    const bool early = EndsWithin(conns.back(), 0);
    ASSERT_EQ(kill(server.pid, SIGCONT), 0);
    if (c.room) {
      EXPECT_FALSE(early) << "its peer saw the end before the server collected the child";
    }
    EXPECT_TRUE(EndsWithin(conns.back(), 60000));
    if (c.room) {
      EXPECT_EQ(StateOf(last), 0) << "the peer was let go before its child was collected";
    }
    for (int fd : conns) close(fd);
    kill(server.pid, SIGTERM);
    const Outcome end = server.Wait();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(end.status, 0) << end.err << text;
    const std::string unheld = "is not held until its end is settled";
    EXPECT_EQ(Contains(text, unheld), !c.room) << text;
  }
}

TEST(QxdServing, AcceptFailuresPauseAfterTwelveInARow) {
  int failures = 0;
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i <= 11; ++i) EXPECT_FALSE(RhAcceptFailed(failures)) << round << ":" << i;
    EXPECT_TRUE(RhAcceptFailed(failures)) << round;
    EXPECT_EQ(failures, 0);
  }
}

}  // namespace
