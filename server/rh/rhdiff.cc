// "user-diff": workspace files against depot revisions, the comparison run
// on the client ("server-CmpFile" for the status forms, "server-DiffFile"
// for differences); "user-diff2": two sets of depot revisions, compared
// here. The difference output of two revisions lives here for every command
// that shows one.

#include "server/rh/rhdiff.h"

#include <cstring>
#include <memory>
#include <vector>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpdiff.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhpack.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

// The names of a call's variables that hold content bytes a translating
// client takes as sent; not among the shared protocol words.
const char kUntranslatedVar[] = "untranslated";
// ... and of a Unicode type, which the client shows only whole in its set.
const char kContentVar[] = "content";

// Client levels: the first that can run the status forms, the first that
// takes tagged rows of a diff, and the first whose diff2 reads "<none>" and
// tagged pairs.
constexpr int kLevelDiffStatus = 1;
// Read with >, so a client needs level 58 before its diff rows are tagged; level 57 still gets the
// plain header.
constexpr int kLevelDiffTagged = 57;
// Also read with >: from level 57 on, diff2 sends tagged pairs and sets newNone. The next limit
// works alike, so newEmpty starts at level 67.
constexpr int kLevelDiff2New = 56;
constexpr int kLevelDiff2Empty = 66;
const char kDiffHandle[] = "diff";

// The word travels to the client and back, and serverCmpFile chooses by it what to list. The
// letters are those DiffMode accepts, so a new one needs a case in both functions and a branch
// there.
const char* DoWord(char letter) {
  switch (letter) {
    case 'a': return "any";
    case 'b': return "tampered";
    case 'c': return "caret";
    case 'd': return "deletes";
    case 'e': return "edits";
    case 'l': return "list";
    case 'r': return "reverts";
    default: return nullptr;
  }
}

// The selection mode of one argument, or -1 for an unknown -s letter.
int DiffMode(Options& opts, const DmFileMapper& fm) {
  // The limits are those of the argument last given to SetArg, so the mode can differ from one
  // argument to the next.
  const bool revision = fm.Limits().Count() > 0;
  if (const StrPtr* s = opts['s']) {
    // With -f or a revision the status forms work on the named files, opened or not: "-sa file#3"
    // gives kDiffAll, where "-sa file" gives kDiffOpened.
    if (opts['f'] || revision) return kDiffAll;
    // An empty -s value reads as 0 and falls to the default, which userDiff turns into the usage
    // error.
    switch (s->Length() ? s->Text()[0] : 0) {
      case 'c': case 'd': case 'e': case 'l': return kDiffUnopened;
      case 'a': case 'r': return kDiffOpened;
      case 'b': return kDiffResolved;
      default: return -1;
    }
  }
  // The order sets precedence: -f wins over a shelf, and a shelf over a plain revision, so an
  // argument that has both of the latter is kDiffShelved.
  if (opts['f']) return kDiffAll;
  if (fm.Limits().HasShelve()) return kDiffShelved;
  if (revision) return kDiffNamed;
  const StrPtr* d = opts['d'];
  // The whole value must be "u"; longer flags that merely start with it give kDiffOpened.
  return d && *d == "u" ? kDiffOpenedDeletes : kDiffOpened;
}

// The digest the client compares its file with: stored, or computed.
void CompareDigest(Rh* rh, const DmpDiffRow& row, char letter, Lbr* archive, StrBuf& digest,
                   Error* e) {
  // The digest stays empty when there is nothing to compare with, and DiffRow then sends no
  // "digest" at all. For 'd' that is enough, since only a missing file is listed.
  digest.Clear();
  if (letter == 'd') return;
  // Here the file is held against the digest in its working record, not against that of the depot
  // revision.
  if (letter == 'b') {
    StrOps::OtoX(row.working.WOdigest, kDmtDigestSize, digest);
    return;
  }
  // The stored digest saves reading the archive. DiffRow opens one for the case where none is
  // stored.
  if (DmtDigestIsSet(row.rev.REdigest))
    StrOps::OtoX(row.rev.REdigest, kDmtDigestSize, digest);
  else if (archive)
    rh->LbrDigest(archive, digest, e);
}

void SetTagVars(Rh* rh, const DmpDiffRow& row, int mode) {
  // Only the presence of "tag" counts: both callbacks test for it to choose a tagged row over a
  // message.
  rh->SetVar("tag", "");
  rh->SetVar("depotFile", row.rev.REdfile);
  // Under kDiffAll the row shows the revision compared; in the other modes it shows the one the
  // client has.
  const int rev = mode == kDiffAll ? row.rev.RErev : row.have.HArev;
  rh->SetVar("rev", rev);
  // Named "type2" because "type" goes to serverDiffFile as the type for the content. The callbacks
  // hand "type2" to the row as its "type".
  rh->SetVar("type2", DmtFmtFileType(&row.fileType, 0));
}

DbSchema* RevSchema(Rh* rh) {
  return rh->RevisionFormat() ? rh->RevisionFormat() : RhTableSchema(kDmtTabRev);
}

// One file of a diff for a client that diffs it itself.
void DiffRow(Rh* rh, Options& opts, const DmpDiff& diff, const DmpDiffRow& row, int mode,
             const StrPtr& local, Error* e) {
  // There are three ways out: a status check answered by serverCmpFile, content sent at once to a
  // level 0 client, or a check answered by serverDiffFile, which sends content only if the file
  // differs.
  const StrPtr* flags = opts['d'];
  const bool tagged = rh->TaggedRows() && rh->ClientLevel() > kLevelDiffTagged;
  std::unique_ptr<Lbr> archive;
  // The archive is needed to compute a digest that is not stored, or to send content from here.
  // Otherwise the row costs no archive access until the client answers.
  if (!DmtDigestIsSet(row.rev.REdigest) || rh->ClientLevel() == 0) {
    archive.reset(rh->OpenRevArchive(row.rev, kRhArchiveExpanded, kAuditDiff, e));
    // The error is left in e; userDiff reports it and goes on with the next row.
    if (!archive) return;
  }
  StrBuf digest;
  const StrPtr* status = opts['s'];
  const char letter = status && status->Length() ? status->Text()[0] : 0;

  if (status) {
    CompareDigest(rh, row, letter, archive.get(), digest, e);
    if (e->Test()) return;
    if (digest.Length()) rh->SetVar("digest", digest);
    rh->SetVar("do", DoWord(letter));
    rh->SetVar(QXTag::v_path, local);
    rh->SetTypeVar(row.fileType, 0, 0);
    rh->SetVar("confirm", "server-CmpFile");
    if (tagged) SetTagVars(rh, row, mode);
    // The name signed here, the "confirm" name and the name serverCmpFile checks must stay the
    // same, or the reply is refused.
    rh->SetSignedFunc2("server-CmpFile", 0, nullptr);
    rh->SetClientRootVar();
    rh->InvokeDuplex(QXTag::c_CheckFile);
    return;
  }

  // A level 0 client makes no comparison first, so header and content go out for equal files too.
  if (rh->ClientLevel() == 0) {
    if (tagged) {
      rh->SetVar("depotFile", row.rev.REdfile);
      rh->SetVar("clientFile", local);
      rh->SetVar("rev", row.rev.RErev);
      rh->SetVar("type", DmtFmtFileType(&row.fileType, 0));
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error header;
      diff.FormatRow(row, local, &header);
      rh->ReportError(&header);
    }
    rh->SetVar(QXTag::v_path, local);
    rh->SetTypeVar(row.fileType, opts['t'] != nullptr, 0);
    if (flags) rh->SetVar("diffFlags", *flags);
    rh->SendLbrContent(kDiffHandle, archive.get(), "client-OpenDiff", "client-WriteDiff",
                       "client-CloseDiff", e);
    return;
  }

  // Without -s the letter is 0, so this is the revision's own digest, stored or computed.
  CompareDigest(rh, row, letter, archive.get(), digest, e);
  if (e->Test()) return;
  if (tagged) {
    SetTagVars(rh, row, mode);
  } else {
    Error header;
    diff.FormatRow(row, local, &header);
    // The header waits on the client's answer: it travels as a packed error and serverDiffFile
    // unpacks it once the status is known.
    rh->SetErrorVar("message", &header);
    // Clients that cannot take it packed see the header now.
    if (header.Test()) rh->ReportError(&header);
  }
  rh->SetVar(QXTag::v_path, local);
  rh->SetTypeVar(row.fileType, opts['t'] != nullptr, qxtunable.Get(TUN_DIFF_BINARY_RCS));
  // The client echoes the revision back; only the one signed here is sent.
  PackSignedRecordVar(rh, "depotRec", RevSchema(rh), &row.rev);
  if (digest.Length()) rh->SetVar("digest", digest);
  rh->SetVar("confirm", "server-DiffFile");
  // The flags make the round trip as well: serverDiffFile needs them to judge the header and to
  // open the diff.
  if (flags) rh->SetVar("diffFlags", *flags);
  rh->SetSignedFunc2("server-DiffFile", 0, nullptr);
  rh->SetClientRootVar();
  rh->InvokeDuplex(QXTag::c_CheckFile);
}

}  // namespace

int RhUnicodeType(int type) {
  // The modifier bits are masked off first, so a Unicode type with keywords still counts. The
  // result is exactly 0 or 1, and RhDiffsAsText relies on that when it compares two results with
  // ==.
  const int base = type & kFtBaseMask;
  return base == kFtUnicode || base == kFtUtf16;
}

const char* RhContentTrans(int type) { return RhUnicodeType(type) ? nullptr : "no"; }

void RhUntranslatedVars(Rh* rh, int type, const char* vars) {
  // A client that does not translate needs no such hint, so its call stays unchanged.
  if (!rh->UnicodeClient()) return;
  rh->SetVar(RhUnicodeType(type) ? kContentVar : kUntranslatedVar, vars);
}

int RhDiffsAsText(const DmrRev& a, const DmrRev& b, int forced) {
  if (forced) return 1;
  // Unicode against UTF-16 passes, as both give 1. Plain text against Unicode fails, and the pair
  // is then only said to differ unless the caller forces text.
  return DmtFileTypeDiffsAsText(&a.REtype) && DmtFileTypeDiffsAsText(&b.REtype) &&
         RhUnicodeType(a.REtype) == RhUnicodeType(b.REtype);
}

void RhDiffArchives(Rh* rh, const DmrRev& a, Lbr* aArchive, const DmrRev&, Lbr* bArchive,
                    const StrPtr& flags, int textual, Error* e) {
  // The archives are not read on this path; the one line is the whole output.
  if (!textual) {
    Error line;
    line.Set(MsgServer::FilesDiffer);
    rh->ReportError(&line);
    return;
  }
  // One translation setting covers both sides and comes from the first revision. Unless text was
  // forced, RhDiffsAsText has made sure that the second is of the same kind.
  rh->DiffArchives(RhContentTrans(a.REtype), aArchive, bArchive, flags, e);
}

void userDiff(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("diff"),
             Options::OPT_DEFAULT | Options::OPT_TWO | Options::OPT_THREE | Options::OPT_MORE,
             MsgServer::UseDiff, e);
  if (e->Test()) return;
  if (opts['s'] && rh->ClientLevel() < kLevelDiffStatus) {
    e->Set(MsgServer::OldDiffClient);
    return;
  }
  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  const int needs = opts['s'] ? Rh::kNeedReadMeta : Rh::kNeedReadMeta | Rh::kNeedReadArchive;
  if (rh->ForwardIfReplica(needs, e)) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessRead, e);
  if (e->Test()) return;
  // The limit applies to differences only; with -s an -m value is not looked at.
  const int maxFiles = opts['s'] ? 0 : opts['m'] ? opts['m']->Atoi() : 0;

  for (int i = 0; i < args.Count(); ++i) {
    const StrPtr* arg = args.Arg(i);
    // Errors of one argument go into ae and are reported while the loop goes on. Errors in e end
    // the command.
    Error ae;
    fm.SetArg(arg, kDmArgPendingNoRange, &ae);
    if (rh->ReportIfError(&ae)) continue;
    // This must follow SetArg, which fills in the limits the mode depends on.
    const int mode = DiffMode(opts, fm);
    if (mode < 0) {
      e->Set(MsgServer::UseDiff);
      return;
    }
    DmpDiff diff(&fm, mode, maxFiles, opts['d'], e);
    if (e->Test()) return;
    while (DmpDiffRow* row = diff.Next()) {
      if (rh->Cancelled(0)) return;
      // For -sb, rows not marked resolved are passed over before any call goes to the client.
      if (mode == kDiffResolved && !row->resolved) continue;
      // A fresh error for each row keeps one file's failure from stopping the files after it.
      Error re;
      const StrPtr* local = rh->GetCaller()->ClientPathToLocal(row->file, &re);
      if (!local) {
        rh->ReportError(&re);
        continue;
      }
      StrBuf localPath(*local);
      DiffRow(rh, opts, diff, *row, mode, localPath, &re);
      rh->ReportIfError(&re);
    }
    Error empty;
    diff.EmptyResult(arg, &empty);
    rh->ReportIfError(&empty);
  }
  // Clients from level 1 on got their checks through InvokeDuplex, so these are flushed before the
  // command ends. Level 0 was sent everything directly.
  if (rh->ClientLevel() > 0) rh->FlushDuplex();
  rh->EndCommand(e);
}

void serverCmpFile(Rh* rh, Error* e) {
  rh->CheckSignedFunc2("server-CmpFile", e);
  if (e->Test()) return;
  StrPtr* path = rh->GetVar(QXTag::v_path, e);
  StrPtr* status = rh->GetVar("status", e);
  StrPtr* doWord = rh->GetVar("do", e);
  if (e->Test()) return;
  // Read without e because it is optional; its absence means a plain line. The three variables
  // above are required.
  StrPtr* tag = rh->GetVar("tag");
  const char* st = status->Text();
  const bool same = !std::strcmp(st, "same");
  const bool list = *doWord == "list";
  bool listed = false;
  // "exists" stands for a file that is present but differs. A missing file is thus listed for
  // "deletes", "any", "tampered" and "list", but not for "edits". An unknown word lists nothing.
  if (list)
    listed = true;
  else if (*doWord == "deletes")
    listed = !std::strcmp(st, "missing");
  else if (*doWord == "edits" || *doWord == "caret")
    listed = !std::strcmp(st, "exists");
  else if (*doWord == "tampered" || *doWord == "any")
    listed = !same;
  else if (*doWord == "reverts")
    listed = same;
  if (!listed) return;
  // In the list output "exists" is shown as "diff"; "same" and "missing" keep their names.
  StrBuf word(!std::strcmp(st, "exists") ? "diff" : st);
  if (tag) {
    StrPtr* depotFile = rh->GetVar("depotFile");
    StrPtr* rev = rh->GetVar("rev");
    StrPtr* type2 = rh->GetVar("type2");
    if (depotFile) rh->SetVar("depotFile", *depotFile);
    rh->SetVar("clientFile", *path);
    if (rev) rh->SetVar("rev", *rev);
    if (type2) rh->SetVar("type", *type2);
    if (list) rh->SetVar("status", word);
    rh->Invoke(QXTag::c_FstatInfo);
    return;
  }
  Error line;
  if (list)
    line.Set(MsgServer::DiffList) << word << *path;
  else
    line.Set(MsgServer::DiffCmp) << *path;
  rh->ReportError(&line);
}

void serverDiffFile(Rh* rh, Error* e) {
  if (!rh->CheckCallback("server-DiffFile", {"depotRec"}, e)) return;
  StrPtr* path = rh->GetVar(QXTag::v_path, e);
  StrPtr* type = rh->GetVar("type", e);
  // The value is not used here; the call makes a reply without the record fail.
  rh->GetVar("depotRec", e);
  StrPtr* status = rh->GetVar("status", e);
  if (e->Test()) return;
  // The record decides which archive is opened below, so it must be the one DiffRow signed and not
  // a value the client put in.
  if (!rh->IsSignedVar("depotRec")) {
    e->Set(MsgServer::IllegalCommand);
    return;
  }
  StrPtr* message = rh->GetVar("message");
  StrPtr* flags = rh->GetVar("diffFlags");
  // Equal files have no difference to show, and a unified header alone
  // is a patch of no change that patch programs refuse: it goes unsaid.
  if (*status == "same" && flags && *flags == "u") message = nullptr;
  // Path, type and flags are needed again for the content, after the row or header has gone out,
  // so they are held in buffers of their own.
  StrBuf localPath(*path), typeText(*type), flagText;
  if (flags) flagText = *flags;
  // A tagged row is sent for equal files too; clearing the message affects only the plain header.
  if (rh->GetVar("tag")) {
    StrBuf depotFile, rev, type2;
    if (StrPtr* v = rh->GetVar("depotFile")) depotFile = *v;
    if (StrPtr* v = rh->GetVar("rev")) rev = *v;
    if (StrPtr* v = rh->GetVar("type2")) type2 = *v;
    rh->SetVar("depotFile", depotFile);
    rh->SetVar("clientFile", localPath);
    rh->SetVar("rev", rev);
    rh->SetVar("type", type2);
    rh->Invoke(QXTag::c_FstatInfo);
  } else if (message) {
    Error header;
    header.UnMarshall2(*message);
    StrBuf text;
    header.Fmt(text, 0);
    rh->ReportError(&header);
  }
  // For equal files the output ends with the row or header already sent, and no archive is opened.
  if (*status == "same") return;
  std::unique_ptr<Lbr> archive(
      rh->OpenPackedRevArchive("depotRec", kRhArchiveExpanded, kAuditDiff, e));
  if (!archive) return;
  rh->SetVar(QXTag::v_path, localPath);
  rh->SetVar("type", typeText);
  if (flagText.Length()) rh->SetVar("diffFlags", flagText);
  rh->SendLbrContent(kDiffHandle, archive.get(), "client-OpenDiff", "client-WriteDiff",
                     "client-CloseDiff", e);
}

void userDiff2(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("diff2"), Options::OPT_ANY, MsgServer::UseDiff2, e);
  if (e->Test()) return;
  DmpDiff2Switches s;
  s.branch = opts['b'];
  s.stream = opts['S'] ? opts['S'] : opts['F'];
  // -S wins over -F when both are given, so the filter is set only for -F alone.
  s.streamFilter = !opts['S'] && opts['F'];
  s.parent = opts['P'];
  // A branch and a stream are two sources for the same view and exclude each other; -P only has
  // meaning beside a stream.
  if ((s.branch && s.stream) || (s.parent && !s.stream)) {
    e->Set(MsgServer::UseDiff2);
    return;
  }
  {
    // A second parse, with no options allowed, checks only the number of arguments: exactly two
    // without a view, none to two with one. It works on a copy, so args stays whole for later.
    std::vector<StrRef> rest;
    for (int i = 0; i < args.Count(); ++i) rest.push_back(*args.Arg(i));
    int argc = static_cast<int>(rest.size());
    StrPtr* argv = argc ? rest.data() : nullptr;
    Options none;
    const bool viewGiven = s.branch || s.stream;
    none.Parse(argc, argv, "",
               viewGiven ? Options::OPT_NONE | Options::OPT_ONE | Options::OPT_TWO
                         : Options::OPT_TWO,
               s.branch ? MsgServer::UseDiff2b : s.stream ? MsgServer::UseDiff2S
                                                          : MsgServer::UseDiff2n,
               e);
    if (e->Test()) return;
  }
  s.quiet = opts['q'] != nullptr;
  s.newNone = rh->ClientLevel() > kLevelDiff2New;
  s.newEmpty = rh->ClientLevel() > kLevelDiff2Empty;
  const bool asText = opts['t'] != nullptr;
  const bool unified = opts['u'] != nullptr;
  StrBuf flags;
  // -u becomes the first flag and the -d value follows it: -u with -d b gives "ub".
  if (unified) flags << "u";
  if (StrPtr* d = opts['d']) flags << *d;

  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedReadArchive, e)) return;
  DmFileMapper left, right;
  left.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessRead, e);
  if (!e->Test()) right.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessRead, e);
  if (e->Test()) return;
  right.SetNoFilesError();

  const int n = args.Count();
  // Arguments are taken from the end. With two, the first is the source and the second the target;
  // a single one is the target and leaves the source null.
  const StrPtr* target = n ? args.Arg(n - 1) : nullptr;
  const StrPtr* source = n > 1 ? args.Arg(n - 2) : nullptr;
  Error ae;
  left.SetArg(source, kDmArgPendingNoRange, &ae);
  if (!ae.Test()) right.SetArg(target, kDmArgPendingNoRange, &ae);
  if (rh->ReportIfError(&ae)) {
    rh->EndCommand(e);
    return;
  }
  // Without a branch or stream the pairs can come only from the two arguments, so both must give a
  // map with entries.
  if (!s.branch && !s.stream && (!left.ArgMap() || !right.ArgMap() ||
                                 !left.MapCount() || !right.MapCount())) {
    e->Set(MsgServer::Diff2BadArgs);
    return;
  }
  DmpDiff2 pairs(&left, &right, s, e);
  if (e->Test()) return;
  const bool tagged = rh->TaggedRows() && rh->ClientLevel() > kLevelDiff2New;

  while (DmpDiff2Row* row = pairs.Next()) {
    if (rh->Cancelled(0)) return;
    // A working copy, as the content bit is cleared below once the digests prove equal. Everything
    // after that must test this copy, not row->status.
    int flagsOfPair = row->status;
    std::unique_ptr<Lbr> a, b;
    Error pe;
    // Pairs without the content bit leave a and b null. The calls to RhDiffArchives test the same
    // bit, so they never get a null archive.
    if (flagsOfPair & kDiff2Content) {
      a.reset(rh->OpenRevArchive(row->left, kRhArchiveAsStored, kAuditDiff, &pe));
      if (a) b.reset(rh->OpenRevArchive(row->right, kRhArchiveAsStored, kAuditDiff, &pe));
      unsigned char da[kDmtDigestSize], db[kDmtDigestSize];
      std::memcpy(da, row->left.REdigest, sizeof da);
      std::memcpy(db, row->right.REdigest, sizeof db);
      // Stored digests cover expanded keywords, while these archives are opened as stored.
      // Computing afresh for keyword types lets two revisions that differ only in expanded values
      // count as equal.
      if (b && (!DmtDigestIsSet(da) || (row->left.REtype & kFtKeywordMask)))
        Lbr::Digest(a.get(), nullptr, da, &pe);
      if (b && !pe.Test() && (!DmtDigestIsSet(db) || (row->right.REtype & kFtKeywordMask)))
        Lbr::Digest(b.get(), nullptr, db, &pe);
      if (rh->ReportIfError(&pe)) continue;
      // A pair marked for content and types keeps only the types bit here and is then shown as
      // "types".
      if (!std::memcmp(da, db, sizeof da)) flagsOfPair &= ~kDiff2Content;
    }
    if (tagged) {
      // The first match wins: one-sided pairs come first, and a pair that differs in content and
      // type reads "content".
      const char* word = (flagsOfPair & kDiff2LeftOnly)    ? "left only"
                         : (flagsOfPair & kDiff2RightOnly) ? "right only"
                         : (flagsOfPair & kDiff2Content)   ? "content"
                         : (flagsOfPair & kDiff2Types)     ? "types"
                                                           : "identical";
      if (s.quiet && !flagsOfPair) continue;
      rh->SetVar("status", word);
      // Only the sides that exist are named, so a left-only pair carries no "depotFile2".
      if (!(flagsOfPair & kDiff2RightOnly)) {
        rh->SetVar("depotFile", row->left.REdfile);
        rh->SetVar("rev", row->left.RErev);
        rh->SetVar("type", DmtFmtFileType(&row->left.REtype, 0));
      }
      if (!(flagsOfPair & kDiff2LeftOnly)) {
        rh->SetVar("depotFile2", row->right.REdfile);
        rh->SetVar("rev2", row->right.RErev);
        rh->SetVar("type2", DmtFmtFileType(&row->right.REtype, 0));
      }
      rh->Invoke(QXTag::c_FstatInfo);
      continue;
    }
    const int textual = RhDiffsAsText(row->left, row->right, asText);
    Error line;
    if (unified) {
      // Unified output is for content changes only; one-sided, type-only and identical pairs print
      // nothing.
      if (!(flagsOfPair & kDiff2Content)) continue;
      DmpDiff2::DiffHeader(*row, textual, &line);
      rh->ReportError(&line);
      // Files that do not diff as text get the header alone.
      if (textual) RhDiffArchives(rh, row->left, a.get(), row->right, b.get(), flags, 1, &pe);
    } else {
      if (s.quiet && !flagsOfPair) continue;
      pairs.FormatRow(*row, flagsOfPair, &line);
      rh->ReportError(&line);
      // With -q the line for a differing pair is still shown, but not its difference.
      if (!s.quiet && (flagsOfPair & kDiff2Content))
        RhDiffArchives(rh, row->left, a.get(), row->right, b.get(), flags, textual, &pe);
    }
    rh->ReportIfError(&pe);
  }
  Error empty;
  pairs.EmptyResult(source, target, &empty);
  rh->ReportIfError(&empty);
  rh->EndCommand(e);
}
