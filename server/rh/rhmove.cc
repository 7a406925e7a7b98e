// "user-move" and "user-rename": opened files moved to another depot path
// in a pending change. The move procedure pairs each source file with its
// target; the client moves the workspace file (or, with -k, leaves it) and
// confirms with "dm-MoveFile", which records both opened rows through the
// move batch.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmspecdomain.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpmove.h"
#include "server/dm/serverlocks.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhopen.h"
#include "server/rh/rhpack.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/tunable.h"

namespace {

// Client levels: move at all, move -f.
constexpr int kLevelMove = 64;
constexpr int kLevelMoveForce = 66;

// The batch action of each state the client acts on.
const char* BatchAction(int state) {
  switch (state) {
    case DmpMoveAdd: return "add";
    case DmpMoveEdit: return "edit";
    case DmpMoveMoved: return "move";
    case DmpMoveUndo: return "undo";
    case DmpMoveForce: return "sync";
    default: return nullptr;
  }
}

// later: the messages are held until the client has made the move.
void Report(Rh* rh, DmpMoveRow& row, DmpMoveResult& proc, const StrPtr& targetLocal, bool later) {
  const auto report = [&](Error* msg) {
    if (later)
      rh->HoldMoveReport(row.source.WOcfile, *msg);
    else
      rh->ReportError(msg);
  };
  int level = rh->ActionNameLevel();
  if (rh->Tagged() && BatchAction(row.state)) {
    const DmrWorking& t = row.target;
    rh->SetVar("clientFile", row.targetClient);
    rh->SetVar("depotFile", row.targetDepot);
    rh->SetVar(QXTag::v_path, targetLocal);
    rh->SetVar("action", DmtFmtAction(t.WOaction, level));
    rh->SetVar("change", t.WOchange ? DmtFmtInt(t.WOchange) : StrRef("default"));
    rh->SetVar("type", DmtFmtFileType(&t.WOtype, 0));
    rh->SetVar("fromFile", row.state == DmpMoveMoved ? row.sourceDepot : row.source.WOdfile);
    rh->Invoke(QXTag::c_FstatInfo);
  } else {
    Error msg;
    DmpMoveResult::StateMessage(row, level, &msg);
    report(&msg);
  }
  Error msg;
  if (DmpMoveResult::HeadWarning(row, &msg)) report(&msg);
  while (const DmrLocks* lock = proc.NextLock()) {
    Error each;
    DmpMoveResult::LockMessage(*lock, &each);
    report(&each);
  }
}

// Asks the client to move the file (or only to answer, with keep).
void ClientWork(Rh* rh, DmpMoveRow& row, DmpMoveResult& proc, bool keep,
                const StrPtr& sourceLocal, const StrPtr& targetLocal) {
  const char* action = BatchAction(row.state);
  DbSchema* working = RhTableSchema(kDmtTabWorking);
  DbSchema* resolve = RhTableSchema(kDmtTabResolve);
  DbSchema* have = RhTableSchema(rh->GetDm()->HaveTable());
  DmrWorking second = row.target;
  if (row.state == DmpMoveMoved) {
    // The batch replaces the old move/add row by the retargeted one.
    second.WOcfile = row.sourceClient;
    second.WOdfile = row.sourceDepot;
    rh->SetSignedVar("clientFile", row.targetClient);
    rh->SetSignedVar("depotFile", row.targetDepot);
  }
  if ((row.state == DmpMoveEdit || row.state == DmpMoveForce) && proc.IntegRow(row))
    PackSignedRecordVar(rh, "integRec", resolve, proc.IntegRow(row));
  if ((row.state == DmpMoveUndo || row.state == DmpMoveForce) && proc.HaveRow(row))
    PackSignedRecordVar(rh, QXTag::v_haveRec, have, proc.HaveRow(row));
  if (row.state == DmpMoveForce) rh->SetVar(QXTag::v_force, "");
  PackSignedRecordVar(rh, "workRec", working, &row.source);
  PackSignedRecordVar(rh, "workRec2", working, &second);
  rh->SetSignedVar("action", StrRef(action));
  rh->SetSignedFunc2("dm-MoveFile", 0, nullptr);
  rh->SetVar(QXTag::v_path2, targetLocal);
  rh->SetVar(QXTag::v_path, sourceLocal);
  rh->SetClientRootVar();
  rh->SetCaseTwinVars(targetLocal);
  rh->SetVar(QXTag::v_type, DmtFmtFileType(&row.source.WOtype, 0));
  rh->SetVar(QXTag::v_type2, DmtFmtFileType(&row.target.WOtype, 0));
  if (rh->ClientOptions() & kDmDomainRmdir) rh->SetVar(QXTag::v_rmdir, "");
  rh->SetVar(QXTag::v_confirm, "dm-MoveFile");
  rh->InvokeDuplex(keep ? QXTag::c_Ack : QXTag::c_MoveFile);
}

}  // namespace

void userMove(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("move"), Options::OPT_TWO, MsgServer::UseMove, e);
  if (e->Test()) return;
  bool force = opts['f'] != nullptr;
  bool keep = opts['k'] != nullptr;
  bool preview = opts['n'] != nullptr;
  if (rh->ClientLevel() <= kLevelMove) {
    e->Set(MsgServer::Move091);
    return;
  }
  if (force && rh->ClientLevel() <= kLevelMoveForce) {
    e->Set(MsgServer::Move101);
    return;
  }
  if (!qxtunable.GetLevel("run.move.allow")) {
    e->Set(MsgServer::MoveRejected);
    return;
  }
  int fileType;
  bool changeGiven;
  int change;
  if (!RhScanTypeAndChange(opts, &fileType, changeGiven, change, e)) return;

  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  DmCaller* caller = rh->GetCaller();
  DmContext* dm = rh->GetDm();
  DmFileMapper whole, from, to;
  whole.Init(dm, rh->GetCommandEnv(), caller, kDmAccessOpen, e);
  if (!e->Test()) whole.SetArg(nullptr, kDmArgNoRev1, e);
  if (!e->Test()) from.Init(dm, rh->GetCommandEnv(), caller, kDmAccessOpen, e);
  if (!e->Test()) to.Init(dm, rh->GetCommandEnv(), caller, kDmAccessOpen, e);
  if (e->Test()) return;
  if (!preview) {
    rh->GetCommandEnv()->CheckDiskSpace(kDmFsRoot | kDmFsJournal, 0, e);
    if (e->Test()) return;
  }
  rh->GetServerLocks()->Lock(StrRef("clients"), caller->Client().DOname, 1, e);
  if (e->Test()) return;
  if (changeGiven && !RhCheckOwnChange(rh, change, true, e)) return;

  Error ae;
  from.SetArg(args.Arg(0), kDmArgNoRev1, &ae);
  if (!ae.Test()) to.SetArg(args.Arg(1), kDmArgEscaped, &ae);
  if (!ae.Test()) to.SetNoFilesError();
  if (rh->ReportIfError(&ae)) {
    rh->EndCommand(e);
    return;
  }
  DmpMoveResult proc(&from, &to, &whole, changeGiven, change, fileType, force, e);
  while (!rh->Cancelled(0)) {
    DmpMoveRow* row = proc.Next();
    if (!row) break;
    Error le;
    const StrPtr* tl = caller->ClientPathToLocal(row->targetClient, &le);
    if (!tl) {
      rh->ReportError(&le);
      continue;
    }
    StrBuf targetLocal(*tl);
    // A move the client is to make is told once it is made.
    const bool clientMoves = !preview && BatchAction(row->state);
    Report(rh, *row, proc, targetLocal, clientMoves && !rh->Tagged());
    if (!clientMoves) continue;
    const StrPtr* sl = caller->ClientPathToLocal(row->sourceClient, &le);
    if (!sl) {
      rh->ReportError(&le);
      continue;
    }
    StrBuf sourceLocal(*sl);
    ClientWork(rh, *row, proc, keep, sourceLocal, targetLocal);
  }
  if (!e->Test()) {
    Error msg;
    proc.EmptyResult(args.Arg(0), &msg);
    if (msg.Test()) rh->ReportError(&msg);
  }
  if (e->Test() || rh->Cancelled(0)) {
    rh->FlushDuplex();
    rh->DropMoveReports();
    Error ignored;
    rh->FlushMoveBatch(2, &ignored);
    return;
  }
  rh->FlushDuplex();
  // What is held still was refused by the client, which said why.
  rh->DropMoveReports();
  rh->FlushMoveBatch(2, e);
  rh->EndCommand(e);
}

class RhHeldReports {
 public:
  std::map<std::string, std::vector<Error>> bySource;
};

void Rh::HoldMoveReport(const StrPtr& source, const Error& msg) {
  if (!heldMoveReports) heldMoveReports = new RhHeldReports;
  heldMoveReports->bySource[std::string(source.Text(), static_cast<size_t>(source.Length()))].push_back(msg);
}

void Rh::ReleaseMoveReport(const StrPtr& source) {
  if (!heldMoveReports) return;
  auto it = heldMoveReports->bySource.find(std::string(source.Text(), static_cast<size_t>(source.Length())));
  if (it == heldMoveReports->bySource.end()) return;
  std::vector<Error> msgs = std::move(it->second);
  heldMoveReports->bySource.erase(it);
  for (Error& msg : msgs) ReportError(&msg);
}

void Rh::DropMoveReports() {
  delete heldMoveReports;
  heldMoveReports = nullptr;
}
