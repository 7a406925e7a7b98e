// "user-resolve" and "user-reresolve": the pending resolves of the client's
// opened files, each kind of each file handed to the client to settle;
// "dm-ResolvedFile", the client's answers, recorded in the pending-resolve
// and working rows; and "user-resolved", the resolves already accepted.

#include <string.h>

#include <memory>

#include "net/qxtag.h"
#include "server/db/dbatomic.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmspecdomain.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpresolve.h"
#include "server/dm/proc/dmpresolved.h"
#include "server/dm/serverlocks.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhpack.h"
#include "support/error.h"
#include "support/handler.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// Walks the pending resolves of the client's files, sends each kind of each file to the client and
// records the decisions that come back. userResolve installs a DmResolveData under a handle name
// and passes its rows to ContentStep or ActionStep, which send signed copies of the database rows.
// While those steps flush the connection, the client's answers arrive at dmResolvedFile, which
// finds the same state and picks a handler by "confirm2". That state must therefore live until the
// last flush. The handlers trust no memory of the prompt: they rebuild the rows from the answer,
// write them, then report. userResolved only lists resolves that are done.
const char kResolveData[] = "resolveData";
const char kHandle[] = "resolve";
constexpr int kArgMask = Options::OPT_ONE | Options::OPT_TWO | Options::OPT_THREE |
                         Options::OPT_MORE | Options::OPT_MAKEONE;
// Client API levels: tagged start rows, tagged rows for every mode, how
// words naming moves, tagged resolved rows.
constexpr int kLevelTaggedStart = 57;
constexpr int kLevelTaggedAll = 68;
// Compared with >, so API level 65 is the first whose "how" words name moves.
constexpr int kLevelHowMoves = 64;
// Also compared with >: userResolved sends tagged rows from API level 55 on.
constexpr int kLevelTaggedResolved = 54;
// How codes of content results.
constexpr int kHowMerged = 0, kHowTheirs = 4, kHowIgnored = 6, kHowDeleted = 8, kHowEdit = 12;

// What the flags of one userResolve ask for, passed unchanged to each step. A letter of 0 means
// that -a was not given, which is what makes the other kinds prompt. acceptCode is nonzero just
// for 'y' (1) and 't' (2); the other letters leave it 0 and differ through mergeAuto and letter.
struct ResolveOptions {
  int tagged = 0;
  int showBase = 0;
  int preview = 0;
  int previewPrompts = 0;
  int ignoreIsEdit = 0;
  int showAll = 0;
  StrBuf diffFlags;
  const char* mergeAuto = "none";
  char letter = 0;
  int acceptCode = 0;
};

// A variable that is not set compares as different, so callers need no null test of their own.
bool SameText(const StrPtr* s, const char* t) { return s && !strcmp(s->Text(), t); }

// The way from an answer back to the running userResolve. The result is null when nothing is
// installed under the name or when the handler is of another type, so callers test it before use.
DmResolveData* StateOf(Rh* rh) {
  StrRef name(kResolveData);
  Handler* h = rh->handles->Find(&name);
  return h ? dynamic_cast<DmResolveData*>(h->lastChance) : nullptr;
}

// The type as this client has to handle it, which depends on the client's own options as well as
// on the file's type.
StrBuf ClientType(Rh* rh, int type) {
  unsigned options = static_cast<unsigned>(rh->GetCaller()->Client().DOoptions);
  return StrBuf(DmtFmtClientFileType(&type, &options, 0, 0));
}

// Only the first character counts. No -a leaves the defaults, so the command stays interactive. An
// empty value or an unknown letter becomes 'm': for "x", letter ends as 'm', mergeAuto as "auto"
// and acceptCode as 0.
void AcceptMode(const StrPtr* a, ResolveOptions& o) {
  if (!a) return;
  o.letter = a->Length() ? a->Text()[0] : 0;
  switch (o.letter) {
    case 'y': o.mergeAuto = "auto"; o.acceptCode = 1; break;
    case 't': o.mergeAuto = "auto"; o.acceptCode = 2; break;
    case 'f': o.mergeAuto = "force"; break;
    case 's': o.mergeAuto = "safe"; break;
    default: o.letter = 'm'; o.mergeAuto = "auto"; break;
  }
}

// For a shelf, RSffile holds a numeric path in place of a depot file. FromName finds the name to
// show, and the shelf's number goes out separately as "shelvedChange".
void FromVars(Rh* rh, const DmResolveRow& row) {
  StrBuf from, rev;
  DmResolveData::FromName(row, from, rev);
  rh->SetVar("fromFile", from);
  rh->SetVar("startFromRev", DmtFmtRev(&row.resolve.RSsfrev));
  rh->SetVar("endFromRev", DmtFmtRev(&row.resolve.RSefrev));
  if (DmtIsNumericDepotPath(row.resolve.RSffile))
    rh->SetVar("shelvedChange", DmtFmtNumAfterPrefix(row.resolve.RSffile));
}

// A type chosen by its own resolve stands whatever the content's takes.
bool TypeDecided(const DmrResolve& r) { return (r.RSstate & DmResolveDone(kResolveFiletype)) != 0; }

// Only the two three-way methods have names of their own; whatever else reaches here is called
// "2wayraw".
const char* ContentType(int method) {
  return method == kResolveTypedMerge ? "3wayraw" : method == kResolveTextMerge ? "3waytext" : "2wayraw";
}

// The rows go out signed because the client hands them back and the handlers write what they
// unpack. Leaving out workRec has a meaning: RecordContent then leaves the working row as it
// stands.
void PackRows(Rh* rh, const DmResolveRow& row, bool work) {
  PackSignedRecordVar(rh, "integRec", RhTableSchema(kDmtTabResolve), &row.resolve);
  if (work) PackSignedRecordVar(rh, "workRec", RhTableSchema(kDmtTabWorking), &row.yours);
}

// Names the callbacks for a merge the client settles. "confirm2" tells dmResolvedFile which
// handler records the result, and "tag" travels along so that the handler reports in the form the
// command was asked for.
void AnswerNames(Rh* rh, const ResolveOptions& o) {
  rh->SetVar("mergeConfirm", "dm-ResolvedFile");
  rh->SetVar("confirm2", "server-ResolvedContent");
  rh->SetVar("mergeDecline", "dm-ResolvedFailed");
  if (o.tagged) rh->SetVar("tag", "");
}

// The client acknowledges an accepted revision; its answer records the
// result. work (null for files opened for edit) is the working row to keep.
void Accepted(Rh* rh, const ResolveOptions& o, const DmResolveRow& row, const DmrWorking* work,
              const unsigned char* digest, const char* how, bool morePending) {
  // The digest goes with the working row only, since without a row to update RecordContent has no
  // use for it.
  if (work) {
    StrBuf d;
    DmtFmtDigest(digest, d);
    rh->SetVar(QXTag::v_digest, d);
    PackSignedRecordVar(rh, "workRec", RhTableSchema(kDmtTabWorking), work);
  }
  PackRows(rh, row, false);
  rh->SetSignedFunc2("dm-Transfer", 0, nullptr);
  rh->SetVar(QXTag::v_mergeHow, how);
  rh->SetVar(QXTag::v_confirm, "dm-ResolvedFile");
  rh->SetVar("confirm2", "server-ResolvedContent");
  if (o.tagged) rh->SetVar("tag", "");
  rh->InvokeDuplex(QXTag::c_Ack);
  // When further kinds of this file are pending, the answer is taken in now, so that the next step
  // sees the row as this one left it. Otherwise it may wait for the flush that ends the argument.
  if (morePending) rh->FlushDuplex();
}

// Their revision into the workspace file: a proxy that caches it delivers
// it itself, with vars setting what its answer carries; else the server
// sends it. override lets the client replace a read-only file.
template <class Vars>
void DeliverTheirs(Rh* rh, const DmrRev& theirs, const StrPtr& local, int clientType, int override,
                   Vars vars, Error* e) {
  // Two ways to the same file. SendFile does the whole job when the server delivers, and vars is
  // then never called. On the proxy way the type, audit line, permissions and answer variables
  // must all be set before the one Invoke, which is skipped when e is set.
  DmrRev rev = theirs;
  if (!rh->ProxyCacheable(rev)) {
    rh->SendFile(override, 1, local, kHandle, rev, clientType, kAuditResolve, e);
    return;
  }
  rh->TransferType(rev);
  rh->AuditFileAccess(rev, kAuditResolve, 1);
  rh->SetVar(QXTag::v_path, local);
  if (!override) rh->SetNoClobber(clientType, 0);
  rh->SetPermsVar(rev.REtype, 0);
  vars();
  rh->SetVar(QXTag::v_handle, kHandle);
  rh->SetTypeVar(rev.REtype, 0, 0);
  rh->SetFaultFileVars(rev, e);
  if (!e->Test()) rh->Invoke("px-DeliverFile");
}

// Starts with the row or message that announces the resolve and stops there for a preview. After
// that the method decides who does the work: the client merges two files, the archive callbacks
// merge three, or a side already chosen is only acknowledged. A file that does not map to a local
// path is reported and left pending.
void ContentStep(Rh* rh, const ResolveOptions& o, DmResolveRow& row, bool morePending, Error* e) {
  Error le;
  const StrPtr* localP = rh->GetCaller()->ClientPathToLocal(row.resolve.RStfile, &le);
  if (!localP) {
    rh->ReportError(&le);
    return;
  }
  StrBuf local(*localP);
  // A file deleted on their side has no content to describe, so even a tagged client gets the
  // plain message, and nothing further is sent for it.
  if (o.tagged && row.method != kResolveTheirsDeleted) {
    rh->SetVar("clientFile", local);
    FromVars(rh, row);
    if (row.method == kResolveTypedMerge) {
      rh->SetVar("baseType", DmtFmtFileType(&row.base.REtype, 0));
      rh->SetVar("headType", DmtFmtFileType(&row.theirs.REtype, 0));
    }
    if (row.method == kResolveTextMerge && o.showBase && DmResolveData::HasBase(row, 1)) {
      rh->SetVar("baseFile", row.base.REdfile);
      rh->SetVar("baseRev", DmtFmtRev(&row.base.RErev));
    }
    rh->SetVar("resolveType", "content");
    rh->SetVar("contentResolveType", ContentType(row.method));
    rh->Invoke(QXTag::c_FstatInfo);
  } else {
    Error msg;
    DmResolveData::ResolveStartMessage(row, local, kResolveContent, o.showBase, &msg);
    rh->ReportError(&msg);
    if (row.method == kResolveTheirsDeleted) return;
  }
  if (o.preview || row.method == kResolveTheirsDeleted) return;

  const int act = row.yours.WOaction;
  // These three actions keep their working row as it is when content is resolved, so workRec is
  // left out for them, and the merged file is made writable. Other actions send the row along, to
  // have its digest and type brought up to date.
  const bool openedForEdit = act == DmtActAdd || act == DmtActEdit || act == DmtActMoveAdd;
  auto perms = [&] {
    if (openedForEdit) rh->SetVar("mergePerms", "rw");
    else rh->SetMergePerms(row.yours.WOtype, 0);
  };
  if (o.ignoreIsEdit) rh->SetVar("ignoreIsEdit", "");

  switch (row.method) {
    case kResolveTwoWay: {
      // Opened before anything is sent, so a missing archive leaves through e with no merge begun
      // on the client.
      std::unique_ptr<Lbr> theirs(rh->OpenRevArchive(row.theirs, 2, kAuditResolve, e));
      if (!theirs) return;
      rh->SetVar(QXTag::v_path, local);
      rh->SetTypeVar(row.yours.WOctype, 0, 0);
      rh->SetVar("type2", ClientType(rh, row.yours.WOctype));
      rh->SetVar("type3", ClientType(rh, row.theirs.REtype));
      if (row.base.RErev) {
        StrBuf d;
        DmtFmtDigest(row.base.REdigest, d);
        rh->SetVar(QXTag::v_digest, d);
      }
      rh->SendLbrContent(kHandle, theirs.get(), QXTag::c_OpenMerge2, QXTag::c_WriteMerge, nullptr, e);
      if (rh->Cancelled(0)) return;
      // Once content has been sent, the merge on the client has to be closed even after an error.
      // In that case the close carries neither rows nor callback names, so it asks for no decision
      // to be recorded.
      if (!e->Test()) {
        PackRows(rh, row, !openedForEdit);
        PackSignedRecordVar(rh, "depotRec", RhTableSchema(kDmtTabRev), &row.theirs);
        rh->SetSignedFunc2("dm-Transfer", 0, nullptr);
        rh->SetVar("mergeAuto", o.mergeAuto);
        AnswerNames(rh, o);
        perms();
      }
      rh->SetVar(QXTag::v_handle, kHandle);
      // The flush waits for the client's answer, so the decision on this file is handled before
      // the next row is read.
      rh->InvokeDuplex(QXTag::c_CloseMerge);
      rh->FlushDuplex();
      break;
    }
    case kResolveTypedMerge:
    case kResolveTextMerge: {
      const bool binary = row.method == kResolveTypedMerge;
      // What the archive callbacks act on travels signed.
      unsigned options = static_cast<unsigned>(rh->GetCaller()->Client().DOoptions);
      int yourType = row.yours.WOctype;
      rh->SetSignedVar(QXTag::v_path, local);
      rh->SetSignedVar("type", StrBuf(DmtFmtClientFileType(&yourType, &options, binary, 0)));
      rh->SetSignedVar("type2", ClientType(rh, row.yours.WOctype));
      rh->SetSignedVar("type3", ClientType(rh, row.theirs.REtype));
      // A base revision of 0 means there is no base, and their type stands in for it so that
      // "type4" is always set.
      rh->SetSignedVar("type4", ClientType(rh, row.base.RErev ? row.base.REtype : row.theirs.REtype));
      PackRows(rh, row, !openedForEdit);
      PackSignedRecordVar(rh, "depotRec", RhTableSchema(kDmtTabRev), &row.theirs);
      if (row.base.RErev) PackSignedRecordVar(rh, "baseDepotRec", RhTableSchema(kDmtTabRev), &row.base);
      // A depot revision equal to yours lets the server merge from it.
      DmResolveData* rd = StateOf(rh);
      if (const DmrRev* y = rd ? rd->WorkingRev(row) : nullptr) {
        StrBuf d;
        DmtFmtDigest(y->REdigest, d);
        rh->SetVar("serverDigest", d);
        PackSignedRecordVar(rh, "yourDepotRec", RhTableSchema(kDmtTabRev), y);
      }
      rh->SetSignedVar(QXTag::v_handle, StrRef("integ"));
      rh->SetSignedFunc2("dm-Transfer", 0, nullptr);
      if (o.showAll) rh->SetVar("showAll", "");
      StrBuf flags(o.diffFlags);
      // Without a base revision a "t" is added to the flags given: "b" becomes "bt", and no flags
      // at all become "t". With a base they go out as given, or not at all when empty.
      if (!row.base.RErev) flags << "t";
      if (flags.Length()) rh->SetVar(QXTag::v_diffFlags, flags);
      StrBuf name;
      // A revision taken from a shelf is named by the shelf, since the numeric path in RSffile is
      // not a name a user would know.
      if (DmtIsNumericDepotPath(row.resolve.RSffile)) DmResolveData::ShelvedName(row, name);
      else DmResolveData::RevName(row.theirs, name);
      StrBuf baseName;
      DmResolveData::RevName(row.base, baseName);
      rh->SetVar("baseName", baseName);
      rh->SetVar("theirName", name);
      rh->SetVar("yourName", row.resolve.RStfile);
      perms();
      rh->SetVar("mergeAuto", o.mergeAuto);
      AnswerNames(rh, o);
      if (binary) rh->SetVar("asBinary", "");
      // The merge callback writes the audit line of the content it reads.
      if (rh->GetServer()->GetAuditLog() && rh->GetServer()->AuditOn())
        for (const char* name : {QXTag::v_client, QXTag::v_user, QXTag::v_host})
          if (StrPtr* v = rh->GetVar(name)) rh->SetVar(name, *v);
      // The four names here serve the transfer of the client's file to the archive side. The final
      // decision comes back through "mergeConfirm", set by AnswerNames above, which is why this
      // case flushes twice.
      rh->SetVar(QXTag::v_open, "lbr-OpenMerge");
      rh->SetVar(QXTag::v_write, "lbr-WriteFile");
      rh->SetVar(QXTag::v_confirm, "lbr-MergeFile3");
      rh->SetVar(QXTag::v_decline, "lbr-ForsakeFile");
      rh->SetClientRootVar();
      rh->InvokeDuplex(QXTag::c_SendFile);
      // The first flush brings the client's file and the merge; the second
      // the client's answer to it.
      rh->FlushDuplex();
      rh->FlushDuplex();
      break;
    }
    case kResolveAcceptYours: {
      DmrWorking w = row.yours;
      // Keeping yours takes the type back to WOctype, unless the file-type resolve was done
      // before: that choice must not be undone by the content's.
      if (!TypeDecided(row.resolve)) w.WOtype = w.WOctype;
      Accepted(rh, o, row, openedForEdit ? nullptr : &w, row.yours.WOdigest, "yours", morePending);
      break;
    }
    case kResolveAcceptTheirs: {
      DmrRev theirs = row.theirs;
      // If the 0x30 bits differ, the whole 0xf0 group is taken from yours. Theirs 0x13 with yours
      // 0x20 gives 0x03 | 0x20 = 0x23. Theirs 0x53 with yours 0x10 stays 0x53, since the 0x30 bits
      // agree and the 0x40 bit alone does not count.
      if ((theirs.REtype & 0x30) != (row.yours.WOtype & 0x30))
        theirs.REtype = (theirs.REtype & ~0xf0) | (row.yours.WOtype & 0xf0);
      DmrWorking w = row.yours;
      // Once theirs is in place, the client's file has the type the row is opened with.
      // RecordContent makes the same assignment when it records the answer.
      w.WOctype = w.WOtype;
      // The client keeps the file theirs replaces, to put back should the
      // record of the resolve not stand (ResolvedContent).
      rh->SetVar("keepReplaced", "");
      // Override is 1 here because the user chose to replace the file, while ResolvedBranch passes
      // 0 and leaves a writable file protected by the no-clobber setting.
      DeliverTheirs(rh, theirs, local, row.yours.WOctype, 1, [&] {
        if (!openedForEdit) {
          StrBuf d;
          DmtFmtDigest(theirs.REdigest, d);
          rh->SetVar(QXTag::v_digest, d);
          PackRecordVar(rh, "workRec", RhTableSchema(kDmtTabWorking), &w);
        }
        PackRecordVar(rh, "integRec", RhTableSchema(kDmtTabResolve), &row.resolve);
        rh->SetVar(QXTag::v_mergeHow, "theirs");
        rh->SetVar(QXTag::v_confirm, "dm-ResolvedFile");
        rh->SetVar("confirm2", "server-ResolvedContent");
        if (o.tagged) rh->SetVar("tag", "");
      }, e);
      if (e->Test()) return;
      rh->SetVar(QXTag::v_handle, kHandle);
      // The answer brings this back if the file was replaced, and PutBackIfRefused looks for it to
      // know that there is something to undo.
      rh->SetVar("mergeKept", "");
      Accepted(rh, o, row, openedForEdit ? nullptr : &w, theirs.REdigest, "theirs", morePending);
      break;
    }
    default:
      break;
  }
}

// Indexed by kind, so the entries must stay in the order of the kind constants. A new kind needs
// an entry here, a place in kOrder and a row in the table of dmResolvedFile.
const char* const kConfirm2[] = {"server-ResolvedContent", "server-ResolvedFiletype",
                                "server-ResolvedBranch",  "server-ResolvedDelete",
                                "server-ResolvedMove",    "server-ResolvedTrait"};
// Below this level a client cannot prompt for the kinds other than content.
constexpr int kLevelActionPrompt = 70;
// Compared with >, so level 54 is the first to get the prompt texts. The level above is tested
// with < and >=, so there 70 itself is enough.
constexpr int kLevelPromptTexts = 53;

// The option variable that names a prompt's choice.
const char* ChoiceOption(int choice) {
  // The numbers are those of ResolvePrompt::choice. A value outside 0 to 2 means there is no
  // suggestion, and the prompt then proposes to skip.
  switch (choice) {
    case 0: return "rOptMerge";
    case 1: return "rOptYours";
    case 2: return "rOptTheirs";
    default: return "rOptSkip";
  }
}

// Fills in what the client needs to show a prompt. The fixed texts go only to clients that take
// them, but the title and the actions go to all of them. The action texts also come back with the
// answer, where ChosenAction reads the type or path out of them.
void PromptVars(Rh* rh, ResolvePrompt& prompt) {
  if (rh->ClientLevel() > kLevelPromptTexts) {
    const struct {
      const char* name;
      const ErrorId& id;
    } texts[] = {
        {"rOptAuto", MsgServer::ResolveOptAuto},       {"rOptHelp", MsgServer::ResolveOptHelp},
        {"rOptMerge", MsgServer::ResolveOptMerge},     {"rOptSkip", MsgServer::ResolveOptSkip},
        {"rOptTheirs", MsgServer::ResolveOptTheirs},   {"rOptYours", MsgServer::ResolveOptYours},
        {"rPromptMerge", MsgServer::ResolvePromptMerge},
        {"rPromptTheirs", MsgServer::ResolvePromptTheirs},
        {"rPromptYours", MsgServer::ResolvePromptYours},
        {"rPromptType", MsgServer::ResolvePromptType}, {"rUserError", MsgServer::ResolveUserError},
        {"rUserHelp", MsgServer::ResolveUserHelp},
    };
    for (const auto& t : texts) rh->SetMessageVar(t.name, t.id);
  }
  rh->SetErrorVar("rActionType", &prompt.title);
  rh->SetErrorVar("rActionTheirs", &prompt.theirsText);
  rh->SetErrorVar("rActionYours", &prompt.yoursText);
  // Not every kind can be merged. Without a merge text the variable stays unset, and an answer of
  // "rOptMerge" then fails in ChosenAction.
  if (prompt.mergeText.GetId(0)) rh->SetErrorVar("rActionMerge", &prompt.mergeText);
  rh->SetVar("rAutoResult", ChoiceOption(prompt.choice));
  rh->SetMessageVar("rUserPrompt", prompt.choice == 3 ? MsgServer::ResolveUserPrompt2
                                                      : MsgServer::ResolveUserPrompt);
}

// The option -a takes at a prompt (for a kind whose content is kept as
// yours, yours), or none: that kind is skipped.
const char* AutoResult(const ResolveOptions& o, const DmResolveRow& row, const ResolvePrompt& prompt) {
  // The order of the tests matters. With 'y', yours wins whatever is suggested. With 's' and
  // choice 0 no test matches, so the kind is skipped, while 'm' with choice 0 gives "rOptMerge".
  // With choice 3 only 'y', 't' or a kept content yields an option.
  if (o.acceptCode == 1 || row.method == kResolveAcceptYours ||
      (o.acceptCode == 0 && prompt.choice == 1))
    return "rOptYours";
  if (o.acceptCode == 2 || (o.acceptCode == 0 && prompt.choice == 2)) return "rOptTheirs";
  if (o.letter != 's' && prompt.choice == 0) return "rOptMerge";
  return nullptr;
}

void Report(Rh* rh, const DmrResolve& r, int tagged);

// What a file-type decision tells once made: the file reopened with the
// type taken, or the record of yours kept.
void TellFiletype(Rh* rh, const DmrWorking& w, const StrPtr* type, const DmrResolve& said,
                  bool tagged) {
  // A null type means that yours was kept, and the record says so. With a type taken, a tagged
  // client is told nothing more here, while others see the file reopened with its new type.
  if (!type) {
    Report(rh, said, tagged);
    return;
  }
  if (tagged) return;
  Error msg;
  msg.Set(MsgDm::ReopenData) << w.WOdfile << DmtFmtRev(&w.WOwrev) << "" << *type;
  rh->ReportError(&msg);
}

void ReportSkipped(Rh* rh, const StrPtr& local) {
  Error msg;
  msg.Set(MsgServer::ResolvedSkipped) << local;
  rh->ReportError(&msg);
}

// A preview under -a says what the file-type decision would: the choice
// that mode makes, in the resolve's own words.
void PreviewFiletype(Rh* rh, const ResolveOptions& o, const DmResolveRow& row, const StrPtr& local) {
  // Runs the same choice as the real command but on a copy of the resolve record, so nothing is
  // written and the row stays pending.
  ResolvePrompt prompt;
  DmResolveData::ActionPrompt(kResolveFiletype, row, &prompt);
  const char* result = AutoResult(o, row, prompt);
  if (!result) {
    ReportSkipped(rh, local);
    return;
  }
  DmrResolve said = row.resolve;
  said.RShow = kHowIgnored;
  const StrPtr* type = nullptr;
  // strcmp is nonzero for a difference: anything but yours takes a type, from mergeText unless the
  // option is "rOptTheirs". The type sits in the "type" entry of that message's dictionary.
  if (strcmp(result, "rOptYours")) {
    const Error& text = strcmp(result, "rOptTheirs") ? prompt.mergeText : prompt.theirsText;
    type = text.GetDict() ? text.GetDict()->GetVar("type") : nullptr;
  }
  TellFiletype(rh, row.yours, type, said, o.tagged);
}

// The kinds other than content: the start row or message, then the prompt,
// which the client answers or, under -a, acknowledges with the choice made.
void ActionStep(Rh* rh, const ResolveOptions& o, DmResolveRow& row, int kind, Error* e) {
  (void)e;
  Error le;
  const StrPtr* localP = rh->GetCaller()->ClientPathToLocal(row.resolve.RStfile, &le);
  if (!localP) {
    rh->ReportError(&le);
    return;
  }
  StrBuf local(*localP);
  int k = kind;
  const bool interactive = !o.letter;
  // Both levels have to reach 70 for a prompt. Under -a this test does not apply, because the
  // client then only acknowledges a choice the server has made.
  if (interactive &&
      (rh->ClientLevel() < kLevelActionPrompt || rh->ApiLevel() < kLevelActionPrompt)) {
    Error msg;
    msg.Set(MsgServer::ActionResolve111) << local << DmtFmtResolveType(&k);
    rh->ReportError(&msg);
    return;
  }
  if (o.tagged) {
    rh->SetVar("clientFile", local);
    FromVars(rh, row);
    if (o.showBase && DmResolveData::HasBase(row, 1)) {
      rh->SetVar("baseFile", row.base.REdfile);
      rh->SetVar("baseRev", DmtFmtRev(&row.base.RErev));
      if (kind == kResolveFiletype) rh->SetVar("baseType", DmtFmtFileType(&row.base.REtype, 0));
    }
    if (kind == kResolveMove) rh->SetVar("contentTheirs", row.theirs.REdfile);
    rh->SetVar("resolveType", DmtFmtResolveType(&k));
    rh->Invoke(QXTag::c_FstatInfo);
  } else {
    Error msg;
    DmResolveData::ResolveStartMessage(row, local, kind, o.showBase, &msg);
    rh->ReportError(&msg);
  }
  // A plain preview ends at the start row, while one with -N goes on to build the prompt so that
  // the client can show it.
  if (o.preview && !o.previewPrompts) {
    if (kind == kResolveFiletype && o.letter) PreviewFiletype(rh, o, row, local);
    return;
  }
  // Answers still on their way (the content of an earlier row of this
  // file) change the rows this prompt carries: they are recorded first.
  rh->FlushDuplex();
  ResolvePrompt prompt;
  // Traits are compared by the resolve state, as the row alone does not hold them; the other kinds
  // get their prompt from the row.
  if (kind == kResolveAttributes) {
    DmResolveData* rd = StateOf(rh);
    if (rd) rd->CompareTraits(row, &prompt, e);
  } else {
    DmResolveData::ActionPrompt(kind, row, &prompt);
  }
  PromptVars(rh, prompt);
  // No callback names or rows are set on this path, so a previewed prompt has nothing to answer
  // with.
  if (o.previewPrompts) {
    rh->SetVar("preview", "");
    rh->Invoke(QXTag::c_ActionResolve);
    return;
  }
  rh->SetVar(QXTag::v_confirm, "dm-ResolvedFile");
  rh->SetVar("confirm2", kConfirm2[kind]);
  rh->SetVar(QXTag::v_decline, "dm-ResolvedFailed");
  // The working row is sent for each action kind, even for files opened for edit, because
  // ReadAnswer fails when any of the three rows is missing.
  PackRows(rh, row, true);
  PackSignedRecordVar(rh, "depotRec", RhTableSchema(kDmtTabRev), &row.theirs);
  rh->SetSignedFunc2("dm-Transfer", 0, nullptr);
  if (o.tagged) rh->SetVar("tag", "");
  // Both ways end in the same handler. A prompt returns "rUserResult" as the user chose it, and
  // the acknowledgement carries the one set here. A null result sends no request, so the kind
  // stays pending.
  if (interactive) {
    rh->InvokeDuplex(QXTag::c_ActionResolve);
    rh->FlushDuplex();
    return;
  }
  if (const char* result = AutoResult(o, row, prompt)) {
    rh->SetVar("rUserResult", result);
    rh->InvokeDuplex(QXTag::c_Ack);
  } else {
    ReportSkipped(rh, local);
  }
  rh->FlushDuplex();
}

// Tells one recorded decision. For a shelf the name comes from RSbfile, since RSffile holds only
// the numeric path. A target that has no local path is shown as it stands in the record, so the
// report is still made.
void Report(Rh* rh, const DmrResolve& r, int tagged) {
  int how = r.RShow;
  StrBuf howWord(DmtFmtIntegHow(how, rh->ApiLevel() > kLevelHowMoves));
  StrBuf from(DmtIsNumericDepotPath(r.RSffile) ? r.RSbfile : r.RSffile);
  Error le;
  const StrPtr* local = rh->GetCaller()->ClientPathToLocal(r.RStfile, &le);
  StrBuf to(local ? *local : r.RStfile);
  if (tagged) {
    rh->SetVar("toFile", to);
    rh->SetVar("how", howWord);
    rh->SetVar("fromFile", from);
    rh->Invoke(QXTag::c_FstatInfo);
    return;
  }
  // Untagged, a merge from a shelf names the shelf, as its start line did.
  if (DmtIsNumericDepotPath(r.RSffile)) from << DmtFmtAtEqualsNum(r.RSffile);
  Error msg;
  msg.Set(MsgServer::ResolvedFile) << to << howWord << from;
  rh->ReportError(&msg);
}

// Moves one kind from pending to done and leaves the bits of the others alone. With content and
// file type both pending, finishing content leaves the file type still to do.
void MarkDone(DmrResolve& r, int kind) {
  r.RSstate = (r.RSstate & ~DmResolvePending(kind)) | DmResolveDone(kind);
}

void RecordContent(Rh* rh, DmResolveData* rd, Error* e);

// The client has already put the merge's result (or a branch decision's
// file) in place: when the record of it does not stand, the client puts
// its file back as it was.
void PutBackIfRefused(Rh* rh, const Error* e) {
  // Does nothing unless the record failed and the answer says that a file was replaced. Both are
  // needed: after a success the kept file must not come back, and without "mergeKept" there is
  // none.
  StrPtr* kept = rh->GetVar("mergeKept");
  if (!e->Test() || !kept) return;
  rh->SetVar("mergeKept", StrBuf(*kept));
  rh->Invoke(QXTag::c_UndoMerge);
}

// A wrapper, so that each early return of RecordContent, whichever step failed, still comes past
// the put-back.
void ResolvedContent(Rh* rh, DmResolveData* rd, Error* e) {
  RecordContent(rh, rd, e);
  PutBackIfRefused(rh, e);
}

// Unpacks the rows the client returned, works out the how and the new working row, then writes all
// of it in one group. An early return leaves before Commit, and the report comes after it, so the
// user hears only of decisions that were recorded.
void RecordContent(Rh* rh, DmResolveData* rd, Error* e) {
  DmrResolve r;
  if (!UnpackRecord(rh, "integRec", RhTableSchema(kDmtTabResolve), &r, e)) return;
  DmContext* dm = rh->GetDm();
  // The file's resolve records and its working row commit together, or
  // none of them (a journal that cannot take them leaves the resolve to
  // do); the group keeps each table locked, so they go in table order.
  DbAtomic group(dm->Tables(), false);
  DmrWorking w;
  bool putWorking = false;
  // An answer without this variable still marks the content done, but keeps the how in the record
  // and leaves the working row alone.
  if (StrPtr* how = rh->GetVar(QXTag::v_mergeHow)) {
    int result;
    if (!strcmp(how->Text(), "merged")) result = kHowMerged;
    else if (!strcmp(how->Text(), "theirs")) result = kHowTheirs;
    else if (!strcmp(how->Text(), "yours")) result = kHowIgnored;
    else if (!strcmp(how->Text(), "edit")) result = kHowEdit;
    else {
      e->Set(MsgDm::ResolveMissingWorking) << StrRef("how");
      return;
    }
    // A shelf's record carries no how of its own to keep: yours kept is
    // "ignored", as for an integrate.
    const int rowHow = DmtIsNumericDepotPath(r.RSffile) ? kHowIgnored : r.RShow;
    r.RShow = static_cast<unsigned char>(
        DmResolveMergeHow(rowHow, result, rh->GetVar("ignoreIsEdit") != nullptr));
    // The row is absent for files opened for add, edit or move/add, and putWorking then stays
    // false.
    if (UnpackOptionalRecord(rh, "workRec", RhTableSchema(kDmtTabWorking), &w)) {
      StrPtr* digest = rh->GetVar(QXTag::v_digest);
      bool write = true;
      // With merged, theirs or edit the client's file is new, so its type becomes the opened type
      // and the digest is replaced, or zeroed when the client sent none. An old digest left here
      // would describe content that is gone.
      if (result != kHowIgnored) {
        w.WOctype = w.WOtype;
        if (digest) DmtScanDigest(w.WOdigest, *digest, e);
        else memset(w.WOdigest, 0, sizeof w.WOdigest);
        if (e->Test()) return;
      } else {
        bool changed = false;
        if (!TypeDecided(r) && !DmtFileTypesCompatible(&w.WOtype, &w.WOctype)) {
          w.WOtype = w.WOctype;
          changed = true;
        }
        if (digest) {
          DmtScanDigest(w.WOdigest, *digest, e);
          if (e->Test()) return;
        }
        // Yours kept may change nothing. With compatible types and no digest sent, the row is not
        // written; a type put back or a digest is reason enough to write it.
        write = changed || digest;
      }
      putWorking = write;
    }
  }
  MarkDone(r, kResolveContent);
  StrPtr* force = rh->GetVar(QXTag::v_force);
  dm->MergeResolve(r, force ? force->Text() : nullptr, e);
  if (e->Test()) return;
  rd->UpdateRecord(r);
  if (DmtIsNumericDepotPath(r.RSffile)) {
    // The shelf's tracking row of this workspace file, fresh, as the
    // unshelve wrote it (target the shelved file, from the workspace file):
    // a row keyed by the workspace file would be read by nothing and stay.
    DmrResolve x;
    x.Init(r.RStfile, r.RSffile);
    dm->PutResolveX(x, e);
    if (e->Test()) return;
  }
  if (putWorking) {
    dm->PutWorking(w, e);
    if (e->Test()) return;
    rd->FindRecord(w);
  }
  group.Commit(e);
  if (e->Test()) return;
  Report(rh, r, rh->GetVar("tag") != nullptr);
}

// The rows an action prompt carried, as the client gives them back.
struct ActionAnswer {
  // option is a bare pointer into the text of "rUserResult", and copies of this struct share it,
  // so it is good only as long as that variable's text stays in place.
  DmrResolve r;
  DmrWorking w;
  DmrRev theirs;
  const char* option = "";
};

// All three rows must be there, and the first one missing ends the reading with e set. A missing
// choice is no error: it becomes "", which matches none of the options.
bool ReadAnswer(Rh* rh, ActionAnswer& a, Error* e) {
  if (!UnpackRecord(rh, "integRec", RhTableSchema(kDmtTabResolve), &a.r, e)) return false;
  if (!UnpackRecord(rh, "workRec", RhTableSchema(kDmtTabWorking), &a.w, e)) return false;
  if (!UnpackRecord(rh, "depotRec", RhTableSchema(kDmtTabRev), &a.theirs, e)) return false;
  StrPtr* result = rh->GetVar("rUserResult");
  a.option = result ? result->Text() : "";
  return true;
}

// The chosen action text, unmarshalled, and the how it records; false when
// the option names no action the prompt offered.
bool ChosenAction(Rh* rh, const char* option, Error& text, int& how) {
  // "rOptTheirs" gives 4, "rOptYours" 6 and "rOptMerge" 0. "rOptSkip" is not in the table, so a
  // skip returns false and the callers leave the resolve pending without an error.
  const struct {
    const char* option;
    const char* var;
    int how;
  } table[] = {{"rOptTheirs", "rActionTheirs", kHowTheirs},
               {"rOptYours", "rActionYours", kHowIgnored},
               {"rOptMerge", "rActionMerge", kHowMerged}};
  for (const auto& t : table) {
    if (strcmp(option, t.option)) continue;
    StrPtr* v = rh->GetVar(t.var);
    if (!v || !text.UnMarshall2(*v)) return false;
    text.Snap();
    how = t.how;
    return true;
  }
  return false;
}

// Marks the kind done, writes the record and only then updates the resolve state, so the state
// does not run ahead of a failed write. merge selects MergeResolve in place of a plain PutResolve.
void RecordDone(Rh* rh, DmResolveData* rd, DmrResolve& r, int kind, bool merge, Error* e) {
  MarkDone(r, kind);
  if (merge) rh->GetDm()->MergeResolve(r, nullptr, e);
  else rh->GetDm()->PutResolve(r, e);
  if (e->Test()) return;
  rd->UpdateRecord(r);
}

// Same order as RecordDone: the database first, the state after it.
void PutWorkingRow(Rh* rh, DmResolveData* rd, const DmrWorking& w, Error* e) {
  rh->GetDm()->PutWorking(w, e);
  if (!e->Test()) rd->FindRecord(w);
}

// Keeping yours records "ignored" and the kind done.
void KeepYours(Rh* rh, DmResolveData* rd, ActionAnswer& a, int kind, Error* e) {
  // The working row is not touched, since yours is what it already describes.
  a.r.RShow = kHowIgnored;
  RecordDone(rh, rd, a.r, kind, kind == kResolveMove || kind == kResolveAttributes, e);
  if (!e->Test()) Report(rh, a.r, rh->GetVar("tag") != nullptr);
}

void ResolvedFiletype(Rh* rh, DmResolveData* rd, Error* e) {
  ActionAnswer a;
  if (!ReadAnswer(rh, a, e)) return;
  Error text;
  int how = kHowIgnored;
  if (!ChosenAction(rh, a.option, text, how)) return;
  StrPtr* t = nullptr;
  // For yours, t stays null. That null later keeps the working row from being written and makes
  // TellFiletype report the record instead of a reopened file.
  if (how != kHowIgnored) {
    t = text.GetDict() ? text.GetDict()->GetVar("type") : nullptr;
    if (!t) {
      e->Set(MsgDm::ResolveMissingWorking) << StrRef("type");
      return;
    }
    int type = 0;
    DmtScanFileTypeFull(type, *t, e);
    if (e->Test()) return;
    a.w.WOtype = type;
  }
  // The resolve record and the working row together, in table order.
  DbAtomic group(rh->GetDm()->Tables(), false);
  // The record's how is what the submit takes the content from: a record
  // with a content decision, made or still to make, keeps that decision's
  // how whichever type was chosen. The report names the type's choice.
  DmrResolve said = a.r;
  said.RShow = static_cast<unsigned char>(how);
  const int contentBits = DmResolvePending(kResolveContent) | DmResolveDone(kResolveContent);
  // Say the content was merged (0) and their type is taken (4): the record keeps 0 and the report
  // says 4. If the record has no content bit, it takes the 4 too.
  if (!(a.r.RSstate & contentBits)) a.r.RShow = said.RShow;
  RecordDone(rh, rd, a.r, kResolveFiletype, false, e);
  if (!e->Test() && t) PutWorkingRow(rh, rd, a.w, e);
  if (!e->Test()) group.Commit(e);
  if (e->Test()) return;
  // Told after the commit, since an earlier message could announce a type that was never stored.
  TellFiletype(rh, a.w, t, said, rh->GetVar("tag") != nullptr);
}

// The second stage of branch and delete: the client has the file, or has
// it no more, when it calls confirm2 again.
void AskDone(Rh* rh, const ActionAnswer& a, const char* done) {
  // Sends the rows again, signed anew, because the next handler also works only from what the
  // answer carries. The flush makes the second stage run before this function returns to the
  // first.
  PackSignedRecordVar(rh, "integRec", RhTableSchema(kDmtTabResolve), &a.r);
  PackSignedRecordVar(rh, "workRec", RhTableSchema(kDmtTabWorking), &a.w);
  PackSignedRecordVar(rh, "depotRec", RhTableSchema(kDmtTabRev), &a.theirs);
  rh->SetSignedFunc2("dm-Transfer", 0, nullptr);
  rh->SetVar("rUserResult", a.option);
  rh->SetVar(QXTag::v_handle, kHandle);
  rh->SetVar(QXTag::v_confirm, "dm-ResolvedFile");
  rh->SetVar("confirm2", done);
  if (rh->GetVar("tag")) rh->SetVar("tag", "");
  rh->InvokeDuplex(QXTag::c_Ack);
  rh->FlushDuplex();
}

// A branch or delete decision's rows, written together.
bool RecordSecondStage(Rh* rh, DmResolveData* rd, ActionAnswer& a, int kind, int how, Error* e) {
  // True means that the record and the working row are both committed. On any failure the commit
  // is not reached, and the callers neither report nor go on to the client's file.
  a.r.RShow = static_cast<unsigned char>(how);
  DbAtomic group(rh->GetDm()->Tables(), false);
  RecordDone(rh, rd, a.r, kind, false, e);
  if (!e->Test()) PutWorkingRow(rh, rd, a.w, e);
  if (!e->Test()) group.Commit(e);
  return !e->Test();
}

// Yours is recorded at once. Theirs takes two stages: the file goes to the client first, and
// ResolvedBranchDone writes the rows after the client has answered. Other options leave the branch
// pending.
void ResolvedBranch(Rh* rh, DmResolveData* rd, Error* e) {
  ActionAnswer a;
  if (!ReadAnswer(rh, a, e)) return;
  if (!strcmp(a.option, "rOptYours")) {
    KeepYours(rh, rd, a, kResolveBranch, e);
    return;
  }
  if (strcmp(a.option, "rOptTheirs")) return;
  Error le;
  const StrPtr* localP = rh->GetCaller()->ClientPathToLocal(a.r.RStfile, &le);
  if (!localP) {
    rh->ReportError(&le);
    return;
  }
  StrBuf local(*localP);
  const bool tag = rh->GetVar("tag") != nullptr;
  // The client keeps the file theirs replaces, to put back should the
  // record of the decision not stand.
  rh->SetVar("keepReplaced", "");
  DeliverTheirs(rh, a.theirs, local, a.w.WOctype, 0, [&] {
    PackRecordVar(rh, "integRec", RhTableSchema(kDmtTabResolve), &a.r);
    PackRecordVar(rh, "workRec", RhTableSchema(kDmtTabWorking), &a.w);
    PackRecordVar(rh, "depotRec", RhTableSchema(kDmtTabRev), &a.theirs);
    rh->SetVar("rUserResult", a.option);
    rh->SetVar(QXTag::v_confirm, "dm-ResolvedFile");
    rh->SetVar("confirm2", "server-ResolvedBranchDone");
  }, e);
  if (e->Test()) return;
  if (tag) rh->SetVar("tag", "");
  rh->SetVar("mergeKept", "");
  AskDone(rh, a, "server-ResolvedBranchDone");
}

void ResolvedBranchDone(Rh* rh, DmResolveData* rd, Error* e) {
  ActionAnswer a;
  if (!ReadAnswer(rh, a, e)) return;
  a.w.WOaction = DmtActBranch;
  // The client now holds exactly their revision, so both types, the digest and the size are copied
  // from it. The row then describes the file that was delivered.
  a.w.WOtype = a.w.WOctype = a.theirs.REtype;
  memcpy(a.w.WOdigest, a.theirs.REdigest, sizeof a.w.WOdigest);
  a.w.WOsize = a.theirs.REsize;
  if (RecordSecondStage(rh, rd, a, kResolveBranch, DmtHowBranchFrom, e))
    Report(rh, a.r, rh->GetVar("tag") != nullptr);
  // Reached after a success as well, where it does nothing. After a failed record it has the
  // client restore the file that theirs replaced.
  PutBackIfRefused(rh, e);
}

void ResolvedDelete(Rh* rh, DmResolveData* rd, Error* e) {
  ActionAnswer a;
  if (!ReadAnswer(rh, a, e)) return;
  if (!strcmp(a.option, "rOptYours")) {
    KeepYours(rh, rd, a, kResolveDelete, e);
    return;
  }
  Error le;
  // The target of a move cannot take the deletion. The user is told, and the resolve stays pending
  // because nothing was recorded.
  if (a.w.WOaction == DmtActMoveAdd) {
    le.Set(MsgDm::DeleteMoved) << a.r.RStfile;
    rh->ReportError(&le);
    return;
  }
  const StrPtr* localP = rh->GetCaller()->ClientPathToLocal(a.r.RStfile, &le);
  if (!localP) {
    rh->ReportError(&le);
    return;
  }
  StrBuf local(*localP);
  // Recorded before the client removes the file: a record that does not
  // stand leaves her file where it was.
  ActionAnswer done = a;
  done.w.WOaction = DmtActDelete;
  // A failed record returns before the delete request is sent. This is the reverse of the branch
  // decision, where the file comes first and can be put back.
  if (!RecordSecondStage(rh, rd, done, kResolveDelete, kHowDeleted, e)) return;
  const bool tag = rh->GetVar("tag") != nullptr;
  rh->SendDeleteFile(1, local, kHandle, a.w.WOtype);
  if (tag) rh->SetVar("tag", "");
  // Sends done and not a, so that the report in the last stage shows the how that was recorded,
  // kHowDeleted (8).
  AskDone(rh, done, "server-ResolvedDeleteDone");
}

// The client has removed the file of a decision already recorded.
void ResolvedDeleteDone(Rh* rh, DmResolveData*, Error* e) {
  ActionAnswer a;
  if (ReadAnswer(rh, a, e)) Report(rh, a.r, rh->GetVar("tag") != nullptr);
}

void ResolvedTrait(Rh* rh, DmResolveData* rd, Error* e) {
  ActionAnswer a;
  if (!ReadAnswer(rh, a, e)) return;
  a.r.RShow = kHowIgnored;
  // Kept apart from e so that a trait that cannot be stored is only reported. The command goes on
  // with the other files, and the return below leaves this kind pending.
  Error failed;
  if (!strcmp(a.option, "rOptTheirs")) {
    a.r.RShow = kHowTheirs;
    a.w.WOtraitlot = a.theirs.REtraitlot;
    rh->GetDm()->PutTraits(&a.w.WOtraitlot, DmContext::TraitsShare, &failed);
    if (!failed.Test()) PutWorkingRow(rh, rd, a.w, &failed);
  } else if (!strcmp(a.option, "rOptMerge")) {
    a.r.RShow = kHowMerged;
    rd->ApplyTraits(a.r, a.w, &failed);
    if (!failed.Test()) PutWorkingRow(rh, rd, a.w, &failed);
  }
  if (failed.Test()) {
    rh->ReportError(&failed);
    return;
  }
  Report(rh, a.r, rh->GetVar("tag") != nullptr);
  RecordDone(rh, rd, a.r, kResolveAttributes, true, e);
}

// Theirs or the merged name: the client moves the file, and its answer
// runs the move callback through "server-ResolvedMoveDone".
void ResolvedMove(Rh* rh, DmResolveData* rd, Error* e) {
  // Yours is recorded here. For any other choice this function only prepares: it works out both
  // working rows and both records, signs them and asks the client to move its file. The writing is
  // left to ResolvedMoveDone.
  ActionAnswer a;
  if (!ReadAnswer(rh, a, e)) return;
  if (!strcmp(a.option, "rOptYours")) {
    KeepYours(rh, rd, a, kResolveMove, e);
    return;
  }
  Error text;
  int how = kHowIgnored;
  if (!ChosenAction(rh, a.option, text, how)) return;
  StrPtr* path = text.GetDict() ? text.GetDict()->GetVar("depotPath", e) : nullptr;
  if (!path) {
    // GetVar may have set e already. The general error is only for the case where the text has no
    // dictionary to look in.
    if (!e->Test()) e->Set(MsgServer::IllegalCommand);
    return;
  }
  StrBuf depotFile;
  DmtCheckEscapedFile(depotFile, *path, e);
  if (e->Test()) return;
  depotFile = *path;

  DmrWorking from, to;
  DmrResolve moved;
  Error me;
  rd->MoveTarget(a.w, depotFile, from, to, moved, &me);
  // Any message from MoveTarget stops the move, not just one that counts as an error, and the
  // resolve stays pending.
  if (!me.IsEmpty()) {
    rh->ReportError(&me);
    return;
  }
  DmCaller* caller = rh->GetCaller();
  Error le;
  const StrPtr* oldP = caller->ClientPathToLocal(a.w.WOcfile, &le);
  StrBuf oldLocal(oldP ? *oldP : StrRef());
  // Looked up only when the old path was found, so le holds the first failure and one report
  // serves for both.
  const StrPtr* newP = oldP ? caller->ClientPathToLocal(to.WOcfile, &le) : nullptr;
  if (!newP) {
    rh->ReportError(&le);
    return;
  }
  StrBuf newLocal(*newP);
  // The record of the move itself, settled, merged into the target's
  // records by the move callback.
  DmrResolve done = a.r;
  done.RShow = static_cast<unsigned char>(how);
  const bool tag = rh->GetVar("tag") != nullptr;
  DbSchema* working = RhTableSchema(kDmtTabWorking);
  DbSchema* resolve = RhTableSchema(kDmtTabResolve);
  rh->SetSignedVar("clientFile", to.WOcfile);
  rh->SetSignedVar("depotFile", to.WOdfile);
  rh->SetSignedVar("action", StrRef("edit"));
  // Signed, because dmResolvedFile picks both the signature check and the handler by this name,
  // and ResolvedMoveDone refuses an answer where it is not signed.
  rh->SetSignedVar("confirm2", StrRef("server-ResolvedMoveDone"));
  PackSignedRecordVar(rh, "depotRec", RhTableSchema(kDmtTabRev), &a.theirs);
  PackSignedRecordVar(rh, "workRec", working, &from);
  PackSignedRecordVar(rh, "workRec2", working, &to);
  PackSignedRecordVar(rh, "integRec", resolve, &moved);
  PackSignedRecordVar(rh, "integRec2", resolve, &done);
  rh->SetSignedFunc2("dm-MoveFile", 0, nullptr);
  rh->SetVar(QXTag::v_path, oldLocal);
  rh->SetVar(QXTag::v_path2, newLocal);
  rh->SetClientRootVar();
  rh->SetVar(QXTag::v_type, DmtFmtFileType(&to.WOtype, 0));
  rh->SetVar(QXTag::v_type2, DmtFmtFileType(&from.WOtype, 0));
  // Clients from level 70 on get this with the move itself. For older ones ResolvedMoveDone sends
  // a separate mode change.
  if (rh->ClientLevel() >= kLevelActionPrompt) rh->SetVar(QXTag::v_perm, "");
  if (rh->ClientOptions() & kDmDomainRmdir) rh->SetVar(QXTag::v_rmdir, "");
  rh->SetVar("rUserResult", a.option);
  if (tag) rh->SetVar("tag", "");
  rh->SetVar(QXTag::v_confirm, "dm-ResolvedFile");
  rh->InvokeDuplex(QXTag::c_MoveFile);
  rh->FlushDuplex();
}

// The client has moved the file: the move callback records both opened
// rows and the records, and the resolve state follows the new name.
void ResolvedMoveDone(Rh* rh, DmResolveData* rd, Error* e) {
  if (!rh->IsSignedVar("confirm2")) {
    e->Set(MsgServer::IllegalCommand);
    return;
  }
  DmrWorking from, to;
  DmrResolve done;
  DbSchema* working = RhTableSchema(kDmtTabWorking);
  // Unpacked before the move callback runs, because the state, the report and the mode change
  // further down need both rows.
  if (!UnpackRecord(rh, "workRec", working, &from, e)) return;
  if (!UnpackRecord(rh, "workRec2", working, &to, e)) return;
  if (!UnpackRecord(rh, "integRec2", RhTableSchema(kDmtTabResolve), &done, e)) return;
  dmMoveFile(rh, e);
  if (e->Test()) return;
  rh->FlushMoveBatch(2, e);
  if (e->Test()) return;
  // The record still carries the old target name. It is renamed before the state and the report
  // use it, so that later kinds of this file find it under its new name.
  done.RStfile = to.WOcfile;
  done.RSstate = (done.RSstate & ~DmResolvePending(kResolveMove)) | DmResolveDone(kResolveMove);
  rd->Moved(from.WOcfile, to, done);

  Error le;
  const StrPtr* localP = rh->GetCaller()->ClientPathToLocal(to.WOcfile, &le);
  StrBuf local(localP ? *localP : to.WOcfile);
  if (rh->GetVar("tag")) {
    rh->SetVar("clientFile", to.WOcfile);
    rh->SetVar("depotFile", to.WOdfile);
    rh->SetVar(QXTag::v_path, local);
    rh->SetVar("action", DmtFmtAction(to.WOaction, rh->ActionNameLevel()));
    // Change 0 is shown as "default", any other as its number.
    rh->SetVar("change", to.WOchange ? DmtFmtInt(to.WOchange) : StrRef("default"));
    rh->SetVar("type", DmtFmtFileType(&to.WOtype, 0));
    rh->SetVar("fromFile", done.RSffile);
    rh->Invoke(QXTag::c_FstatInfo);
  } else {
    Report(rh, done, 0);
  }
  // Older clients make a moved file plainly writable: its executable bit
  // comes back through a mode change.
  if (rh->ClientLevel() < kLevelActionPrompt && (to.WOtype & kFtExec)) {
    rh->SetVar(QXTag::v_path, local);
    rh->SetTypeVar(to.WOtype, 0, 0);
    rh->SetPermsVar(to.WOtype, 1);
    rh->SetClientRootVar();
    rh->Invoke(QXTag::c_ChmodFile);
  }
}

}  // namespace

// Reads the flags, starts the command and then runs one DmResolveData per argument. The kinds of a
// row are sent in a fixed order, and the answers are recorded by dmResolvedFile during the flushes
// in between. An error in e ends the loop, but EndCommand still runs.
void userResolve(Rh* rh, Error* e) {
  rh->SetLanguage();
  StrPtr* func = rh->GetVar("func");
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("resolve"), kArgMask, MsgServer::UseResolve, e);
  if (e->Test()) return;
  ResolveOptions o;
  AcceptMode(opts['a'], o);
  int kindMask;
  if (!DmResolveKindMask(opts['A'], kindMask)) {
    e->Set(MsgServer::UseResolve);
    return;
  }
  // Two commands share this function, and "user-reresolve" behaves as if -f had been given.
  const int force = opts['f'] || SameText(func, "user-reresolve");
  const int textMerge = opts['t'] || opts['b'];
  o.previewPrompts = opts['N'] != nullptr;
  // -N implies a preview, so the tests of o.preview below cover both flags.
  o.preview = opts['n'] || o.previewPrompts;
  o.showBase = opts['o'] != nullptr;
  o.ignoreIsEdit = opts['e'] != nullptr;
  o.showAll = opts['v'] != nullptr;
  if (StrPtr* d = opts['d']) o.diffFlags = *d;
  int byChange = 0, change = 0;
  if (StrPtr* c = opts['c']) {
    byChange = 1;
    DmtScanChange(change, *c, e);
    if (e->Test()) return;
  }
  // Both flags depend on the client: -as needs level 2 or higher and -v needs level 3 or higher.
  // The checks come before StartCommand, so a refusal touches nothing.
  if (o.letter == 's' && rh->ClientLevel() <= 1) {
    e->Set(MsgServer::NoSuppASflag);
    return;
  }
  if (o.showAll && rh->ClientLevel() <= 2) {
    e->Set(MsgServer::NoSuppVflag);
    return;
  }

  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  int needs = Rh::kNeedReadMeta;
  // A preview only reads metadata. A real resolve also reads archives and writes rows, so it asks
  // for more, and ForwardIfReplica gets the full list before any work is done.
  if (!o.preview) needs |= Rh::kNeedWriteMeta | Rh::kNeedReadArchive | Rh::kNeedBoundHere;
  if (rh->ForwardIfReplica(needs, e)) return;

  DmCaller* caller = rh->GetCaller();
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), caller, kDmAccessRead, e);
  if (e->Test()) return;
  if (!o.preview) {
    rh->GetCommandEnv()->CheckDiskSpace(kDmFsRoot | kDmFsJournal, 0, e);
    if (e->Test()) return;
  }
  rh->GetServerLocks()->Lock(StrRef("clients"), caller->Client().DOname, 0, e);
  if (e->Test()) return;

  // At API level 60 a preview, -ay or -at gets tagged rows, while an interactive run or -am does
  // not, as 60 is not above 68. From level 69 on each mode is tagged.
  if (rh->Tagged() && rh->ApiLevel() > kLevelTaggedStart)
    o.tagged = o.preview || o.acceptCode ? 1 : rh->ApiLevel() > kLevelTaggedAll;

  // Branch, delete and move come before content because they settle whether the file stays and
  // under which name. The file type and attributes follow once the content is decided.
  static const int kOrder[] = {kResolveBranch,  kResolveDelete,   kResolveMove,
                               kResolveContent, kResolveFiletype, kResolveAttributes};
  int argc = args.Count();
  for (int i = 0; i < argc && !e->Test(); ++i) {
    const StrPtr* argIn = args.Arg(i);
    StrBuf text;
    if (argIn) text = *argIn;
    Error ae;
    fm.SetArg(argIn ? &text : nullptr, kDmArgPlain, &ae);
    if (rh->ReportIfError(&ae)) continue;
    // On the heap and installed by name, because the callbacks have no other way to reach it:
    // StateOf looks it up in the handles of this same connection.
    DmResolveData* rd = new DmResolveData(&fm, force, textMerge, o.acceptCode, kindMask, byChange,
                                          change, e);
    if (e->Test()) {
      delete rd;
      break;
    }
    StrBuf name(kResolveData);
    rh->handles->Install(&name, rd, e);
    if (e->Test()) {
      delete rd;
      break;
    }
    while (!rh->Cancelled(0) && !e->Test()) {
      DmResolveRow* row = rd->Next();
      if (!row) break;
      for (int kind : kOrder) {
        int bit = DmResolvePending(kind);
        if (!(row->kinds & bit) || e->Test()) continue;
        // The record's own bits change only when the kind's answer is
        // recorded: a kind skipped stays pending whatever the later kinds
        // of the file decide (they write the record too).
        row->kinds &= ~bit;
        // The bit of this kind is already cleared, so what is left in kinds tells whether others
        // follow. Content and file type both pending gives a nonzero rest here, and Accepted then
        // flushes at once.
        if (kind == kResolveContent) ContentStep(rh, o, *row, row->kinds != 0, e);
        else ActionStep(rh, o, *row, kind, e);
      }
    }
    // Must come before rd is deleted: the answers still on their way look the state up, and
    // dmResolvedFile drops those that find none. CheckResult below also needs all decisions to be
    // in.
    rh->FlushDuplex();
    if (!e->Test()) {
      Error msg;
      rd->CheckResult(argIn ? &text : nullptr, &msg);
      rh->ReportError(&msg);
    }
    delete rd;
    if (rh->Cancelled(0)) break;
  }
  rh->EndCommand(e);
}

// Takes every answer of the client. The signature is checked first, then "confirm2" selects the
// handler. The name decides which signature applies, so it has to be read before the check.
void dmResolvedFile(Rh* rh, Error* e) {
  StrPtr* confirm2 = rh->GetVar("confirm2", e);
  if (e->Test()) return;
  StrBuf which(*confirm2);
  // The move's second stage answers the move callback's signature, which
  // that callback checks itself.
  if (which != "server-ResolvedMoveDone") {
    rh->CheckSignedFunc2("dm-Transfer", e);
    if (e->Test()) return;
  } else {
    rh->CheckCallback("dm-MoveFile", {"confirm2"}, e);
    if (e->Test()) return;
  }
  DmResolveData* rd = StateOf(rh);
  struct Row {
    const char* name;
    void (*run)(Rh*, DmResolveData*, Error*);
  } const table[] = {
      {"server-ResolvedContent", ResolvedContent},
      {"server-ResolvedFiletype", ResolvedFiletype},
      {"server-ResolvedBranch", ResolvedBranch},
      {"server-ResolvedBranchDone", ResolvedBranchDone},
      {"server-ResolvedDelete", ResolvedDelete},
      {"server-ResolvedDeleteDone", ResolvedDeleteDone},
      {"server-ResolvedMove", ResolvedMove},
      {"server-ResolvedMoveDone", ResolvedMoveDone},
      {"server-ResolvedTrait", ResolvedTrait},
  };
  for (const Row& r : table) {
    if (strcmp(which.Text(), r.name)) continue;
    // An answer that arrives without a resolve state is passed over without an error, since the
    // handlers use rd with no test of their own. An unknown name does end in an error.
    if (rd) r.run(rh, rd, e);
    return;
  }
  e->Set(MsgServer::IllegalCommand);
}

// Lists what was resolved and writes nothing, so list access and metadata reads are enough and no
// client lock is taken. A row whose target has no local path is reported and skipped, and the
// listing goes on with the next one.
void userResolved(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("resolved"), kArgMask, MsgServer::UseResolved, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  DmCaller* caller = rh->GetCaller();
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), caller, kDmAccessList, e);
  if (e->Test()) return;
  const int showBase = opts['o'] != nullptr;
  const int moves = rh->ApiLevel() > kLevelHowMoves;
  const bool tagged = rh->Tagged() && rh->ApiLevel() > kLevelTaggedResolved;
  int argc = args.Count();
  for (int i = 0; i < argc && !e->Test(); ++i) {
    const StrPtr* argIn = args.Arg(i);
    StrBuf text;
    if (argIn) text = *argIn;
    Error ae;
    fm.SetArg(argIn ? &text : nullptr, kDmArgPlain, &ae);
    if (rh->ReportIfError(&ae)) continue;
    DmpResolved rd(&fm, e);
    if (e->Test()) break;
    while (!rh->Cancelled(0)) {
      const DmResolvedRow* row = rd.Next();
      if (!row) break;
      const DmrResolve& r = row->resolve;
      Error le;
      const StrPtr* localP = caller->ClientPathToLocal(r.RStfile, &le);
      if (!localP) {
        rh->ReportError(&le);
        continue;
      }
      StrBuf local(*localP);
      if (tagged) {
        // As in Report, a shelf is shown by its file name from RSbfile, with the number apart in
        // "shelvedChange".
        const bool shelf = DmtIsNumericDepotPath(r.RSffile);
        rh->SetVar(QXTag::v_path, local);
        rh->SetVar("toFile", r.RStfile);
        rh->SetVar("fromFile", shelf ? r.RSbfile : r.RSffile);
        rh->SetVar("startToRev", DmtFmtRev(&r.RSstrev));
        rh->SetVar("endToRev", DmtFmtRev(&r.RSetrev));
        rh->SetVar("startFromRev", DmtFmtRev(&r.RSsfrev));
        rh->SetVar("endFromRev", DmtFmtRev(&r.RSefrev));
        if (shelf) rh->SetVar("shelvedChange", DmtFmtNumAfterPrefix(r.RSffile));
        rh->SetVar("how", DmtFmtIntegHow(r.RShow, moves));
        int k = row->kind;
        rh->SetVar("resolveType", DmtFmtResolveType(&k));
        rh->Invoke(QXTag::c_FstatInfo);
      } else {
        Error msg;
        DmpResolved::FormatRow(*row, local, showBase, moves, &msg);
        rh->ReportError(&msg);
      }
    }
    Error msg;
    rd.EmptyResult(argIn ? &text : nullptr, &msg);
    rh->ReportError(&msg);
  }
  rh->EndCommand(e);
}
