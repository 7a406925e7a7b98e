// "user-archive" and "user-restore": revision content moved into an
// archive depot and back, and with archive -p purged from it. Content is
// copied before the revision tables change and deleted only after, so an
// interrupted run leaves content in both places rather than in neither.

#include <string.h>

#include <memory>

#include "net/qxtag.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournalfile.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/dmpbucket.h"
#include "server/dm/serverlocks.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/tunable.h"

namespace {

// The type bits that tell a compressed binary, whose gzip bytes are moved
// as they are.
constexpr int kArchiveKindBits = 0x3F;
// Matched against two fields under two masks: REtype under kArchiveKindBits and REatype under
// kFtStorageMask. With 0x3F, a type ending in 0x43 passes (0x43 & 0x3F is 3) and one ending in
// 0x13 does not.
constexpr int kCompressedKind = 3;

// The archive itself must be kept compressed too, or its bytes would be
// read as what they are not.
bool CompressedBinary(const DmrRev& rev) {
  return (rev.REtype & kArchiveKindBits) == kCompressedKind &&
         (rev.REtype & kFtBaseMask) == kFtBinary &&
         (rev.REatype & kFtStorageMask) == kCompressedKind;
}

// Runs one archive, restore or purge per argument for RunBucket. It owns none of what it points
// to: the mapper, the map and the depot name, held by reference, must outlive it.
class BucketCmd {
 public:
  BucketCmd(Rh* rh, DmFileMapper* fm, MapTable* archiveMap, const StrBuf& depot)
      : rh(rh), fm(fm), archiveMap(archiveMap), depot(depot) {}

  // RunBucket sets these once, before the first argument. Only archiving looks at deltas, noHeads
  // and quiet; Move overrides the first two when restoring, and Purge passes fixed values.
  bool preview = false;
  bool quiet = false;
  bool deltas = false;
  bool noHeads = false;
  bool tagged = false;

  void Move(const StrPtr* arg, bool restore, Error* e);
  void Purge(const StrPtr* arg, Error* e);

 private:
  void Row(const DmpBucketRow& row, const char* status, Error* message);
  bool Copy(const DmrRev& from, const DmrRev& to, int audit, Error* e);
  void Delete(const DmrRev& rev, const char* action, int audit);
  void Flush();
  // Read again for each argument's table write.
  static int BatchSize() { return qxtunable.GetLevel("dm.flushtry"); }

  Rh* rh;
  DmFileMapper* fm;
  MapTable* archiveMap;
  const StrBuf& depot;
};

// An untagged client gets the message; a tagged one gets variables instead and the message is
// dropped. The status text also picks the fields, so callers must pass "purged" and "skipped"
// exactly: the first leaves out archiveFile, the second adds the reason.
void BucketCmd::Row(const DmpBucketRow& row, const char* status, Error* message) {
  if (!tagged) {
    rh->ReportError(message);
    return;
  }
  message->Clear();
  const DmrRev& rev = row.revision;
  const bool purged = !strcmp(status, "purged");
  rh->SetVar("depotFile", rev.REdfile);
  rh->SetVar("rev", DmtFmtIntOrNone(&rev.RErev));
  if (!purged) rh->SetVar("archiveFile", row.BUdfile);
  rh->SetVar("lbrFile", rev.REafile);
  rh->SetVar("lbrRev", rev.REarev);
  rh->SetVar("lbrType", DmtFmtFileType(&rev.REatype, 0));
  rh->SetVar("status", status);
  if (!strcmp(status, "skipped")) rh->SetVar("reason", DmpBucket::StateName(row.state));
  rh->Invoke(QXTag::c_FstatInfo);
}

// from's content as a new revision of to's archive.
bool BucketCmd::Copy(const DmrRev& from, const DmrRev& to, int audit, Error* e) {
  std::unique_ptr<Lbr> source(rh->OpenRevArchive(from, kRhArchiveAsStored, audit, e));
  if (!source) return false;
  std::unique_ptr<Lbr> target(rh->OpenRevArchive(to, kRhArchiveAsStored, audit, e));
  if (!target) return false;
  // Both sides are reopened as LbrKindUncompress, never just one, so that the two ends of the copy
  // treat the bytes alike. Create's arguments are read from the old object before reset destroys
  // it.
  if (CompressedBinary(from)) {
    source.reset(Lbr::Create(LbrKindUncompress, source->depotFile, source->file,
                             source->lbrRev, e));
    if (source)
      target.reset(Lbr::Create(LbrKindUncompress, target->depotFile, target->file,
                               target->lbrRev, e));
    if (!source || !target) return false;
  }
  Lbr::CopyArchive(target.get(), source.get(), e);
  return !e->Test();
}

// The journal records each removal before the content goes, so a crash in
// between leaves a replayable record, never content vanished unrecorded.
void BucketCmd::Delete(const DmrRev& rev, const char* action, int audit) {
  // A removal that fails is reported through its own Error, so the caller goes on to the remaining
  // rows.
  Error de;
  rh->RemoveRevArchive(rev, kRhArchiveAsStored, audit, action, StrRef::Null(), &de);
  rh->ReportIfError(&de);
}

// Archive and restore alike: each row to move is reported and its content
// copied, the tables are written, then the copy they no longer name goes.
void BucketCmd::Move(const StrPtr* arg, bool restore, Error* e) {
  // Restoring passes both flags as true whatever the options say; archiving takes the first from
  // -t and clears the second for -h.
  DmpBucket bucket(fm, depot, archiveMap, restore ? DmpBucketRestoreMode : DmpBucketArchiveMode,
                   restore || deltas, restore || !noHeads, e);
  if (e->Test()) return;
  // The one state that qualifies a row, tested both when copying and when deleting. Rows in any
  // other state keep their content.
  const int moving = restore ? DmpBucketInBucket : DmpBucketArchivable;
  const int audit = restore ? kAuditRestore : kAuditArchive;
  while (DmpBucketRow* row = bucket.Next()) {
    if (rh->Cancelled(0)) break;
    Error m;
    if (row->state == moving) {
      if (restore)
        DmpBucket::RestoringMessage(*row, &m);
      else
        DmpBucket::ArchivingMessage(*row, &m);
      Row(*row, restore ? "restored" : "archived", &m);
      // A preview has reported the row by now and copies nothing; the return below keeps it from
      // the tables too.
      if (preview) continue;
      Error ce;
      // Restoring copies from the bucket to the revision, archiving the other way round.
      if (!Copy(restore ? row->bucket : row->revision, restore ? row->revision : row->bucket,
                audit, &ce)) {
        rh->ReportError(&ce);
        // Taking the row out of the moving state keeps the last loop from deleting an original
        // whose copy failed.
        row->state = DmpBucketNone;
      }
    } else if (!restore && !quiet && row->state >= DmpBucketHead &&
               row->state <= DmpBucketTraitSet) {
      // This is a range test, so it depends on the order of the state values: one added between
      // DmpBucketHead and DmpBucketTraitSet is reported as skipped as well.
      DmpBucket::SkipMessage(*row, &m);
      Row(*row, "skipped", &m);
    }
  }
  Error empty;
  bucket.CheckResult(arg, &empty);
  rh->ReportIfError(&empty);
  // A cancelled run stops before the tables change, so the revisions still name their old content,
  // whatever was copied.
  if (preview || rh->Cancelled(0)) return;
  if (restore)
    bucket.Restore(BatchSize(), e);
  else
    bucket.Archive(BatchSize(), e);
  // Only the rows written lost their last reference to the old copy.
  while (DmpBucketRow* row = bucket.Next()) {
    if (rh->Cancelled(0)) break;
    if (row->state != moving) continue;
    if (restore)
      Delete(row->bucket, "restore", audit);
    else
      Delete(row->revision, "archive", audit);
  }
  Flush();
}

// Here the tables are written before any row is reported, since there is no content to copy first.
// A preview skips that write and the deletions but still walks and reports the rows as "purged".
void BucketCmd::Purge(const StrPtr* arg, Error* e) {
  DmpBucket bucket(fm, depot, archiveMap, DmpBucketPurgeMode, 1, 1, e);
  if (e->Test()) return;
  if (!preview && !rh->Cancelled(0)) bucket.Purge(BatchSize(), e);
  while (DmpBucketRow* row = bucket.Next()) {
    if (rh->Cancelled(0)) break;
    if (row->state != DmpBucketInBucket) continue;
    Error m;
    DmpBucket::PurgedMessage(*row, &m);
    Row(*row, "purged", &m);
    if (!preview) Delete(row->bucket, "archive -p", kAuditPurge);
  }
  Flush();
  Error empty;
  bucket.CheckResult(arg, &empty);
  rh->ReportIfError(&empty);
}

// Called once an argument's deletions are done. A failure is reported and does not end the
// command.
void BucketCmd::Flush() {
  Error fe;
  rh->GetDm()->Flush(&fe);
  rh->ReportIfError(&fe);
}

// Both commands come through here: options, depot name, forwarding, permission, disk space, lock
// and depot check, then the arguments one by one.
void RunBucket(Rh* rh, bool restore, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  const ErrorId& usage = restore ? MsgServer::UseRestore : MsgServer::UseArchive;
  args.Parse(opts, ServerCommandFlags(restore ? "restore" : "archive"), Options::OPT_SOME, usage,
             e);
  if (e->Test()) return;
  if (!opts['D']) {
    e->Set(usage);
    return;
  }
  StrBuf depot = *opts['D'];
  DmtCheckName(depot, 0, e);
  if (e->Test()) return;
  const bool preview = opts['n'] != nullptr;

  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  DmFileMapper* checked = nullptr;
  const bool allowed = rh->CheckPermContext(kDmAccessAdmin, &checked, e);
  // Owned before the answer is tested, so a refusal frees whatever mapper was handed back.
  std::unique_ptr<DmFileMapper> fm(checked);
  if (!allowed) return;
  // A preview writes nothing and needs no room.
  if (!preview) {
    rh->GetCommandEnv()->CheckDiskSpace(kDmFsRoot | kDmFsJournal, 0, e);
    if (e->Test()) return;
  }
  // Taken before the depot check, so that the map and the rows are worked out under the lock.
  rh->GetServerLocks()->LockMetaDb(e);
  if (e->Test()) return;
  std::unique_ptr<MapTable> archiveMap(CheckArchiveDepot(rh->GetDm(), depot, e));
  if (!archiveMap) return;

  BucketCmd cmd(rh, fm.get(), archiveMap.get(), depot);
  cmd.preview = preview;
  cmd.quiet = opts['q'] != nullptr;
  cmd.deltas = opts['t'] != nullptr;
  cmd.noHeads = opts['h'] != nullptr;
  cmd.tagged = rh->Tagged() != 0;
  const bool purge = !restore && opts['p'];
  for (int i = 0; i < args.Count(); ++i) {
    if (rh->Cancelled(0)) break;
    const StrPtr* arg = args.Arg(i);
    // An argument that cannot be mapped is reported and passed over, while an error left in e ends
    // the run. Arguments already handled are not undone.
    if (!RhMapArg(rh, *fm, arg, kDmArgAtOrBefore)) continue;
    if (purge)
      cmd.Purge(arg, e);
    else
      cmd.Move(arg, restore, e);
    if (e->Test()) return;
  }
  rh->EndCommand(e);
}

}  // namespace

void userArchive(Rh* rh, Error* e) { RunBucket(rh, false, e); }

void userRestore(Rh* rh, Error* e) { RunBucket(rh, true, e); }
