/*
 * Compares what a label holds with what it should hold and lists the differences; it writes
 * nothing to the label. The constructor first tests the label's owner, lock and spec, then shapes
 * the label's rows and the wanted revisions into the same record and full-joins them by file. The
 * mode decides which joined rows become an add, delete, replace or update. The join stays alive
 * after the constructor because EmptyResult asks one of its inputs why nothing came out.
 */
#include "server/dm/proc/dmplabsync.h"

#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipejoin.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbpipesort.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmspecdomain.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

// A label names content: a revision that removes its file is left out,
// as if the file were not there.
class DropRemovals : public DbPipeSelector {
 public:
  explicit DropRemovals(const DbRecord* layout) : action(layout->Field("REaction")) {}
  int Select(const char* record) override {
    const int a = *reinterpret_cast<const unsigned char*>(record + action->offset);
    return a != DmtActDelete && a != DmtActMoveDelete;
  }

 private:
  const DbField* action;
};

// The label's rows, followed by the new side's, in the full join's record.
struct JoinedRows {
  // The order must follow the join's output, label side first. The constructor's CheckSize call
  // compares only the size, so swapping the two would go unnoticed.
  DmrLabel label;
  DmrLabel wanted;
};

}  // namespace

DmpLabSync::DmpLabSync(DmFileMapper* fm, const StrPtr& label, int mode, int isTag, Error* e) {
  DmContext* dm = fm->Context();
  DmrDomain spec;
  if (!dm->GetDomain('l', label, spec, 1, e)) return;
  const StrPtr& user = fm->Caller()->User().USuser;
  // A label without an owner passes this test for any user.
  if (spec.DOowner.Length() && spec.DOowner.SCompare(user) != 0) {
    e->Set(MsgDm::LabelOwner) << spec.DOname << spec.DOowner;
    return;
  }
  if (spec.DOoptions & kDmDomainLocked) {
    e->Set(MsgDm::LabelLocked) << spec.DOname;
    return;
  }
  if (spec.DOextra.Length()) {
    e->Set(MsgDm::LabelNoSync) << spec.DOname;
    return;
  }
  labelView.reset(dm->GetView(spec.DOname, e));
  if (!labelView) return;
  labelView->emptyReason = &MsgDm::ExLABEL;

  // The argument's files: in client syntax (and for the whole workspace)
  // through the client view, otherwise through what the user may list.
  MapTable* argMap = fm->ClientSyntax() || !fm->ArgLength() ? fm->ClientMap() : fm->LimitMap();
  // The label's rows are cut down by this map, so a labelled file outside the argument does not
  // reach the join and cannot be reported as deleted.
  newMap.reset(labelView->Join(LHS, argMap, LHS, &MsgDm::ExLABEL));

  DbQuery q(dm->Tables(), fm->Caller());
  DbPipe* labels = new DbPipeDb(&q, kDmtTabLabel);
  DmrLabel key;
  key.LAname = spec.DOname;
  DbPipe* current = new DbPipeProbe(labels->layout, labels, "LAname",
                                    reinterpret_cast<const char*>(&key));
  // Only the label's rows under the argument's paths are read: a sync of
  // one file into a large label costs one file.
  current = new DbPipeMapScan(current, "LAfile", newMap.get(), LHS);
  current = new DbPipeMapCheck(current, "LAfile", newMap.get(), LHS);
  current->reason = &MsgDm::ExLABEL;
  const DbRecord* labelLayout = labels->layout;

  DbPipe* wanted;
  // A tag, or an argument with revision limits, takes its revisions from the depot; otherwise the
  // label follows what the client has. Both ways end in the label's layout so that the join can
  // match LAfile with LAfile.
  if (isTag || fm->Limits().Count()) {
    wanted = DmPipeRevisions(&q, fm, fm, newMap.get(), 0, kDmHeadExisting);
    wanted = new DbPipeSelect(wanted, new DropRemovals(wanted->layout));
    wanted = new DbPipeProject(wanted, "REdfile,RErev", labelLayout, "LAfile,LArev");
  } else {
    wanted = DmPipeHave(&q, fm, 0);
    wanted = new DbPipeMapCheck(wanted, "HAdfile", labelView.get(), LHS);
    // The join goes by depot file, so the have rows are put in that order first.
    wanted = new DbPipeSort(wanted, "HAdfile,HArev");
    wanted = new DbPipeProject(wanted, "HAdfile,HArev", labelLayout, "LAfile,LArev");
  }
  // Points into the tree that join owns. A delete finds nothing to do when the label side is
  // empty, the other modes when the wanted side is.
  emptySide = mode == kDelete ? current : wanted;
  join.reset(new DbPipeJoin(current, wanted, "LAfile/LAfile", DbPipeJoin::Full));
  join->Layout()->CheckSize(sizeof(JoinedRows), "DmpLabSyncResult");
  if (!q.LockAll(e)) return;

  const int trace = qxdebug.Level(DT_DMC) > 2;
  // The join keeps the side it has not returned yet in this record: it
  // stays untouched between fetches.
  JoinedRows j;
  while (join->Fetch(reinterpret_cast<char*>(&j), e)) {
    const int which = join->LastWhich();
    if (trace) {
      qxdebug.printf("labelsync %d: ", which);
      join->Layout()->Dump(reinterpret_cast<const char*>(&j));
    }
    DmpLabSyncResult r;
    if (which == 1) {
      // Only the label has this file. Just a full sync removes it; for a delete, it was not among
      // the files asked for.
      if (mode != kSync) continue;
      r.kind = DmpLabSyncResult::kDeleted;
    } else if (which == 2) {
      // Only the wanted side has this file, so a delete has nothing to remove.
      if (mode == kDelete) continue;
      r.kind = DmpLabSyncResult::kAdded;
    } else if (mode == kDelete) {
      r.kind = DmpLabSyncResult::kDeleted;
    } else if (j.label.LAfile.XCompare(j.wanted.LAfile) != 0) {
      // The join paired these paths, yet XCompare tells them apart. This test comes before the
      // revision test, so the row is replaced even where the revisions agree.
      r.kind = DmpLabSyncResult::kReplaced;
    } else if (j.label.LArev == j.wanted.LArev) {
      // Label at 5 and wanted 5 give no row; label at 3 and wanted 5 give an update to 5.
      continue;
    } else {
      r.kind = DmpLabSyncResult::kUpdated;
    }
    // A delete names the revision the label holds: with the label at 3 and the argument at 5, the
    // row says 3.
    const DmrLabel& from = r.kind == DmpLabSyncResult::kDeleted ? j.label : j.wanted;
    r.row.LAname = spec.DOname;
    r.row.LAfile = from.LAfile;
    r.row.LArev = from.LArev;
    r.action = r.kind == DmpLabSyncResult::kDeleted ? DmtActDelete : DmtActAdd;
    rows.push_back(r);
  }
  // After a failed fetch the differences found so far are dropped, so half a comparison is not
  // acted on.
  if (e->Test()) rows.clear();
}

DmpLabSync::~DmpLabSync() = default;

void DmpLabSync::FormatRow(const DmpLabSyncResult& row, Error* e) {
  // Indexed by kind, as is the word table in ActionWord: both must keep the order of the kind
  // values.
  static const ErrorId* const kMessages[] = {&MsgDm::LabelSyncAdd, &MsgDm::LabelSyncDelete,
                                             &MsgDm::LabelSyncReplace, &MsgDm::LabelSyncUpdate};
  e->Set(*kMessages[row.kind]) << row.row.LAfile << DmtFmtRev(&row.row.LArev);
}

const char* DmpLabSync::ActionWord(const DmpLabSyncResult& row) {
  static const char* const kWords[] = {"added", "deleted", "replaced", "updated"};
  return kWords[row.kind];
}

void DmpLabSync::EmptyResult(const StrPtr* arg, Error* e) {
  if (!rows.empty()) return;
  DmtSetEmptyError(e, emptySide, 0, MsgDm::ExLABSYNC, arg, nullptr);
}
