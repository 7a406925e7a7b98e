// "user-files" and "user-print": the depot revisions the arguments name,
// listed, and for print their content too; "user-sizes" and "user-du":
// their sizes, one row each or totals per argument; "user-list": their
// revisions collected into a temporary list of the connection.

#include <memory>

#include "net/qxtag.h"
#include "server/db/dbarray.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpfiles.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhdiff.h"
#include "server/rh/rhdispatch.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// The first client level that reads tagged rows of these commands, and
// the first that takes binary output.
constexpr int kLevelTagged = 52;
constexpr int kLevelBinary = 4;
// Workspace option bits under which every type prints as binary.
constexpr unsigned kOptBinaryPrint = 0x710;

bool Is(const StrPtr* func, const char* name) { return func && *func == name; }

void PrintContent(Rh* rh, DmrRev& row, const StrPtr* local, int shelved, Error* e) {
  if (local) {
    rh->TransferType(row);
    // A shelved new file's keywords expand to values other than those its
    // stored digest was taken with.
    const int a = row.REaction;
    if (shelved && (row.REtype & kFtKeywordMask) &&
        (a == DmtActAdd || a == DmtActBranch || a == DmtActImport || a == DmtActMoveAdd))
      DmtDigestClear(row.REdigest);
    rh->SendFile(0, 0, *local, "print", row, row.REtype, kAuditPrint, e);
    return;
  }
  std::unique_ptr<Lbr> a(rh->OpenRevArchive(row, kRhArchiveExpanded, kAuditPrint, e));
  if (!a) return;
  if (RhUnicodeType(row.REtype)) {
    rh->PrintLbrText(nullptr, a.get(), 1, e);
  } else if (rh->ClientLevel() >= kLevelBinary &&
             ((row.REtype & kFtBinary) || (rh->ClientOptions() & kOptBinaryPrint))) {
    rh->SendLbrContent(nullptr, a.get(), nullptr, "client-OutputBinary", nullptr, e);
  } else {
    rh->PrintLbrText(RhContentTrans(row.REtype), a.get(), 0, e);
  }
}

// Option bits a temporary list's name is checked under.
constexpr int kListNameBits = 781;

enum Variant { kFiles, kPrint, kSizes, kList };

Variant VariantOf(const StrPtr* func) {
  if (Is(func, "user-print")) return kPrint;
  if (Is(func, "user-sizes") || Is(func, "user-du")) return kSizes;
  if (Is(func, "user-list")) return kList;
  return kFiles;
}

// An archived revision's content is its archive depot's now: -A prints it
// from the archive depot's row, not from this one.
bool Skipped(const DmrRev& row) {
  return row.REaction == DmtActDelete || row.REaction == DmtActMoveDelete ||
         row.REaction == DmtActPurge || row.REaction == DmtActArchive;
}

void SizeRow(Rh* rh, const DmrRev& row, const DmpFilesSwitches& s, bool tagged) {
  if (!tagged) {
    Error line;
    DmpFiles::SizeMessage(row, s.blockSize, &line);
    rh->ReportError(&line);
    return;
  }
  rh->SetVar("depotFile", row.REdfile);
  rh->SetVar("rev", row.RErev);
  if (s.shelved) rh->SetVar("change", row.REchange);
  if (row.REsize != -1) {
    rh->SetVar("fileSize", DmtFmtInt64(&row.REsize));
    if (s.blockSize) {
      long long blocks = DmpFiles::Blocks(row.REsize, s.blockSize);
      rh->SetVar("blockCount", DmtFmtInt64(&blocks));
    }
  }
  rh->Invoke(QXTag::c_FstatInfo);
}

void SizeSummary(Rh* rh, const DmpFiles& files, const StrPtr& arg, const DmpFilesSwitches& s,
                 bool tagged) {
  if (!tagged) {
    Error line;
    files.SummaryMessage(arg, s.blockSize != 0, &line);
    rh->ReportError(&line);
    return;
  }
  long long size = files.TotalSize();
  long long blocks = files.BlockCount();
  rh->SetVar("path", arg);
  rh->SetVar("fileSize", DmtFmtInt64(&size));
  rh->SetVar("fileCount", files.FileCount());
  if (s.blockSize) rh->SetVar("blockCount", DmtFmtInt64(&blocks));
  rh->Invoke(QXTag::c_FstatInfo);
}

void ListRow(Rh* rh, const DmrRev& row, bool tagged) {
  if (!tagged) {
    Error line;
    DmpFiles::FormatRow(row, rh->ActionNameLevel(), &line);
    rh->ReportError(&line);
    return;
  }
  rh->SetVar("depotFile", row.REdfile);
  rh->SetVar("rev", row.RErev);
  rh->SetVar("change", row.REchange);
  rh->SetVar("action", DmtFmtAction(row.REaction, rh->ActionNameLevel()));
  rh->SetVar("type", DmtFmtFileType(&row.REtype, 0));
  rh->SetVar("time", row.REdate);
  rh->Invoke(QXTag::c_FstatInfo);
}

void ReportList(Rh* rh, const StrPtr& name, DbArray* list, bool tagged) {
  DmRevList::SortUnique(list);
  int count = list->Count();
  if (tagged) {
    rh->SetVar("label", name);
    rh->SetVar("totalFileCount", count);
    rh->Invoke(QXTag::c_FstatInfo);
    return;
  }
  Error line;
  line.Set(MsgServer::TemporaryLabelInfo) << name << DmtFmtInt(count);
  rh->ReportError(&line);
}

}  // namespace

void userFiles(Rh* rh, Error* e) {
  const Variant v = VariantOf(rh->GetVar(QXTag::v_func));
  const bool print = v == kPrint;
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  if (v == kSizes)
    args.Parse(opts, ServerCommandFlags("sizes"), Options::OPT_SOME, MsgServer::UseSizes, e);
  else if (v == kList)
    args.Parse(opts, ServerCommandFlags("list"), Options::OPT_SOME, MsgServer::UseList, e);
  else
    args.Parse(opts, ServerCommandFlags(print ? "print" : "files"), Options::OPT_SOME,
               MsgServer::UseFiles, e);
  if (e->Test()) return;
  DmpFilesSwitches s;
  s.all = opts['a'] != nullptr;
  if (StrPtr* m = opts['m']) s.max = m->Atoi();
  if (v == kSizes) {
    s.sizes = 1;
    s.summary = opts['s'] || opts['z'];
    s.noLazy = opts['z'] != nullptr;
    s.shelved = opts['S'] != nullptr;
    if (StrPtr* b = opts['b']) s.blockSize = b->Atoi64();
    if (opts['s'] && opts['z']) {
      e->Set(MsgServer::UseSizes);
      return;
    }
  } else if (v != kList) {
    s.archived = opts['A'] != nullptr;
    s.existingOnly = opts['e'] != nullptr;
    s.print = print;
  }
  const bool quiet = print && opts['q'];
  StrBuf local;
  if (StrPtr* o = opts['o']) local = *o;
  const bool toFile = print && opts['o'];
  StrBuf listName;
  if (v == kList && opts['l']) {
    listName = *opts['l'];
    DmtCheckName(listName, kListNameBits, e);
    if (e->Test()) return;
  }

  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  int needs = Rh::kNeedReadMeta | (print ? Rh::kNeedReadArchive : 0);
  if (rh->ForwardIfReplica(needs, e)) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(),
          print ? kDmAccessRead : kDmAccessList, e);
  if (e->Test()) return;
  const bool tagged = rh->TaggedRows() && rh->ClientLevel() >= kLevelTagged;

  DbArray* list = nullptr;
  if (v == kList) {
    DmRevList& lists = rh->GetCommandEnv()->Lists();
    if (listName.Length()) {
      list = lists.Add(listName);
    } else {
      list = lists.AddUnique(listName);
    }
  }
  const int argKind = s.shelved ? kDmArgNoRev1 : s.all ? kDmArgPendingAtOrBefore : kDmArgPending;

  for (int i = 0; i < args.Count(); ++i) {
    const StrPtr* arg = args.Arg(i);
    Error ae;
    fm.SetArg(arg, argKind, &ae);
    if (rh->ReportIfError(&ae)) continue;
    DmpFiles files(&fm, s, e);
    if (e->Test()) return;
    if (s.summary) {
      SizeSummary(rh, files, *arg, s, tagged);
      continue;
    }
    bool stop = false;
    while (!stop) {
      if (rh->Cancelled(0)) return;
      DmrRev* row = files.Next(e);
      if (!row) break;
      if (v == kList) {
        DmrListRow lr;
        lr.LLfile = row->REdfile;
        lr.LLrev = row->RErev;
        list->Add(CRec(&lr));
        continue;
      }
      if (v == kSizes) {
        SizeRow(rh, *row, s, tagged);
        continue;
      }
      if (print && Skipped(*row)) continue;
      if (tagged || !quiet) ListRow(rh, *row, tagged);
      if (!print) continue;
      Error pe;
      PrintContent(rh, *row, toFile ? &local : nullptr, fm.Limits().HasShelve(), &pe);
      rh->ReportIfError(&pe);
      stop = toFile;
    }
    if (e->Test()) return;
    Error empty;
    files.EmptyResult(arg, &empty);
    rh->ReportIfError(&empty);
  }
  if (v == kList) ReportList(rh, listName, list, tagged);
  rh->EndCommand(e);
}
