/*
 * Turns what is known about one file into a bit mask of applicable commands, and reads the local
 * side of a path from disk. computeActions builds on the open-state predicates, isDeletedAtHead
 * and needsSync, which read the record's own fields, so those fields must be filled first. A later
 * change to a field does not refresh the mask; computeActions has to run again. updateLocalState
 * works on a separate record and takes its kind text from FileKind, whose cache is shared by all
 * files.
 */
#include "desktop/obj/filestate.h"

#include <QStringList>

#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/settings/platform.h"
#include "desktop/obj/stash.h"
#include "desktop/op/fstatflags.h"

namespace Obj {

// The copy constructor and the assignment both rely on this list, so a new field has to be added
// here by hand. The mask is copied as it stands, not recomputed.
void FileState::copyFrom(const FileState& o) {
  disposition = o.disposition;
  depotPath = o.depotPath;
  localPath = o.localPath;
  clientPath = o.clientPath;
  movedPath = o.movedPath;
  haveRevision = o.haveRevision;
  headRevision = o.headRevision;
  headChange = o.headChange;
  headTime = o.headTime;
  actionMask = o.actionMask;
  headAction = o.headAction;
  openAction = o.openAction;
  change = o.change;
  lockedBy = o.lockedBy;
  ourLock = o.ourLock;
  unresolved = o.unresolved;
  resolved = o.resolved;
  reresolvable = o.reresolvable;
  otherLock = o.otherLock;
  actionOwnerIsCurrent = o.actionOwnerIsCurrent;
  otherAction = o.otherAction;
  otherList = o.otherList;
  actionOwner = o.actionOwner;
  headType = o.headType;
  filetype = o.filetype;
  depotDigest = o.depotDigest;
  depotSize = o.depotSize;
  hasRunFstat = o.hasRunFstat;
  imageInfo.reset();
}

bool FileState::isOpenForDelete() const {
  return openAction == Op::FileAction_Delete || openAction == Op::FileAction_MoveDelete;
}

bool FileState::isOpenForAdd() const {
  return openAction == Op::FileAction_Add || openAction == Op::FileAction_MoveAdd;
}

bool FileState::isOpenForAddOrBranch() const {
  return isOpenForAdd() || openAction == Op::FileAction_Branch;
}

bool FileState::isOpenForAddOrBranchOrImport() const {
  return isOpenForAddOrBranch() || openAction == Op::FileAction_Import;
}

bool FileState::isDeletedAtHead() const { return Op::RevisionIsMissing(headAction); }

// The guards come before the comparison because headRevision > haveRevision alone would also hold
// for files with nothing to fetch. With head 5 and have 3 the answer is true; deleted at head 4
// with have 0 it is false, but with have 3 it is true, as the local copy is still to be removed.
bool FileState::needsSync() const {
  if (isOpenForAddOrBranchOrImport()) return false;
  if (isOpenForDelete() && haveRevision == 0) return false;
  if (isDeletedAtHead() && haveRevision == 0) return false;
  if (disposition != Op::FileDisp_InDepot) return false;
  return headRevision > haveRevision;
}

void FileState::computeActions(bool hasClient, bool openedByOtherUser, Op::MaxPerm maxPerm,
                               Op::ServerVersion protocol, long long localSize) {
  // The bits for test, annotate and revision history go together.
  const quint32 kHistory = 0x5800;
  quint32 m = 0;
  // Cleared before the switch so that the early return for an unknown disposition leaves no stale
  // mask. Later bits gather in m, and each exit has to store it.
  actionMask = 0;
  const bool open = openAction != Op::FileAction_None;
  switch (disposition) {
    case Op::FileDisp_Unknown:
      return;
    case Op::FileDisp_NotMapped:
      if (haveRevision == 0) {
        actionMask = hasClient ? 0x5C00 : kHistory;
        return;
      }
      break;
    case Op::FileDisp_NotInDepot:
      if (hasClient) {
        actionMask = 0x10001;
        return;
      }
      m = 0x10000;
      break;
    case Op::FileDisp_InDepot:
      switch (openAction) {
        case Op::FileAction_Add:
        case Op::FileAction_Branch:
        case Op::FileAction_Edit:
        case Op::FileAction_Import:
        case Op::FileAction_Integrate:
        case Op::FileAction_MoveAdd:
          m |= 0x200;
          break;
        case Op::FileAction_None:
          if (haveRevision != 0) m |= 0x200;
          break;
        default:
          break;
      }
      break;
  }

  // A deleted head revision is settled here and never reaches the rules below, so the bits it
  // shares with them are set separately in this block.
  if (isDeletedAtHead()) {
    if (hasClient) {
      if (localSize > 0 &&
          (!open || (openAction == Op::FileAction_Edit && haveRevision == 0 && protocol >= 29)))
        m |= 0x1;
      if (open) {
        m |= 0x60;
        if (headAction == Op::FileAction_MoveDelete) m |= 0x40000;
      }
      if (haveRevision != 0) m |= 0x2;
      if (unresolved) m |= 0x100;
      if (reresolvable) m |= 0x80000;
      m |= 0x400;
    }
    actionMask = m | 0x20000 | kHistory;
    return;
  }

  if ((haveRevision != 0 && !isOpenForDelete()) || openAction == Op::FileAction_MoveAdd)
    m |= 0x2000;
  if (!hasClient) {
    if (!depotPath.isEmpty()) m |= kHistory;
    actionMask = m;
    return;
  }
  if (isOpenForAddOrBranchOrImport()) {
    m |= 0x40;
    if (!openedByOtherUser) {
      m |= 0x20;
      if (!isOpenForAdd()) m |= 0x4;
      if (unresolved) m |= 0x100;
      if (reresolvable) m |= 0x80000;
    }
    actionMask = m;
    return;
  }
  // Example: in depot, not open, have 3, head 5, no locks or resolves. m arrives as 0x2200,
  // becomes 0x7A00 here, 0x7A02 by needsSync, 0x27E02 after 0x20400 and 0x2FE86 after 0x8084.
  m |= kHistory;
  if (openedByOtherUser) {
    if (open) m |= 0x40;
    actionMask = m;
    return;
  }
  if (needsSync()) m |= 0x2;
  if (unresolved) m |= 0x100;
  if (reresolvable) m |= 0x80000;
  m |= 0x20400;
  if (otherLock && (maxPerm == Op::MaxPermAdmin || maxPerm == Op::MaxPermSuper)) m |= 0x10;
  if (open) {
    m |= 0x60;
    if (openAction == Op::FileAction_Integrate) m |= 0x4;
    if (ourLock)
      m |= 0x10;
    else if (!otherLock)
      m |= 0x8;
  } else if (haveRevision != 0) {
    m |= 0x8084;
  } else if (protocol >= 27) {
    m |= 0x80;
  }
  actionMask = m;
}

// The first file seen with a suffix decides the kind for all later ones. Files without a suffix,
// and suffixes whose cached kind is empty, go to the platform each time.
QString FileState::FileKind(const QFileInfo& info) {
  StringCache* cache = Stash::SstringCache();
  const QString suffix = info.suffix();
  if (!suffix.isEmpty()) {
    const QString known = cache->indexedString(suffix);
    if (!known.isEmpty()) return known;
  }
  const QString kind = Platform::GetFileKind(info.absoluteFilePath());
  if (!suffix.isEmpty()) cache->setIndexedString(suffix, kind);
  return kind;
}

void LocalState::updateLocalState(const QString& path) {
  if (path.isEmpty() || path.startsWith(Core::Path::DepotRootPath())) return;
  const QFileInfo info(path);
  // isFile follows links, so the second test is what admits a link to a directory or to a missing
  // target. On failure the other fields keep their earlier values; readers must check size for -1
  // first.
  if (!info.isFile() && !info.isSymLink()) {
    size = -1;
    return;
  }
  size = info.size();
  name = info.fileName();
  modificationDate = info.lastModified();
  isWritable = info.isWritable();
  isSymLink = info.isSymLink();
  static const QStringList kHiddenOnMac = {QStringLiteral("/mach"), QStringLiteral("/mach.sym")};
  isHidden = info.isHidden() ||
             (Platform::ID() == Platform::MacID && kHiddenOnMac.contains(info.absoluteFilePath()));
  kind = FileState::FileKind(info);
}

}  // namespace Obj
