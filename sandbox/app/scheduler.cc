#include "sandbox/app/scheduler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <ostream>
#include <thread>

#include "sandbox/cmd/cutwork.h"
#include "sandbox/cmd/pull.h"
#include "sandbox/cmd/shelve.h"
#include "sandbox/cmd/submit.h"
#include "sandbox/cmd/tablesmark.h"
#include "sandbox/const.h"
#include "sandbox/cutpoint.h"
#include "sandbox/debuglog.h"
#include "sandbox/file.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/lockfile.h"

namespace Sand {

namespace {

const long long kSecondsPerHour = 3600;
const char* const kRotatedLogPrefix = "qxd.rolling.";
const char* const kRotatedLogSuffix = ".log";
// The prefix of the local server's rolling checkpoints and journals.
const char* const kRollingPrefix = "rolling";
// Rolling files kept per rotated log: a checkpoint, its digest and the
// rotated journal.
const unsigned kRollingFilesPerLog = 3;

long long RealNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A whole decimal number, else the fallback: "", "x" and "1x" are not one.
long long ParseNumber(const std::string& text, long long fallback) {
  if (text.empty()) return fallback;
  size_t at = text[0] == '-' ? 1 : 0;
  if (at == text.size()) return fallback;
  long long value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return fallback;
    if (value > (LLONG_MAX - 9) / 10) return fallback;
    value = value * 10 + (text[at] - '0');
  }
  return text[0] == '-' ? -value : value;
}

}  // namespace

const char* const Scheduler::LockFileName = "qxsandbox.scheduler.lock";

Scheduler::Scheduler(Broker& broker) : Scheduler(broker, Hooks()) {}

Scheduler::Scheduler(Broker& broker, const Hooks& given) : broker(broker), hooks(given), lockFd(-1) {
  if (!hooks.nowMs) hooks.nowMs = RealNowMs;
  if (!hooks.sleepSecond) hooks.sleepSecond = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
  if (!hooks.stopRequested) hooks.stopRequested = IsStopRequested;
  if (!hooks.readCounter)
    hooks.readCounter = [this](const std::string& name) {
      std::string value;
      ReadCounter(this->broker.ConnectSandboxAsService(), name, value);
      return value;
    };
  if (!hooks.writeCounter)
    hooks.writeCounter = [this](const std::string& name, const std::string& value) {
      WriteCounter(this->broker.ConnectSandboxAsService(), name, value);
    };
  if (!hooks.pullAll) hooks.pullAll = [this] { Cmd::Pull::RunNested(this->broker, {"-a"}); };
  if (!hooks.prepare) hooks.prepare = [this] { AdoptSession(); };
  if (!hooks.settle) hooks.settle = [this] { Cmd::SettleLeftWork(this->broker, false); };
  if (!hooks.checkpoint)
    hooks.checkpoint = [this] {
      this->broker.ConnectSandboxAsService()->Run("admin checkpoint", std::string(kRollingPrefix));
    };
}

void Scheduler::AdoptSession() {
  // The sandbox's mode and who uses it are asked before the settle: a
  // connection lost in them (its server process gone) is made again once,
  // as each record's settle makes its own; else nothing would settle, and
  // a start would say nothing of what is left.
  for (int attempt = 0;; ++attempt) {
    try {
      if (broker.IsSandboxUnicode()) {
        broker.SetCharsets(API::GetCharset(), API::GetCommandCharset());
        // The nested commands refuse a client whose mode differs.
        broker.GetRecvBuffer()->GetVars()->SetVar(StrRef("unicode"), StrRef(""));
      }
      // The pull reads who asks from the client's variables; the settle
      // settles every record as the workspace it names, and keeps what it
      // says for that workspace's next contact.
      AdoptSandboxUser();
      return;
    } catch (...) {
      if (attempt > 0) throw;
    }
  }
}

void Scheduler::SettleLeftWork(bool wait) {
  AdoptSession();
  Cmd::SettleLeftWork(broker, wait);
}

namespace {

// False when the tables are named older than the mark says.
bool HoldTablesToMark(Broker& broker, const std::string& root, const std::string& markPath) {
  if (markPath.empty()) return true;
  try {
    return Cmd::CheckTablesAtStart(broker.ConnectSandboxAsService(), root, markPath,
                                   [&broker](const Error& e) { broker.SendB2CMessage(e); });
  } catch (...) {
    // Unread, the tables are looked at again at the next start.
    broker.ReportCaught(std::current_exception());
  }
  return true;
}

}  // namespace

void CheckTablesBeforeServing(const std::string& localPort, const std::string& root, const std::string& listenAddress,
                              const std::string& markPath, const Log::PAuditLog& log, std::ostream& out) {
  try {
    Broker broker(nullptr, localPort, root, listenAddress, log);
    broker.SetNoClient(true, &out);
    HoldTablesToMark(broker, root, markPath);
  } catch (...) {
    // The start goes on: the commands that move work look at the root.
  }
}

std::string SandboxMarkOfRoot(const std::string& localPort, const std::string& root,
                              const std::string& listenAddress, const Log::PAuditLog& log) {
  Broker broker(nullptr, localPort, root, listenAddress, log);
  broker.SetNoClient(true);
  return Cmd::SandboxMarkAtStart(broker);
}

void SettleAtStart(const std::string& localPort, const std::string& root, const std::string& listenAddress,
                   const std::string& markPath, const Log::PAuditLog& log, std::ostream& out) {
  try {
    Broker broker(nullptr, localPort, root, listenAddress, log);
    broker.SetNoClient(true, &out);
    // Which records are its own, known before any is settled or written.
    Cmd::SandboxMarkAtStart(broker);
    if (!HoldTablesToMark(broker, root, markPath)) return;
    try {
      // An older broker's shelve counters, which only a start of this one
      // can meet, become records for the settle.
      Cmd::Base base(&broker, false);
      Cmd::Shelve::FoldOlderCounters(base);
    } catch (...) {
      // Read again at the next start.
    }
    if (!Cmd::HasLeftWork(broker)) return;
    Scheduler scheduler(broker);
    try {
      scheduler.SettleLeftWork(true);
    } catch (...) {
      // What is left waits for the next contact; why it is not settled
      // now is the start's to say.
      broker.ReportCaught(std::current_exception());
    }
    // The settle's changes are covered before the start ends.
    Cmd::SetTablesMarkPath(markPath);
    Cmd::MarkTablesAfterCommand(broker);
  } catch (...) {
    // The start has succeeded: what is left waits for the next contact.
  }
}

bool Scheduler::Lock() {
  const std::string path = API::File::ConcatPaths(broker.SandboxRoot(), LockFileName);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  if (lockFile(fd, LockExclusiveNoWait) != 0) {
    close(fd);
    return false;
  }
  lockFd = fd;
  return true;
}

void Scheduler::Note(const std::string& line) {
  Log::AuditLogGuard guard(broker.AuditLog());
  guard.Stream() << line << "\n" << std::flush;
}

void Scheduler::Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    broker.ReportCaught(std::current_exception());
  }
}

long long Scheduler::CounterNumber(const std::string& name, long long unset) {
  return ParseNumber(hooks.readCounter(name), unset);
}

void Scheduler::AdoptSandboxUser() {
  Conn::PConnection conn = broker.ConnectSandboxAsService();
  conn->Run(1, "users");
  std::string human;
  for (const API::PDict& row : conn->AllTagged()) {
    const std::string name = row.Get("User");
    if (name.empty() || name == Const::ServiceUser) continue;
    // Which of several users the scheduler should be is not known.
    if (!human.empty()) return;
    human = name;
  }
  if (human.empty()) return;
  conn->Run(1, "clients -u", human);
  for (const API::PDict& row : conn->AllTagged()) {
    const std::string name = row.Get("client");
    if (name.empty() || name == Const::ServiceClient) continue;
    user = human;
    client = name;
    cwd = row.Get("Root");
    break;
  }
  if (client.empty()) return;
  // The broker's commands read who asked from the client's variables.
  StrPtrDict* vars = broker.GetRecvBuffer()->GetVars();
  vars->SetVar(StrRef("user"), StrRef(user.c_str()));
  vars->SetVar(StrRef("client"), StrRef(client.c_str()));
  if (!cwd.empty()) vars->SetVar(StrRef("cwd"), StrRef(cwd.c_str()));
}

bool Scheduler::IsScheduleDue(const std::string& intervalName, const std::string& lastName) {
  const long long interval = CounterNumber(intervalName, 0) * kSecondsPerHour;
  if (interval <= 0) return false;
  const long long now = hooks.nowMs() / 1000;
  const long long last = CounterNumber(lastName, 0);
  if (last == 0) {
    hooks.writeCounter(lastName, std::to_string(now));
    Note("resetting schedule counter for " + intervalName);
    return false;
  }
  if (last + interval > now) return false;
  // Written before the work: a failing operation waits for the next interval.
  hooks.writeCounter(lastName, std::to_string(now));
  Note("start operation " + intervalName);
  return true;
}

void Scheduler::RotateAndPrune() {
  const std::string& root = broker.SandboxRoot();
  const std::string rotated = kRotatedLogPrefix +
                              API::StrOps::TimeStamp(static_cast<std::time_t>(hooks.nowMs() / 1000)) +
                              kRotatedLogSuffix;
  API::File::Rename(API::File::ConcatPaths(root, Const::File::ServerLog).c_str(),
                    API::File::ConcatPaths(root, rotated).c_str());
  const long long keep = CounterNumber(Const::Counter::MaxCountCheckpoint, -1);
  if (keep <= 0) return;
  API::File::PruneOldFiles(root, kRotatedLogPrefix, static_cast<unsigned>(keep));
  API::File::PruneOldFiles(root, kRollingPrefix, static_cast<unsigned>(keep) * kRollingFilesPerLog);
}

void Scheduler::Cycle() {
  Guarded([this] {
    {
      // The log is trimmed under its lock, as every writer does.
      Log::AuditLogGuard guard(broker.AuditLog());
      guard.TrimIfLarge();
    }
    // What a command cut short left, whoever's it is, also when no
    // contact comes.
    Guarded(hooks.settle);
    if (IsScheduleDue(Const::Counter::ScheduleCopy, Const::Counter::ScheduleCopyLast))
      Guarded(hooks.pullAll);
    if (IsScheduleDue(Const::Counter::ScheduleCheckpoint, Const::Counter::ScheduleCheckpointLast))
      Guarded([this] {
        hooks.checkpoint();
        RotateAndPrune();
      });
    // What the settle and the pull changed locally is covered.
    Cmd::MarkTablesAfterCommand(broker);
  });
}

void Scheduler::RunScheduler() {
  if (Log::IsDebug(2)) Log::Debug() << "RunScheduler" << std::endl;
  broker.SetNoClient(true);
  // Until the mode and the user are known no cycle runs, as the settle and
  // the pull need them; a failure to learn them is logged and tried again
  // at the next cycle, never the end of all scheduled work.
  bool prepared = false;
  for (;;) {
    const long long start = hooks.nowMs();
    if (!prepared) {
      try {
        hooks.prepare();
        prepared = true;
      } catch (...) {
        broker.ReportCaught(std::current_exception());
      }
    }
    if (prepared) Cycle();
    while (hooks.nowMs() - start < CycleMs && !hooks.stopRequested()) hooks.sleepSecond();
    if (hooks.stopRequested()) return;
  }
}

void RunSchedulerChild(const std::string& localPort, const std::string& root,
                       const std::string& listenAddress, const Log::PAuditLog& schedulerLog,
                       const std::string& mark) {
  ExemptFromCutPoints();
  Broker broker(nullptr, localPort, root, listenAddress, schedulerLog);
  broker.SetNoClient(true);
  broker.SetSandboxMark(mark);
  Scheduler scheduler(broker);
  if (!scheduler.Lock()) return;
  try {
    scheduler.RunScheduler();
  } catch (...) {
    // The broker goes on serving without scheduled work.
    try {
      broker.ReportCaught(std::current_exception());
    } catch (...) {
    }
  }
}

}  // namespace Sand
