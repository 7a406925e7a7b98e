// Background handlers, and the request handler's side of the monitor: the
// prologue of a background command, the pause check and the removal of a
// dead process's row.

#include "server/rh/rhbackground.h"

#include <string.h>

#include <vector>

#include "net/qxtag.h"
#include "rpc/rpcdispatch.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/serverlocks.h"
#include "server/rh/rhmonitor.h"
#include "server/rh/rhservice.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/msgserver.h"
#include "support/pid.h"
#include "support/strops.h"

namespace {

// Characters of the arguments in a logged command line.
constexpr int kArgsWidth = 512;

const char* const kOutputFunctions[] = {
    "client-OutputError", "client-OutputInfo", "client-OutputData",
    "client-OutputText",  "client-ErrorPause", "client-HandleError",
};

void NowText(StrBuf& out) {
  char date[32];
  DateTime(DateTime::Now()).Fmt(date);
  out << date;
}

ErrorLog* LogOf(DmServer* server) {
  ErrorLog* log = server ? server->GetErrorLog() : nullptr;
  return log ? log : &AssertLog;
}

// "release/platform/build" of a version record "MARK/PROGRAM/platform/
// release/build": the last three fields, whatever comes before them.
void VersionText(const char* record, StrBuf& out) {
  const char* field[3] = {nullptr, nullptr, nullptr};
  int length[3] = {0, 0, 0};
  const char* end = record + strlen(record);
  for (int i = 2; i >= 0 && end > record; --i) {
    const char* start = end;
    while (start > record && start[-1] != '/') --start;
    field[i] = start;
    length[i] = static_cast<int>(end - start);
    end = start > record ? start - 1 : start;
  }
  if (!field[0]) {
    out << record;
    return;
  }
  out.Append(field[1], length[1]);
  out << "/";
  out.Append(field[0], length[0]);
  out << "/";
  out.Append(field[2], length[2]);
}

}  // namespace

BackgroundRh::BackgroundRh(RhService* service) : Rh(service), word(), words(0) {}

BackgroundRh::~BackgroundRh() { vars.Clear(); }

void BackgroundRh::SetCommandLine(const StrPtr& line, Error* e) {
  commandLine = line;
  words = StrOps::Words(split, commandLine.Text(), word, kMaxWords);
  argv.Clear();
  if (!words) {
    e->Set(MsgServer::InvalidStartupCommand) << line;
    return;
  }
  for (int i = 1; i < words; ++i) argv.Put(StrRef(word[i]));
}

void BackgroundRh::ResetVars() {
  vars.Clear();
  vars.SetVar(StrRef("prog"), StrRef("qxd"));
  StrBuf version;
  VersionText(GetRhService()->Version()->version, version);
  vars.SetVar(StrRef("version"), version);
  const StrPtr& service = GetServer()->ServiceUser();
  vars.SetVar(StrRef("user"), service.Length() ? service : StrRef("remote"));
  vars.SetVar(StrRef("client"), StrRef(""));
}

void BackgroundRh::Invoke(const char* func) {
  StrRef name(func);
  // The end of a command is no output.
  if (name == "release" || name == "release2") {
    ResetVars();
    return;
  }
  Error e;
  bool output = false;
  for (const char* f : kOutputFunctions) output = output || name == f;
  if (output) {
    StrPtr* data = vars.GetVar(StrRef(QXTag::v_data));
    e.Set(MsgServer::StartupCommandError) << (data ? *data : StrRef(""));
  } else if (name == "client-Message") {
    if (e.UnMarshall1(vars)) e.Snap();
    else e.Set(MsgServer::StartupCommandError) << name;
  } else {
    e.Set(MsgServer::StartupCommandError) << name;
  }
  LogFailure(&e);
  ResetVars();
}

void BackgroundRh::LogFailure(Error* e) {
  DmServer* server = GetServer();
  StrBuf line;
  NowText(line);
  line << " pid " << Pid().GetID() << " " << server->ServiceUser() << "@" << server->Port()
       << " background '" << (words ? word[0] : "");
  if (words > 1) {
    line << " ";
    std::vector<StrRef> args;
    for (int i = 1; i < words; ++i) args.push_back(StrRef(word[i]));
    StrOps::ScrunchArgs(line, static_cast<int>(args.size()), args.data(), kArgsWidth, ' ',
                        nullptr);
  }
  line << "'\n";
  ErrorLog* log = LogOf(server);
  log->Report(e, 1);
  log->LogWrite(line);
}

void BackgroundRh::Serve() {
  Error e;
  serverState->Configure(rhService->Settings(), this, rhService->Tables(), rhService->GetEnviro(),
                         rhService->GetOptions(), &e);
  if (!e.Test()) {
    serverLocks = new ServerLocks(serverState);
    dm = new DmContext(rhService->Tables());
    if (unsigned type = serverState->ReplicaFlags()) dm->SetReplicaMode(static_cast<int>(type));
    if (serverState->Journal().Length()) dm->OpenJournal(&serverState->Journal(), &e);
  }
  if (!e.Test()) {
    // Nobody logs in: the command runs as the server itself.
    caller = new DmCaller;
    caller->SetMonitor(monitor);
    caller->User().ClearAuth();
    commandEnv = new DmCommandEnv(dm, serverState, &e);
  }
  if (!e.Test()) {
    ResetVars();
    StrRef command(words ? word[0] : "");
    SetVar(QXTag::v_func, command);
    const RpcDispatch* pull = command == "pull" ? rhService->GetDispatcher()->Find("user-pull")
                                                : nullptr;
    if (pull) pull->function(this, &e);
    else e.Set(MsgServer::InvalidStartupCommand) << command;
  }
  if (e.Test()) LogFailure(&e);

  DropMonitor();
  if (dm) {
    Error fe;
    dm->Flush(&fe);
    if (fe.Test()) LogFailure(&fe);
  }
}

void Rh::StartBackgroundCommand(Error* e) {
  if (serverState->Monitor() && !monitor) {
    monitor = RhNewMonitor(dm->Tables());
    if (caller) caller->SetMonitor(monitor);
  }
  LogCommandStart(e);
}

void Rh::WaitWhilePaused(Error* e) {
  if (monitor) monitor->WaitWhilePaused(e);
}

void Rh::ClearMonitorEntry(const DmrMonitor& row) {
  if (!monitor) return;
  Error e;
  monitor->Remove(row.MOid, &e);
  if (e.Test()) return;
  StrBuf line;
  NowText(line);
  line << " pid " << row.MOid << " " << row.MOuser << "@" << row.MOclient << " " << row.MOhost
       << " [" << row.MOApp << "] '" << row.MOfunc
       << "' exited unexpectedly, removed from monitor table.\n";
  LogOf(serverState)->LogWrite(line);
}
