// "user-files" and "user-print": the depot revisions the arguments name,
// listed, and for print their content too. "user-sizes", "user-du" and
// "user-list" share the handler and are not served yet.

#include <memory>

#include "net/qxtag.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpfiles.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhdispatch.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"

namespace {

// The first client level that reads tagged rows of these commands, and
// the first that takes binary output.
constexpr int kLevelTagged = 52;
constexpr int kLevelBinary = 4;
// Workspace option bits under which every type prints as binary.
constexpr unsigned kOptBinaryPrint = 0x710;
constexpr int kUnicodeMask = 0x10d0000;

bool Is(const StrPtr* func, const char* name) { return func && *func == name; }

bool UnicodeType(int type) {
  int base = type & kUnicodeMask;
  return base == kFtUnicode || base == kFtUtf16;
}

void PrintContent(Rh* rh, DmrRev& row, const StrPtr* local, Error* e) {
  if (local) {
    rh->TransferType(row);
    rh->SendFile(0, 0, *local, "print", row, row.REtype, kAuditPrint, e);
    return;
  }
  std::unique_ptr<Lbr> a(rh->OpenRevArchive(row, kRhArchiveExpanded, kAuditPrint, e));
  if (!a) return;
  if (UnicodeType(row.REtype)) {
    rh->PrintLbrText(nullptr, a.get(), 1, e);
  } else if (rh->ClientLevel() < kLevelBinary) {
    rh->PrintLbrText("no", a.get(), 0, e);
  } else if ((row.REtype & kFtBinary) || (rh->ClientOptions() & kOptBinaryPrint)) {
    rh->SendLbrContent(nullptr, a.get(), nullptr, "client-OutputBinary", nullptr, e);
  } else {
    rh->PrintLbrText(nullptr, a.get(), 0, e);
  }
}

}  // namespace

void userFiles(Rh* rh, Error* e) {
  StrPtr* func = rh->GetVar(QXTag::v_func);
  if (Is(func, "user-sizes") || Is(func, "user-du") || Is(func, "user-list")) {
    rhNotServed(rh, e);
    return;
  }
  bool print = Is(func, "user-print");
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, "aAem#qo:", Options::OPT_SOME, MsgServer::UseFiles, e);
  if (e->Test()) return;
  DmpFilesSwitches s;
  s.all = opts['a'] != nullptr;
  s.archived = opts['A'] != nullptr;
  s.existingOnly = opts['e'] != nullptr;
  if (StrPtr* m = opts['m']) s.max = m->Atoi();
  bool quiet = print && opts['q'];
  StrBuf local;
  if (StrPtr* o = opts['o']) local = *o;
  bool toFile = print && opts['o'];

  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  int needs = Rh::kNeedReadMeta | (print ? Rh::kNeedReadArchive : 0);
  if (rh->ForwardIfReplica(needs, e)) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(),
          print ? kDmAccessRead : kDmAccessList, e);
  if (e->Test()) return;
  bool tagged = rh->TaggedRows() && rh->ClientLevel() >= kLevelTagged;

  for (int i = 0; i < args.Count(); ++i) {
    const StrPtr* arg = args.Arg(i);
    Error ae;
    fm.SetArg(arg, s.all ? kDmArgPendingAtOrBefore : kDmArgPending, &ae);
    if (rh->ReportIfError(&ae)) continue;
    DmpFiles files(&fm, s, e);
    if (e->Test()) return;
    bool stop = false;
    while (!stop) {
      if (rh->Cancelled(0)) return;
      DmrRev* row = files.Next();
      if (!row) break;
      if (print && (row->REaction == DmtActDelete || row->REaction == DmtActMoveDelete ||
                    row->REaction == DmtActPurge ||
                    (row->REaction == DmtActArchive && !s.archived)))
        continue;
      if (tagged) {
        rh->SetVar("depotFile", row->REdfile);
        rh->SetVar("rev", row->RErev);
        rh->SetVar("change", row->REchange);
        rh->SetVar("action", DmtFmtAction(row->REaction, rh->ActionNameLevel()));
        rh->SetVar("type", DmtFmtFileType(&row->REtype, 0));
        rh->SetVar("time", row->REdate);
        rh->Invoke(QXTag::c_FstatInfo);
      } else if (!quiet) {
        Error line;
        DmpFiles::FormatRow(*row, rh->ActionNameLevel(), &line);
        rh->ReportError(&line);
      }
      if (!print) continue;
      Error pe;
      PrintContent(rh, *row, toFile ? &local : nullptr, &pe);
      rh->ReportIfError(&pe);
      stop = toFile;
    }
    Error empty;
    files.EmptyResult(arg, &empty);
    rh->ReportIfError(&empty);
  }
  rh->EndCommand(e);
}
