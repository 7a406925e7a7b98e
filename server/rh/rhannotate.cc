// "user-annotate": every line of each selected file with the revisions (or
// changes) in which it existed, and with -I the sources integrated lines
// came from. A revision is told by its RCS delta from the one before where
// there is one, else its text is read (into memory, or a temporary file
// past a size) and compared with the one before.

#include <memory>
#include <vector>

#include "net/qxtag.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpannotate.h"
#include "server/dm/proc/lineannotation.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrrcs.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhdiff.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "support/diffanalyze.h"
#include "support/error.h"
#include "support/filestrptr.h"
#include "support/filesys.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// The type bit of files that are not annotated unless asked.
constexpr int kTypeBinaryClass = 0x10000;

struct AnnotateSettings {
  int all = 0;
  int byChange = 0;
  int followBranches = 0;
  int followAll = 0;
  int quiet = 0;
  int binaryToo = 0;
  const StrPtr* diffFlags = nullptr;
};

// Revisions up to this size are held in memory, not in a temporary file:
// a file's creation and removal cost more than its comparison.
constexpr long long kInMemory = 1 << 20;

struct HeldBuf {
  StrBuf text;
};

// A revision's text in memory, written as Lbr::CopyToFile writes a file.
class TextInMemory : private HeldBuf, public FileStrPtr {
 public:
  TextInMemory() : FileStrPtr(&text) {}
  void Open(FileOpenMode mode, Error* e) override {
    if (mode == OpenWrite)
      text.Clear();
    else
      FileStrPtr::Open(mode, e);
  }
  void Write(const char* buf, int len, Error*) override { text.Append(buf, len); }
};

// The text of a revision, in memory up to kInMemory, else in a temporary
// file; null with e set.
FileSys* ReadRevision(Lbr* archive, long long size, Error* e) {
  FileSys* copy;
  if (size >= 0 && size <= kInMemory) {
    copy = new TextInMemory;
  } else {
    copy = FileSys::Create(FileText);
    copy->MakeGlobalTemp();
    copy->isTemp = 1;
  }
  Lbr::CopyToFile(archive, copy, e);
  if (!e->Test()) return copy;
  copy->Cleanup();
  delete copy;
  return nullptr;
}

// Adds the current list's revisions, oldest first; false when a revision
// could not be added (the file's annotation ends). A revision one delta
// away from the one before in the same RCS archive is added from that
// delta, neither text read, unless lines are compared some other way than
// byte for byte.
bool AddRevisions(Rh* rh, DmpDeltasCredit& dc, LineAnnotation* a, Error* e) {
  LbrRcsReads* reads = LbrRcsReads::Current();
  const bool byBytes = a->Flags().sequence == DiffFlags::Line;
  std::unique_ptr<Lbr> last;  // the revision added last
  long long lastSize = 0;
  std::vector<Snake> same;
  StrBuf added;
  while (!rh->Cancelled(0)) {
    DmrRev* r = dc.PrevRev();
    if (!r) break;
    if (DmtIsDeleting(r->REaction)) continue;
    Error oe;
    std::unique_ptr<Lbr> archive(rh->OpenRevArchive(*r, kRhArchiveExpanded, kAuditAnnotate, &oe));
    if (!archive) {
      rh->ReportError(&oe);
      continue;
    }
    if (last && byBytes && reads && reads->Edits(last.get(), archive.get(), &same, &added)) {
      a->AddEdited(same.data(), added, r->RErev, r->REchange);
    } else {
      if (a->NeedsPrevious()) {
        FileSys* before = ReadRevision(last.get(), lastSize, e);
        if (before) a->Previous(before, e);
        if (e->Test()) return false;
      }
      FileSys* copy = ReadRevision(archive.get(), r->REsize, &oe);
      if (!copy) {
        rh->ReportError(&oe);
        continue;
      }
      a->AddRevision(copy, r->RErev, r->REchange, e);
      if (e->Test()) return false;
    }
    last = std::move(archive);
    lastSize = r->REsize;
  }
  return true;
}

void Header(Rh* rh, const AnnotateSettings& s, const DmrRev& head) {
  if (rh->Tagged()) {
    rh->SetVar("depotFile", head.REdfile);
    rh->SetVar("rev", DmtFmtInt(head.RErev));
    rh->SetVar("change", DmtFmtInt(head.REchange));
    rh->SetVar("action", DmtFmtAction(head.REaction, rh->ActionNameLevel()));
    rh->SetVar("type", DmtFmtFileType(&head.REtype, 0));
    rh->SetVar("time", DmtFmtInt(head.REdate));
    rh->Invoke(QXTag::c_FstatInfo);
  } else if (!s.quiet) {
    Error msg;
    DmpDeltasCredit::FormatRow(head, rh->ActionNameLevel(), &msg);
    rh->ReportError(&msg);
  }
}

void Lines(Rh* rh, const AnnotateSettings& s, const DmrRev& head, LineAnnotation* a,
           const AnnotationSet* set) {
  int headBound = s.byChange ? head.REchange : head.RErev;
  int lower, upper;
  StrRef text;
  while (!rh->Cancelled(0)) {
    AnnotatedLine* l = a->NextLine(&lower, &upper, &text, s.byChange);
    if (!l) break;
    if (!s.all && upper < headBound) continue;
    if (rh->Tagged()) {
      rh->SetVar("upper", DmtFmtInt(upper));
      rh->SetVar("lower", DmtFmtInt(lower));
      rh->SetVar("data", text);
      RhUntranslatedVars(rh, head.REtype, "data");
      int i = 0;
      for (const AnnotatedLine* c = set ? l->credit : nullptr; c; c = c->credit, ++i) {
        const StrPtr* name = set->NameOf(c);
        StrBuf n;
        n << "depotFile" << i;
        rh->SetVar(n.Text(), name ? *name : StrRef());
        n.Clear();
        n << "upper" << i;
        rh->SetVar(n.Text(), DmtFmtInt(s.byChange ? c->upperChange : c->upperRev));
        n.Clear();
        n << "lower" << i;
        rh->SetVar(n.Text(), DmtFmtInt(s.byChange ? c->lowerChange : c->lowerRev));
      }
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      StrBuf data;
      data << lower;
      if (s.all) data << "-" << upper;
      data << ": " << text;
      rh->OutputText(data, RhContentTrans(head.REtype));
    }
  }
}

// One annotated file; a failure ends its annotation, not the command.
void AnnotateFile(Rh* rh, const AnnotateSettings& s, DmpDeltasCredit& dc, const DmrRev& head) {
  Header(rh, s, head);
  if ((head.REtype & kTypeBinaryClass) && !s.binaryToo) {
    Error msg;
    msg.Set(MsgServer::FilesDiffer);
    rh->ReportError(&msg);
    return;
  }
  Error fe;
  LbrRcsReads reads;
  LineAnnotation* a = new LineAnnotation(s.diffFlags);
  std::unique_ptr<LineAnnotation> own;
  std::unique_ptr<AnnotationSet> set;
  if (s.followAll) {
    set.reset(new AnnotationSet(s.diffFlags));
    set->Add(&head.REdfile, a);
  } else {
    own.reset(a);
  }
  if (!AddRevisions(rh, dc, a, &fe)) {
    rh->ReportError(&fe);
    return;
  }
  if (set) {
    while (DmrRev* newest = dc.NextArray()) {
      LineAnnotation* source = new LineAnnotation(s.diffFlags);
      set->Add(&newest->REdfile, source);
      if (!AddRevisions(rh, dc, source, &fe)) {
        rh->ReportError(&fe);
        return;
      }
    }
    while (DmpCredit* c = dc.NextCredit()) {
      set->Credit(c->fromFile, c->startRev, c->endRev, c->toFile, c->toRev, &fe);
      if (rh->ReportIfError(&fe)) return;
    }
    a->Rewind();
  }
  Lines(rh, s, head, a, set.get());
}

}  // namespace

void userAnnotate(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("annotate"), Options::OPT_SOME, MsgServer::UseAnnotate, e);
  if (e->Test()) return;

  AnnotateSettings s;
  s.all = opts['a'] != nullptr;
  s.followAll = opts['I'] != nullptr;
  s.followBranches = opts['i'] != nullptr && !s.followAll;
  s.byChange = opts['c'] || opts['i'] || opts['I'];
  s.quiet = opts['q'] != nullptr;
  s.binaryToo = opts['t'] != nullptr;
  s.diffFlags = opts['d'];

  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedReadArchive, e)) return;

  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessRead, e);
  if (e->Test()) return;

  for (int i = 0; i < args.Count(); ++i) {
    Error ae;
    const StrPtr* arg = args.Arg(i);
    fm.SetArg(arg, kDmArgAtOrBefore, &ae);
    if (rh->ReportIfError(&ae)) continue;
    DmpDeltasCredit dc(&fm, s.followBranches, s.followAll, arg, e);
    if (e->Test()) break;
    while (!rh->Cancelled(0)) {
      DmrRev* head = dc.NextFile();
      if (!head) break;
      if (!s.all && DmtIsDeleting(head->REaction)) continue;
      AnnotateFile(rh, s, dc, *head);
    }
    if (e->Test() || rh->Cancelled(0)) break;
    Error empty;
    dc.EmptyResult(arg, &empty);
    rh->ReportError(&empty);
  }
  rh->EndCommand(e);
}
