#include "sandbox/app/brokermain.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>

#include "rpc/rpcservice.h"
#include "sandbox/app/actions.h"
#include "sandbox/app/args.h"
#include "sandbox/app/scheduler.h"
#include "sandbox/auditlog.h"
#include "sandbox/broker/broker.h"
#include "sandbox/cmd/cutwork.h"
#include "sandbox/cmd/settlelock.h"
#include "sandbox/cmd/routes.h"
#include "sandbox/cmd/tablesmark.h"
#include "sandbox/const.h"
#include "sandbox/cutpoint.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/launch/sandboxlist.h"
#include "sandbox/launch/triggers.h"
#include "sandbox/msgbroker.h"
#include "sandbox/print.h"
#include "sandbox/strops.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/pid.h"
#include "support/signaler.h"
#include "support/threader.h"

namespace Sand {

namespace {

std::function<bool()> acceptFailureHook;

// Failed accepts in a row; the twelfth ends the broker.
int acceptFailures = 0;
constexpr int kAcceptFailuresTolerated = 10;

class BrokerProcess : public ::Process {
 public:
  explicit BrokerProcess(RpcService* service) : service(service) {}
  // A sandbox's stop ends every process of the broker's group: a command
  // it cuts short removes its temporary files first.
  void Child() override {
    service->Unlisten();
    signaler.CatchTermination();
  }
  void Cancel() override { service->Unlisten(); }

 private:
  RpcService* service;
};

// A process the accepting broker forked ends with it: a worker or a
// scheduler whose broker was killed would keep its client's connection,
// the broker's port and the sandbox's files for good. Run in place (no
// fork), nothing changes.
void EndWithBroker(pid_t broker) {
  if (getpid() == broker) return;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The broker may have gone before the line above.
  if (getppid() != broker) _exit(255);
}

class BrokerThread : public ::Thread {
 public:
  explicit BrokerThread(Broker* broker) : broker(broker), launcher(getpid()) {}
  ~BrokerThread() override { delete broker; }
  void Run() override {
    EndWithBroker(launcher);
    broker->Run();
  }

 private:
  Broker* broker;
  pid_t launcher;
};

// The scheduler's process, which stopped listening when it began.
class SchedulerThread : public ::Thread {
 public:
  SchedulerThread(const std::string& localPort, const std::string& root, const std::string& address,
                  const Log::PAuditLog& log, const std::string& mark)
      : localPort(localPort), root(root), address(address), log(log), mark(mark), launcher(getpid()) {}
  void Run() override {
    // A launcher that could not fork runs the thread in place: the accept
    // loop must not wait for the scheduler.
    if (getpid() == launcher) return;
    EndWithBroker(launcher);
    RunSchedulerChild(localPort, root, address, log, mark);
  }

 private:
  std::string localPort;
  std::string root;
  std::string address;
  Log::PAuditLog log;
  std::string mark;
  pid_t launcher;
};

// In single mode a submit's or shelve's triggers would call back into the
// broker that waits for the command, and copyup and mergedown send their
// copy or merge to the broker itself: all four are refused.
void RefuseInSingleMode(Rpc* rpc, Error*) {
  Broker* b = static_cast<Conn::Rpc*>(rpc)->Owner();
  b->RunReleasingOnce([b] { Err::Throw(MsgBroker::SingleModeRefused, b->CommandName()); });
}

const RpcDispatch kSingleMode[] = {
    {"user-submit", RefuseInSingleMode},
    {"user-shelve", RefuseInSingleMode},
    {"user-copyup", RefuseInSingleMode},
    {"user-mergedown", RefuseInSingleMode},
    {nullptr, nullptr},
};

std::string Now() {
  DateTime t;
  t.SetNow();
  char buf[64];
  t.Fmt(buf);
  return buf;
}

bool ErrorLogToFile() { return !ErrorLogFile().empty(); }

void LogStart(const Launch::LaunchArgs& args) {
  if (!ErrorLogToFile() || args.q) return;
  Error e;
  e.Set(MsgBroker::BrokerStarting) << Now().c_str() << Pid().GetID() << (Launch::kVersionRecord + 4);
  EmitErrorToLog(e);
}

// What a mode's work threw, as the message the process ends with.
Error Describe(std::exception_ptr caught) {
  Error e;
  try {
    std::rethrow_exception(caught);
  } catch (const API::PDict& d) {
    e.Set(MsgBroker::Text) << API::Util::DescribeDict(d).c_str();
  } catch (const PError& p) {
    if (p) e = *p;
    else e.Set(MsgBroker::UnknownError);
  } catch (...) {
    if (Log::IsDebug(1)) Log::Debug() << "main::catch(...)" << std::endl;
    e.Set(MsgBroker::UnknownError);
  }
  return e;
}

// Where the broker keeps what it last saw of the sandbox's tables.
std::string TablesMarkOf(const Launch::RunningEnvironment& re) {
  const std::string& root = re.m_qxdLaunchArgs.m_sandQXRoot;
  if (root.empty() || re.m_listPath.empty()) return std::string();
  return Cmd::TablesMarkPath(re.m_listPath, XML::SandboxInfo::NormalRoot(root));
}

// Serves the sandbox on the service, listening since the launcher checked
// its port, until a stop; the process's exit status.
int RunBrokerLoop(const Launch::LaunchArgs& args, const Launch::RunningEnvironment& re,
                  const Log::PAuditLog& audit, const Log::PAuditLog& schedulerLog,
                  std::unique_ptr<RpcService> service) {
  const std::string& root = re.m_qxdLaunchArgs.m_sandQXRoot;
  if (!root.empty()) {
    audit->Open(API::File::ConcatPaths(root, Const::File::AuditLog));
    schedulerLog->Open(API::File::ConcatPaths(root, Const::File::SchedulerLog));
  }
  // Every command served from here, and the scheduler's work, keeps it.
  Cmd::SetTablesMarkPath(TablesMarkOf(re));
  int mode = args.daemon == "1" ? ThreadingDaemon : (args.f ? ThreadingSingle : ThreadingMulti);
  const std::string address = !re.m_brokerQXPort.empty()
                                  ? re.m_brokerQXPort
                                  : Const::LocalhostPrefix + args.brokerPort;
  if (Log::IsDebug(3)) Log::Debug() << "Listening on port=" << address << std::endl;
  if (!args.q) {
    std::cout << API::StrOps::Replace(Const::Text::BrokerStarting, "%brokerPort%", address)
              << std::endl;
  }
  // The sandbox root of the command line, as the triggers and the
  // secrets are looked up by it.
  const std::string sandboxRoot = root.empty() ? args.rootPath : root;

  if (!service) service = Launch::ListenForBroker(address);
  Error e;
  const std::string& localPort = re.m_qxdLaunchArgs.m_sandQXPort;
  // Known before anything serves or settles, and given to every broker:
  // which records are its own.
  const std::string mark = root.empty() ? std::string() : SandboxMarkOfRoot(localPort, sandboxRoot, address, audit);
  service->Dispatcher(brokerDispatch);
  if (service->IsSingle()) mode = ThreadingSingle;
  if (mode == ThreadingSingle) service->Dispatcher(kSingleMode);

  std::unique_ptr<BrokerProcess> process(new BrokerProcess(service.get()));
  std::unique_ptr<Threader> threader(MakeThreader(mode, process.get()));
  if (mode == ThreadingDaemon) {
    // Whoever started the broker reads its output to the end: the daemon
    // keeps none of the starter's streams.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      close(null);
    }
  }
  if (mode == ThreadingSingle && Log::IsDebug(3))
    Log::Debug() << "Scheduled operations not available in single threaded mode" << std::endl;

  if (mode != ThreadingSingle)
    threader->Launch(new SchedulerThread(localPort, sandboxRoot, address, schedulerLog, mark));
  // The accepting broker's own requests (its service ticket) belong to no
  // command; in single mode it serves the commands itself.
  if (mode != ThreadingSingle) ExemptFromCutPoints();
  // It serves from here: the next start or stop of the root may look.
  Launch::RootHold::LetGo();
  try {
    for (;;) {
      std::unique_ptr<Broker> broker(new Broker(service.get(), localPort, sandboxRoot, address, audit));
      broker->SetSandboxMark(mark);
      if (acceptFailureHook && acceptFailureHook()) e.Set(MsgBroker::ConnectionFailed);
      else broker->Connect(&e);
      Threader::LogReaped();
      if (threader->IsCancelled()) {
        e.Clear();
        break;
      }
      if (e.GetSeverity() > E_INFO) {
        if (acceptFailures++ > kAcceptFailuresTolerated) break;
        e.Clear();
      } else {
        acceptFailures = 0;
        broker->RenewServiceTicket();
        threader->Launch(new BrokerThread(broker.release()));
        if (IsStopRequested()) break;
      }
      if (threader->IsCancelled() || service->IsSingle() || IsStopRequested()) break;
    }
  } catch (...) {
    e = Describe(std::current_exception());
    if (e.GetSeverity() <= E_INFO) e.Clear();
  }
  if (e.GetSeverity() > E_INFO) {
    AssertLog.Report(&e);
    // Nothing of the broker outlives it: its children end first.
    threader->Reap();
    fflush(nullptr);
    exit(255);
  }
  if (ErrorLogToFile() && !args.q) {
    Error line;
    line.Set(MsgBroker::BrokerShutdown) << Now().c_str() << Pid().GetID();
    EmitErrorToLog(line);
  }
  if (!args.q) std::cout << Const::Text::BrokerStopped << std::endl;
  threader->Reap();
  return 0;
}

// A daemon's start: the broker is started in a child, and once it serves
// (its first process has ended) the starter settles what interrupted
// commands left, which needs the broker (the local server's triggers call
// it), before the user has the start's end.
int StartAndSettle(const Launch::LaunchArgs& args, const Launch::RunningEnvironment& re,
                   const Log::PAuditLog& audit, const Log::PAuditLog& schedulerLog,
                   std::unique_ptr<RpcService> service) {
  const std::string& root = re.m_qxdLaunchArgs.m_sandQXRoot;
  // Held from before the broker starts: the scheduler it starts finds the
  // settle taken, and what is left is told by this start.
  std::unique_ptr<Cmd::SettleLock> settling;
  if (!root.empty()) settling.reset(new Cmd::SettleLock(root, true));
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    settling.reset();
    return RunBrokerLoop(args, re, audit, schedulerLog, std::move(service));
  }
  if (child == 0) {
    if (settling) settling->LeaveToParent();
    const int status = RunBrokerLoop(args, re, audit, schedulerLog, std::move(service));
    fflush(nullptr);
    exit(status);
  }
  // The listening port is the broker's alone.
  service.reset();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return 255;
  if (WEXITSTATUS(status) != 0) return WEXITSTATUS(status);
  if (root.empty()) return 0;
  const std::string address =
      !re.m_brokerQXPort.empty() ? re.m_brokerQXPort : Const::LocalhostPrefix + args.brokerPort;
  audit->Open(API::File::ConcatPaths(root, Const::File::AuditLog));
  SettleAtStart(re.m_qxdLaunchArgs.m_sandQXPort, root, address, TablesMarkOf(re), audit, std::cout);
  return 0;
}

}  // namespace

void SetAcceptFailureHook(std::function<bool()> hook) { acceptFailureHook = std::move(hook); }

int BrokerMain(int argc, char** argv) {
  AssertLog.SetTag(Const::Text::BrokerName.c_str());
  Error mainError;
  Launch::LaunchArgs args = ParseLaunchArgs(argc, argv, &mainError);
  Log::PAuditLog audit = std::make_shared<Log::AuditLog>();
  Log::PAuditLog schedulerLog = std::make_shared<Log::AuditLog>();
  try {
    if (args.init || args.start) LogStart(args);
    if (args.init) {
      Launch::Init init(args, audit);
      Launch::RunningEnvironment re = init.Environment();
      return RunBrokerLoop(args, re, audit, schedulerLog, init.TakeBrokerService());
    }
    if (args.start) {
      Launch::Start start(args, audit);
      start.RunAllOrOne();
      if (args.a || args.n) return 0;
      if (start.AlreadyRunning()) {
        // Nothing to start: what cut commands left is settled and told.
        const Launch::RunningEnvironment& re = start.RunningEnv();
        audit->Open(API::File::ConcatPaths(re.m_qxdLaunchArgs.m_sandQXRoot, Const::File::AuditLog));
        SettleAtStart(re.m_qxdLaunchArgs.m_sandQXPort, re.m_qxdLaunchArgs.m_sandQXRoot, re.m_brokerQXPort,
                      TablesMarkOf(re), audit, std::cout);
        return 0;
      }
      if (args.daemon == "1")
        return StartAndSettle(args, start.RunningEnv(), audit, schedulerLog, start.TakeBrokerService());
      {
        const Launch::RunningEnvironment& re = start.RunningEnv();
        CheckTablesBeforeServing(re.m_qxdLaunchArgs.m_sandQXPort, re.m_qxdLaunchArgs.m_sandQXRoot, re.m_brokerQXPort,
                                 TablesMarkOf(re), audit, std::cout);
      }
      return RunBrokerLoop(args, start.RunningEnv(), audit, schedulerLog, start.TakeBrokerService());
    }
    if (args.stop) {
      Launch::Stop(args, audit).RunAllOrOne();
      return 0;
    }
    if (args.list) {
      Launch::List(args, audit);
      return 0;
    }
    if (args.del) {
      Launch::Delete run(args, audit);
      // A delete that removed nothing it was named is no success.
      return run.Failed() ? 1 : 0;
    }
    if (args.trigger) {
      std::cout.flush();
      return Launch::RunTrigger(args, audit, std::cout);
    }
    Error help;
    help.Set(MsgBroker::HelpGeneral);
    EmitErrorBoth(help);
    return 0;
  } catch (...) {
    Error e = Describe(std::current_exception());
    EmitErrorBoth(e);
    fflush(nullptr);
    return 255;
  }
}

}  // namespace Sand
