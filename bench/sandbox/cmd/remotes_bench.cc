// The listing of "remotes" on a local qxd with 10 remote depots of the
// broker, each used by N mirror branches with their mirror streams (N 10
// and 100), started once per size in a temporary folder; beside qxrun
// listing the same depots and branches in the same run.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/server/lbr/benchrun.h"
#include "sandbox/auditlog.h"
#include "sandbox/broker/broker.h"
#include "sandbox/cmd/remote.h"
#include "sandbox/conn/connection.h"
#include "sandbox/records.h"

namespace {

// Multiplied by the benchmark's argument, this gives the rows that BM_Remotes_Ours expects: 100
// for 10 and 1000 for 100.
const int kDepots = 10;

// Owns one running qxd and its temporary folder. The constructor starts the server and fills it
// through Form; the destructor stops it and deletes the folder.
struct Local {
  explicit Local(int perDepot) {
    char tmpl[] = "/tmp/qxremotesbench.XXXXXX";
    scratch = mkdtemp(tmpl);
    const std::string root = scratch + "/root";
    mkdir(root.c_str(), 0700);
    mkdir((scratch + "/ws").c_str(), 0700);
    // The size goes into the port so that the two servers of one run, which live side by side,
    // don't collide: process 1000 gets 27010 for size 10 and 27100 for size 100. The result stays
    // within 20000 to 39999.
    port = "127.0.0.1:" + std::to_string(20000 + (getpid() * 7 + perDepot) % 20000);
    pid = fork();
    if (pid == 0) {
      execl(QXD_PROGRAM, QXD_PROGRAM, "-r", root.c_str(), "-p", port.c_str(), "-L",
            (scratch + "/qxd.log").c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit leaves without running the exit handlers and static
      // destructors copied from the parent.
      _exit(127);
    }
    // Opened before the first Form, since Connect hands this log to each connection it makes.
    audit = std::make_shared<Log::AuditLog>();
    audit->Open(scratch + "/audit.log");
    Conn::Connection::WaitForServerStartup(port, Log::PAuditLog());
    Form("depot", "Depot: streams\nType: stream\nMap: streams/...\n");
    for (int d = 0; d < kDepots; ++d)
      Form("depot", "Depot: r" + std::to_string(d) +
                        "\nOwner: qxsandbox\nType: remote\nAddress: central:1666\nMap: //...\n");
    // For d = 3 and b = 7 the name is m3x7: stream //streams/m3x7, and branch streams_m3x7 mapping
    // //r3/m3x7/... to it. The depots and the stream come before the branch whose View names them.
    for (int d = 0; d < kDepots; ++d) {
      for (int b = 0; b < perDepot; ++b) {
        const std::string n = "m" + std::to_string(d) + "x" + std::to_string(b);
        Form("stream", "Stream: //streams/" + n + "\nOwner: qxsandbox\nName: " + n +
                           "\nParent: none\nType: mainline\nPaths:\n\tshare ...\n");
        Form("branch", "Branch: streams_" + n + "\nOwner: qxsandbox\nDescription:\n\tm\n\t\n"
                       "\t[qxsandbox]\n\tCentralClient:c-" + n + "\nView:\n\t//r" + std::to_string(d) +
                       "/" + n + "/... //streams/" + n + "/...\n");
      }
    }
  }
  // The wait makes sure the server is gone before the folder it writes to is removed.
  ~Local() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    Run({"rm", "-rf", scratch}, nullptr);
  }
  Conn::PConnection Connect() const {
    Conn::PConnection c = Conn::Connection::Create(
        Conn::Connection::FromArgs("bench").Port(port).User("qxsandbox").Client("ws").Audit(audit));
    c->NoThrow();
    return c;
  }
  void Form(const char* type, const std::string& form) const {
    Conn::PConnection c = Connect();
    c->User().SetInputText(form);
    c->Run(type, "-i");
    // The outcome is read from the records the command left. A refused form ends the whole
    // program, as the row count would no longer hold.
    if (!API::Util::AtLeastSeverity(E_FAILED, c->Dicts()).empty()) {
      std::fprintf(stderr, "%s refused:\n%s\n", type, form.substr(0, 400).c_str());
      std::exit(1);
    }
  }
  // Lines of the audit log so far that hold the text.
  size_t Count(const std::string& text) const {
    // Opened afresh on each call, so lines added since the last call are seen. A line counts once,
    // however often it holds the text.
    std::ifstream in(scratch + "/audit.log");
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
  }

  std::string scratch;
  std::string port;
  pid_t pid = -1;
  Log::PAuditLog audit;
};

// Starts a server at the first request for a size and returns the same one afterwards. The static
// map destroys the servers at normal exit.
Local& TheLocal(int perDepot) {
  static std::map<int, std::unique_ptr<Local>> locals;
  std::unique_ptr<Local>& entry = locals[perDepot];
  if (!entry) entry = std::make_unique<Local>(perDepot);
  return *entry;
}

void BM_Remotes_Ours(benchmark::State& state) {
  Local& l = TheLocal(static_cast<int>(state.range(0)));
  RpcService service;
  Sand::Broker broker(&service, l.port, l.scratch, l.port, l.audit);
  size_t rows = 0, commands = 0, configures = 0;
  for (auto _ : state) {
    // The log also holds the setup's forms and earlier iterations, so one listing's commands are
    // the difference of two counts.
    const size_t before = l.Count(" qx ");
    const size_t configBefore = l.Count("configure show allservers");
    // A fresh command each time, as each "remotes" of a client is.
    Cmd::Remotes command(&broker);
    rows = command.Collect().size();
    state.PauseTiming();
    commands = l.Count(" qx ") - before;
    configures = l.Count("configure show allservers") - configBefore;
    state.ResumeTiming();
  }
  // One row is expected for each mirror branch. Rows and both command counts are those of the last
  // iteration, not sums.
  if (rows != static_cast<size_t>(kDepots * state.range(0))) state.SkipWithError("wrong rows");
  state.counters["rows"] = double(rows);
  state.counters["local_commands"] = double(commands);
  state.counters["configure_show"] = double(configures);
}

void BM_Remotes_Qxrun(benchmark::State& state) {
  Local& l = TheLocal(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const std::vector<std::string> common = {QXRUN_PROGRAM, "-p", l.port, "-u", "qxsandbox", "-c", "ws",
                                             "-d", l.scratch + "/ws", "-t"};
    // Each listing is a qxrun process of its own with its own copy of the common arguments. The
    // first failure skips the rest.
    std::vector<std::string> depots = common, branches = common, streams = common;
    depots.push_back("depots");
    branches.push_back("branches");
    streams.push_back("streams");
    if (Run(depots, "/dev/null") < 0 || Run(branches, "/dev/null") < 0 ||
        Run(streams, "/dev/null") < 0)
      state.SkipWithError("qxrun failed");
  }
}

// Wall time is used because much of the work happens in other processes, whose processor time
// isn't counted here.
BENCHMARK(BM_Remotes_Ours)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Remotes_Qxrun)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
