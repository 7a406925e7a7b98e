// The folder view's incremental comparison: a refreshed file or folder is
// judged again in place for the two scopes with a workspace pane, at the
// same depot paths (one row holds both sides) or at other paths (rows found
// by depot path, contents compared by digest). Mapped rows are never
// removed and never lose a pane.

#include <QDir>
#include <QFileInfo>

#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/op/fstat.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/folderdiffutil.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"
#include "desktop/windows/diff/folderviewtrace.h"

namespace {

using FolderViewTrace::Trace;

const SwooshRow::ForceInPaneType kForce = SwooshRow::FORCE_IN_PANE;

// A null row counts as unmapped, so a caller can ask about both rows before it knows which of them
// was found.
bool Mapped(const FolderRow* row) { return row && row->getProperty(FolderRow::ENGINE_MAPPING); }

// The first entry alone decides; a limit with further entries is judged by entry 0.
Op::LimitType LimitTypeOf(const Op::FileSpecLimit& limit) { return limit.type(0); }

// The revision a file's depot row shows under the query's limit; false for
// a limit that names none.
bool RevisionByLimit(const Obj::File* file, Op::LimitType type, const Op::FileSpecLimit& limit, QString* wanted) {
  switch (type) {
    case Op::HeadLimit:
      *wanted = file->headRevisionString();
      return true;
    case Op::HaveLimit:
      *wanted = file->haveRevisionString();
      return true;
    case Op::RevisionLimit:
      *wanted = limit.limit(0);
      return true;
    // The output string is left untouched here, so callers test the result before they compare the
    // string with the row's revision.
    default:
      return false;
  }
}

}  // namespace

// Gives the depot path under which the file's row is looked up, or an empty string when the limit
// leaves the file no depot side. Callers take the empty string as "no depot row" and do not
// search. Under a have limit the head and have numbers settle most cases; the stash is asked when
// they differ.
QString FolderView::confirmRevisionPath(const Obj::File* file, const Op::FileSpecLimit& limit) {
  if (!file) return QString();
  const QString path = file->depotPath();
  switch (LimitTypeOf(limit)) {
    case Op::HaveLimit: {
      // Tested before the have revision, so a file deleted at head keeps its path even when its
      // have revision is 0.
      if (file->isDeletedAtHead()) return path;
      const uint head = file->headRevision();
      const uint have = file->haveRevision();
      if (have == 0) return QString();
      // With have and head both at 4, say, no revision lookup is needed; being open for add,
      // branch or import is what takes the path away.
      if (have == head) return file->isOpenForAddOrBranchOrImport() ? QString() : path;
      Obj::Stash* s = stash();
      Ptr<Obj::FileRevision> rev = s ? s->findFileRevision(path, file->haveRevisionString()) : Ptr<Obj::FileRevision>();
      // An unknown revision and an unloaded one part ways here. The unknown one yields no path,
      // while one the stash holds but has not filled in keeps the path, so that the refresh can
      // reach the row and ask for the revision's status.
      if (!rev) return QString();
      if (!rev->isValid()) return path;
      if (rev->isDeletedAtRevision()) return QString();
      return rev->depotPath();
    }
    case Op::HeadLimit:
      return file->isOpenForAddOrBranchOrImport() ? QString() : path;
    default:
      return path;
  }
}

// Unlike confirmRevisionPath(), which only looks a revision up, this creates one if need be. The
// object can therefore still be empty of data, and callers check isValid() before they read its
// digest or its deleted state.
Ptr<Obj::FileRevision> FolderView::getRevisionObject(Obj::File* file, FolderRow* row,
                                                     const Op::FileSpecLimit& limit) {
  if (!file) return Ptr<Obj::FileRevision>();
  const QString path = file->depotPath();
  QString revision;
  switch (LimitTypeOf(limit)) {
    case Op::HaveLimit:
      revision = file->haveRevisionString();
      break;
    case Op::RevisionLimit:
      revision = limit.limit(0);
      break;
    case Op::HeadLimit:
      revision = file->headRevisionString();
      break;
    default:
      // A limit that names no revision falls back on what the row shows now; without a row the
      // string stays empty and the result is null.
      revision = row ? row->getRevision(mDepotIndex) : QString();
      break;
  }
  Obj::Stash* s = stash();
  // A have revision of "0" names no content, so it is treated like a missing revision and no
  // object is created for it.
  if (!s || path.isEmpty() || revision.isEmpty() || revision == QLatin1String("0")) return Ptr<Obj::FileRevision>();
  Ptr<Obj::FileRevision> rev = s->createFileRevision(path, revision);
  Trace(5, [&] {
    return QStringLiteral("FolderView::getRevisionObject() %1#%2 returned 0x%3")
        .arg(path, revision)
        .arg(quintptr(rev.get()), 0, 16);
  });
  return rev;
}

// Stores the new revision in the row and then has a branch opened again: the row itself if it was
// open, otherwise the nearest open ancestor of the row found under the same depot name.
void FolderView::updateRevision(FolderRow* row, int pane, const QString& revision) {
  if (!row) return;
  // Read before setRevision(), so the choice rests on the state the row had before the change.
  SwooshRow* toOpen = row->getProperty(SwooshRow::OPEN) ? row : nullptr;
  row->setRevision(pane, revision);
  auto* root = static_cast<FolderRow*>(mHeadRow);
  FolderRow* found =
      root ? root->findCreateRow(row->getFullName(mDepotIndex, false), mDepotIndex, isCaseSensitive(), true, false, true)
           : nullptr;
  if (found && !toOpen) {
    // The walk starts at the parent, because this branch is reached when the row itself was not
    // open.
    for (SwooshRow* a = found->parent; a; a = a->parent) {
      if (a->getProperty(SwooshRow::OPEN)) {
        toOpen = a;
        break;
      }
    }
  }
  if (toOpen) openRow(toOpen);
}

// Finds the row or rows for the file, settles the local pane from the disk and the open action,
// then fetches the depot revision and compares contents. Normally one row carries both sides; an
// orphaned or absent depot row gives the local file a row of its own, and the tests of localRow
// against depotRow below tell these cases apart. Most steps can end the refresh early, and the
// ones that drop a row or a pane check mapped first.
void FolderView::refreshFileSame(Obj::File* file) {
  auto* root = static_cast<FolderRow*>(mHeadRow);
  Obj::Stash* s = stash();
  if (!file || !root || !s || mDepotIndex < 0 || mLocalIndex < 0) return;
  DebugLog::Indent indent;
  const Ptr<Obj::DiffQuery> query = getQuery(mDepotIndex);
  const Op::FileSpecLimit limit = query ? query->mLimit : Op::FileSpecLimit();
  const Op::LimitType type = LimitTypeOf(limit);
  const bool headOrHave = type == Op::HeadLimit || type == Op::HaveLimit;
  // This becomes the create flag of the depot lookup. With another limit or view type a missing
  // depot row stays missing, and just the local side is brought up to date.
  const bool mayCreate = headOrHave && mViewType == DiffTypes::TreeModel;
  const bool cs = isCaseSensitive();
  const int dp = mDepotIndex;
  const int lp = mLocalIndex;

  bool orphan = false;
  FolderRow* depotRow = nullptr;
  const QString depotPath = confirmRevisionPath(file, limit);
  if (!depotPath.isEmpty()) {
    depotRow = root->findCreateRow(depotPath, dp, cs, mayCreate, false, true);
    orphan = depotRow && depotRow->getProperty(FolderRow::ORPHAN);
  }

  FolderRow* localRow = nullptr;
  bool localExists = false;
  QString localPath = file->localPath();
  if (!localPath.isEmpty()) {
    const QFileInfo info(localPath);
    localExists = info.exists() && info.isFile();
    localPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (cs) {
      bool exact = false;
      Ptr<Obj::File> localFile = s->createFile(localPath);
      // The call's result says whether the check could be made, and exact whether the name matched
      // letter by letter. If it could not be made, the plain existence test stands; if it could, a
      // file on disk as "readme" does not count as "README".
      if (localFile && existsCaseSensitive(localFile.get(), exact)) localExists = localExists && exact;
    }
    // An orphan depot row cannot stand for the local file, so the local path is looked up
    // separately and created if missing.
    if (!depotRow || depotRow->getProperty(FolderRow::ORPHAN)) {
      localRow = root->findCreateRow(localPath, lp, cs, true, false, true);
      if (localRow && localRow->getProperty(FolderRow::ORPHAN)) orphan = true;
    } else {
      localRow = depotRow;
    }
  }
  if (!depotRow && !localRow) return;
  const bool mapped = Mapped(depotRow) || Mapped(localRow);
  // A file opened for add, branch or import counts as known to the workspace even while its have
  // revision is 0.
  const bool inHave = file->haveRevision() != 0 || file->isOpenForAddOrBranchOrImport();
  const bool hasDepotObject = localRow && localRow->getObject(dp);
  const bool openDelete = file->isOpenForDelete();
  Trace(4, [&] {
    return QStringLiteral(
               "FolderView::refreshFileSame() localPathExists=%1 localRowHasDepotObj=%2 openAction=%3 inHave=%4 "
               "depotRow=%5 localRow=%6")
        .arg(localExists)
        .arg(hasDepotObject)
        .arg(int(file->openAction()))
        .arg(inHave)
        .arg(SwooshRow::RowToString(depotRow), SwooshRow::RowToString(localRow));
  });

  // The view is told about the row while it still exists, then the caller's pointer is nulled so
  // that later null tests skip it. The other row variable is not touched, so this is called just
  // where the two do not point at the same row.
  auto removeRow = [this](FolderRow*& row) {
    if (!row) return;
    rowBeingDeleted(row);
    delete row;
    row = nullptr;
  };

  // 1. The local pane.
  if (localRow) {
    bool strike = false, red = false, ghost = false;
    if (localExists) {
      // A file on disk is an alert in workspace mode if it is open for delete or unknown to the
      // workspace. A file missing from disk is judged below: open for delete gives a struck-out
      // ghost, in the have list a struck-out alert, and neither drops the local side unless the
      // row is mapped.
      red = mWorkspaceMode && (openDelete || !inHave);
      if (red) Trace(2, [] { return QStringLiteral("FolderView::refreshFileSame() setting redAlert:"); });
    } else if (openDelete) {
      strike = ghost = true;
    } else if (inHave) {
      strike = red = true;
    } else {
      if (localRow == depotRow) {
        if (!mapped) {
          depotRow->clearPane(lp, FolderRow::LOCAL_PANE, FolderRow::ABORT_PARENT_CHECK);
          localRow->clearPane(lp, FolderRow::LOCAL_PANE, FolderRow::DONT_ABORT_PARENT_CHECK);
          localRow = nullptr;
        }
      } else if (!mapped && (!hasDepotObject || type == Op::HaveLimit)) {
        removeRow(localRow);
      } else if (depotRow || hasDepotObject) {
        if (!mapped) {
          if (depotRow) depotRow->clearPane(lp, FolderRow::LOCAL_PANE, FolderRow::ABORT_PARENT_CHECK);
          localRow->clearPane(lp, FolderRow::LOCAL_PANE, FolderRow::DONT_ABORT_PARENT_CHECK);
          localRow = nullptr;
        }
      }
      // With the local side gone and no depot row there is nothing left to compare.
      if (!depotRow && !mapped) {
        Trace(2, [] { return QStringLiteral("FolderView::refreshFileSame() giving up on local-only"); });
        return;
      }
      // This reaches a row just when it is mapped, since each unmapped path above has left
      // localRow null.
      strike = true;
    }
    if (localRow) {
      localRow->setProperty(lp, SwooshRow::IN_PANE, true, kForce);
      localRow->setProperty(lp, FolderRow::STRIKE_OUT, strike, kForce);
      localRow->setProperty(lp, FolderRow::GHOST, ghost, kForce);
      localRow->setRedAlert(lp, FolderRow::RED_ALERT, red);
      // A file with no depot row is finished here. A mapped row whose file is not on disk is
      // marked identical instead of unique, because then neither side has content.
      if (!depotRow) {
        setDiffProp(localRow, lp, mapped && !localExists ? FolderRow::IDENTICAL : FolderRow::UNIQUE);
        createObjObject(localRow);
        filterRow(localRow);
        return;
      }
    }
  }
  if (!depotRow) return;

  // 2. The depot side at the comparison's revision.
  Ptr<Obj::FileRevision> rev = getRevisionObject(file, depotRow, limit);
  // No object means no depot content at this limit, for example a have revision of 0. What remains
  // depends on the local side: a shared row with its file on disk loses its depot pane and stays
  // as local-only, while separate rows lose the one that has nothing to show. Mapped rows are left
  // alone throughout.
  if (!rev) {
    if (!localRow) {
      if (!mapped && !orphan) {
        depotRow->clearPane(dp, FolderRow::DEPOT_PANE, FolderRow::ABORT_PARENT_CHECK);
        removeRow(depotRow);
      }
    } else if (!localExists) {
      if (localRow == depotRow) {
        if (!mapped) localRow->clearPane(lp, FolderRow::LOCAL_PANE, FolderRow::ABORT_PARENT_CHECK);
      } else if (!mapped) {
        removeRow(localRow);
      }
    } else if (localRow != depotRow) {
      if (!mapped && !orphan) {
        depotRow->clearPane(dp, FolderRow::DEPOT_PANE, FolderRow::ABORT_PARENT_CHECK);
        removeRow(depotRow);
      }
    } else if (!mapped) {
      depotRow->clearPane(dp, FolderRow::DEPOT_PANE, FolderRow::ABORT_PARENT_CHECK);
      filterRow(depotRow);
    }
    return;
  }
  // The revision is named but its data has not arrived, so there is no digest to compare. A status
  // request is queued and this pass ends without a diff result.
  if (!rev->isValid()) {
    if (headOrHave && !mapped) {
      depotRow->clearPane(dp, FolderRow::DEPOT_PANE, FolderRow::ABORT_PARENT_CHECK);
      if (!localRow || localRow != depotRow)
        removeRow(depotRow);
      else
        filterRow(depotRow);
    }
    scheduleFstat(Op::QXPath::FromUnescapedPath(rev->depotPath()), true, false, dp);
    return;
  }
  // A deleted revision has no content on the depot side. A shared row loses just its depot pane,
  // while a depot row of its own is removed.
  if (rev->isDeletedAtRevision()) {
    if (!mapped) {
      depotRow->clearPane(dp, FolderRow::DEPOT_PANE, FolderRow::ABORT_PARENT_CHECK);
      if (!localRow || localRow != depotRow) removeRow(depotRow);
    }
    if (localRow) createObjObject(localRow);
    return;
  }
  // Reached when the file has no local path or its local side was dropped above; the depot side is
  // brought up to date without any content comparison.
  if (!localRow) {
    if (rev->revisionString() != depotRow->getRevision(dp)) updateRevision(depotRow, dp, rev->revisionString());
    if (!mapped) depotRow->clearPane(lp, FolderRow::LOCAL_PANE, FolderRow::ABORT_PARENT_CHECK);
    createObjObject(depotRow);
    return;
  }

  QString wanted;
  if (RevisionByLimit(file, type, limit, &wanted) && wanted != depotRow->getRevision(dp))
    updateRevision(depotRow, dp, wanted);
  // Without a server digest the contents cannot be judged, so no diff property is set in this
  // pass.
  if (rev->digest().isEmpty()) {
    createObjObject(depotRow);
    filterRow(depotRow);
    return;
  }

  unsigned prop = FolderRow::IDENTICAL;
  bool red = false;
  // A missing file is expected when it is open for delete or add; in other cases it raises the
  // alert.
  if (!localExists) {
    prop = FolderRow::UNIQUE;
    red = !openDelete && !file->isOpenForAdd();
  } else {
    const Op::FileSystem fs = s->fileForType(localPath, file->vostrellFiletype().type());
    const bool same = fs.sameAsDepotFile(rev->digest().toLatin1().constData());
    if (same) {
      // Equal content is still shown as a difference when the file is open for delete, because the
      // open action contradicts the copy on disk.
      prop = openDelete ? FolderRow::CONTENT : FolderRow::IDENTICAL;
      red = openDelete;
    } else if (file->vostrellFiletype().isSymLink()) {
      // A symbolic link whose digest differs is not reported as a difference.
      prop = FolderRow::IDENTICAL;
    } else {
      prop = FolderRow::CONTENT;
      const Op::FileOpenAction action = file->openAction();
      // Changed content is normal for a file open for edit or integrate. With any other action, or
      // none, the workspace holds a change the server was not told about.
      red = mWorkspaceMode && action != Op::FileAction_Edit && action != Op::FileAction_Integrate;
    }
  }
  setDiffProp(depotRow, dp, prop);
  // When the local file has a row of its own, the depot row may have no local pane to mark.
  if (depotRow->inPane(lp)) {
    // The copy whose exact name is missing is the one struck out.
    if (depotRow->getProperty(lp, SwooshRow::CASE_CONFLICT) && cs && confirmConflict(depotRow)) {
      depotRow->setProperty(lp, FolderRow::GHOST, true, kForce);
      depotRow->setProperty(lp, FolderRow::STRIKE_OUT, true, kForce);
    }
    setDiffProp(depotRow, lp, prop);
    depotRow->setRedAlert(lp, FolderRow::RED_ALERT, red);
  }
  if (depotRow->getProperty(FolderRow::ORPHAN)) depotRow->setRedAlert(dp, FolderRow::RED_ALERT, true);
  createObjObject(depotRow);
  filterRow(depotRow);
}

// Starts from the depot path alone: the row found there supplies the local name, since at
// differing paths the file's own mapping does not say which local file it is compared with.
void FolderView::refreshFileDiff(Obj::File* file) {
  auto* root = static_cast<FolderRow*>(mHeadRow);
  Obj::Stash* s = stash();
  if (!file || !root || !s || mDepotIndex < 0) return;
  DebugLog::Indent indent;
  const Ptr<Obj::DiffQuery> query = getQuery(mDepotIndex);
  const Op::FileSpecLimit limit = query ? query->mLimit : Op::FileSpecLimit();
  const Op::LimitType type = LimitTypeOf(limit);
  const int dp = mDepotIndex;
  const int lp = mLocalIndex;
  const QString depotPath = confirmRevisionPath(file, limit);
  if (depotPath.isEmpty()) return;
  // Head and have limits may create the row; under other limits a file without a row is passed
  // over.
  FolderRow* row = root->findCreateRow(depotPath, dp, isCaseSensitive(),
                                       type == Op::HeadLimit || type == Op::HaveLimit, false, true);
  if (!row) return;
  Ptr<Obj::FileRevision> rev = getRevisionObject(file, row, limit);
  if (!rev) return;
  // The row keeps what it shows while the status request is on its way.
  if (!rev->isValid()) {
    scheduleFstat(Op::QXPath::FromUnescapedPath(rev->depotPath()), true, false, dp);
    return;
  }
  if (rev->isDeletedAtRevision()) {
    row->clearPane(dp, FolderRow::DEPOT_PANE, FolderRow::ABORT_PARENT_CHECK);
    return;
  }
  QString wanted;
  if (RevisionByLimit(file, type, limit, &wanted) && wanted != row->getRevision(dp)) updateRevision(row, dp, wanted);
  if (!rev->digest().isEmpty()) {
    if (lp < 0 || !row->inPane(lp)) {
      if (lp >= 0) setDiffProp(row, lp, FolderRow::UNIQUE);
    } else {
      const QString local = QDir::toNativeSeparators(row->getFullName(lp, false));
      // The local digest is computed with the depot revision's file type and the connection's
      // charset, so that it can be compared with the digest the server holds.
      const QString digest =
          DiffAgent::CalcDigest(local, rev->vostrellFiletype().type(), FolderDiffUtil::Charset(s));
      // A digest that could not be computed does not match.
      const unsigned prop = !digest.isEmpty() && digest == rev->digest() ? FolderRow::IDENTICAL : FolderRow::CONTENT;
      setDiffProp(row, lp, prop);
      setDiffProp(row, dp, prop);
    }
  }
  createObjObject(row);
  filterRow(row);
}

// Folders are judged by presence, not by content: the disk decides the state of the local pane,
// then the panes the row still has decide whether it is unique.
void FolderView::refreshDirSame(Obj::Directory* folder) {
  auto* root = static_cast<FolderRow*>(mHeadRow);
  Obj::Stash* s = stash();
  if (!folder || !root || !s || mLocalIndex < 0) return;
  const QString path = folder->localPath(s);
  if (path.isEmpty()) return;
  FolderRow* row = root->findCreateRow(path, mLocalIndex, isCaseSensitive(), true, true, true);
  if (!row) return;
  const int lp = mLocalIndex;
  const int dp = mDepotIndex;
  if (!QDir(path).exists()) {
    const Op::LimitType type = LimitTypeOf(mLimit);
    // A folder missing on disk stays visible as a struck-out ghost while the depot side still
    // shows it. Otherwise its local pane is cleared, unless the row is mapped or the top of a
    // mapping.
    if ((type == Op::HeadLimit || type == Op::HaveLimit) && dp >= 0 && row->inPane(dp)) {
      row->setProperty(lp, FolderRow::STRIKE_OUT, true, kForce);
      row->setProperty(lp, FolderRow::GHOST, true, kForce);
    } else if (!row->getProperty(FolderRow::TOP_MAP) && !Mapped(row)) {
      row->clearPane(lp, FolderRow::LOCAL_PANE, FolderRow::ABORT_PARENT_CHECK);
    }
  } else {
    // Undoes the marks of an earlier refresh when the folder has come back.
    row->setProperty(lp, FolderRow::STRIKE_OUT, false, kForce);
    row->setProperty(lp, FolderRow::GHOST, false, kForce);
    checkRowExistsCaseSensitive(row);
  }
  row->copyChildPaneProp(FolderRow::UNIQUE);
  // This runs after the local pane has been settled, because clearing it above can turn a shared
  // row into a depot-only one. A row with both panes is given no mark here.
  if (dp >= 0 && !row->inPane(lp) && row->inPane(dp)) {
    setDiffProp(row, dp, FolderRow::UNIQUE);
  } else if (row->inPane(lp) && (dp < 0 || !row->inPane(dp))) {
    setDiffProp(row, lp, FolderRow::UNIQUE);
  }
  if (row->inPane(lp) && !row->getObject(lp)) createObjObject(row);
  filterRow(row);
}

// Looks at the row's panes and not at the disk. Without a local pane in the comparison no
// uniqueness is set, and the row is just filtered again.
void FolderView::refreshDirDiff(Obj::Directory* folder) {
  auto* root = static_cast<FolderRow*>(mHeadRow);
  Obj::Stash* s = stash();
  if (!folder || !root || !s || mDepotIndex < 0) return;
  const QString path = folder->depotPath(s);
  FolderRow* row = root->findCreateRow(path, mDepotIndex, isCaseSensitive(), true, true, true);
  if (!row) return;
  const int lp = mLocalIndex;
  const int dp = mDepotIndex;
  if (lp >= 0 && !row->inPane(lp) && row->inPane(dp)) {
    setDiffProp(row, dp, FolderRow::UNIQUE);
  } else if (lp >= 0 && row->inPane(lp) && !row->inPane(dp)) {
    setDiffProp(row, lp, FolderRow::UNIQUE);
  }
  if (lp >= 0 && row->inPane(lp) && !row->getObject(lp)) createObjObject(row);
  filterRow(row);
}
