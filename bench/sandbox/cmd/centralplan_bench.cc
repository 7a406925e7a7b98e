// The plan of a mirror of a central child stream whose View has N lines
// (one share line, ten exclusions, then isolate and import lines), on a
// real qxd started once in a temporary folder, beside qxrun fetching the
// stream with its View and the generated branch form in the same run. The
// plan starts from fresh central spec lists each time, as a creation does.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/server/lbr/benchrun.h"
#include "sandbox/auditlog.h"
#include "sandbox/broker/broker.h"
#include "sandbox/cmd/base.h"
#include "sandbox/cmd/centralplan.h"
#include "sandbox/conn/connection.h"
#include "sandbox/records.h"

namespace {

const char* const kUser = "bench";

// Each exclusion is joined with the whole View, so their number is kept
// apart from the size.
const int kExclusions = 10;

// The Paths of a child stream with about lines View lines: a share line,
// kExclusions exclusions, then isolate and import lines in turn.
std::string ChildForm(const std::string& name, int lines) {
  std::string form = "Stream: //Proj/" + name + "\nOwner: bench\nName: " + name +
                     "\nParent: //Proj/main\nType: development\nPaths:\n\tshare ...\n";
  for (int i = 1; i < lines; ++i) {
    const std::string d = "d" + std::to_string(i);
    if (i <= kExclusions) form += "\texclude " + d + "/x/...\n";
    else if (i % 2) form += "\tisolate " + d + "/...\n";
    else form += "\timport lib/" + d + "/... //Proj/lib/" + d + "/...\n";
  }
  return form;
}

struct Central {
  Central() {
    char tmpl[] = "/tmp/qxplanbench.XXXXXX";
    scratch = mkdtemp(tmpl);
    const std::string root = scratch + "/root";
    mkdir(root.c_str(), 0700);
    mkdir((scratch + "/ws").c_str(), 0700);
    port = "127.0.0.1:" + std::to_string(20000 + getpid() % 20000);
    pid = fork();
    if (pid == 0) {
      execl(QXD_PROGRAM, QXD_PROGRAM, "-r", root.c_str(), "-p", port.c_str(), "-L",
            (scratch + "/qxd.log").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    audit = std::make_shared<Log::AuditLog>();
    audit->Open(scratch + "/audit.log");
    Conn::Connection::WaitForServerStartup(port, Log::PAuditLog());
    Form("depot", "Depot: Proj\nType: stream\nMap: Proj/...\n");
    Form("stream", "Stream: //Proj/main\nOwner: bench\nName: main\nParent: none\nType: mainline\n"
                   "Paths:\n\tshare ...\n");
    for (int lines : {1000, 10000}) Form("stream", ChildForm("dev" + std::to_string(lines), lines));
  }
  ~Central() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    Run({"rm", "-rf", scratch}, nullptr);
  }
  Conn::PConnection Connect() const {
    Conn::PConnection c = Conn::Connection::Create(
        Conn::Connection::FromArgs("cent").Port(port).User(kUser).Client("ws").Audit(audit));
    c->NoThrow();
    return c;
  }
  void Form(const char* type, const std::string& form) const {
    Conn::PConnection c = Connect();
    c->User().SetInputText(form);
    c->Run(type, "-i");
    if (!API::Util::AtLeastSeverity(E_FAILED, c->Dicts()).empty()) {
      std::fprintf(stderr, "%s refused:\n%s\n", type, form.substr(0, 400).c_str());
      std::exit(1);
    }
  }
  // Commands the audit log holds so far.
  size_t Commands() const {
    std::ifstream in(scratch + "/audit.log");
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(" qx ") != std::string::npos;
    return n;
  }

  std::string scratch;
  std::string port;
  pid_t pid = -1;
  Log::PAuditLog audit;
};

Central& TheCentral() {
  static Central central;
  return central;
}

void BM_CentralPlan_Ours(benchmark::State& state) {
  Central& c = TheCentral();
  const std::string stream = "//Proj/dev" + std::to_string(state.range(0));
  RpcService service;
  Sand::Broker broker(&service, c.port, c.scratch, c.port, c.audit);
  Cmd::Base base(&broker, false);
  Conn::PConnection conn = c.Connect();
  size_t results = 0, commands = 0;
  for (auto _ : state) {
    const size_t before = c.Commands();
    Cmd::CSS::ToDo plan(base);
    plan.remoteDepotName = "central";
    plan.mirrorStreamName = "//mirrors/dev";
    plan.central = std::make_shared<Conn::Specs>(conn);
    plan.InitCentralStream(stream);
    const std::vector<Cmd::CSS::ViewResult> r = plan.CalcVViewResult();
    results = Cmd::CSS::ToDo::PathsList(r).size() + Cmd::CSS::ToDo::MirrorBranchLines(r).size() +
              Cmd::CSS::ToDo::ImportBranchLines(r).size();
    state.PauseTiming();
    commands = c.Commands() - before;
    state.ResumeTiming();
  }
  if (!results) state.SkipWithError("no plan");
  state.counters["central_commands"] = double(commands);
  state.counters["lines_out"] = double(results);
}

void BM_CentralPlan_Qxrun(benchmark::State& state) {
  Central& c = TheCentral();
  const std::string stream = "//Proj/dev" + std::to_string(state.range(0));
  for (auto _ : state) {
    const std::vector<std::string> common = {QXRUN_PROGRAM, "-p", c.port, "-u", kUser, "-c", "ws",
                                             "-d", c.scratch + "/ws", "-t"};
    std::vector<std::string> fetch = common, form = common;
    fetch.insert(fetch.end(), {"stream", "-ov", stream});
    form.insert(form.end(), {"branch", "-oS", stream, "__QXSANDBOX_BRANCH_TEMP__"});
    if (Run(fetch, "/dev/null") < 0 || Run(form, "/dev/null") < 0) state.SkipWithError("qxrun failed");
  }
}

BENCHMARK(BM_CentralPlan_Ours)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CentralPlan_Qxrun)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
