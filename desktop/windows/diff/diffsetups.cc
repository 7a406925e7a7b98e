// The two sides of each diff command for the selected object, left then
// right, stored as the context's objects; an empty list means there is
// nothing to compare.

#include "desktop/core/util/escapedpath.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/diffhandler.h"

namespace {

using Objects = QVector<Ptr<Obj::Object>>;

// Common start of the file sides made here: it fixes the limit, matches files, and switches on
// either the local or the depot match. The query returned names no file yet, so the caller still
// has to set a path.
Ptr<Obj::DiffQuery> FileQuery(Obj::Stash* stash, Op::LimitType limit, bool local) {
  Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(stash));
  q->mLimit = Op::FileSpecLimit(limit, QString(), Op::OperatorNone);
  if (local)
    q->setMatchesLocal(true);
  else
    q->setMatchesDepot(true);
  q->setMatchesFile(true);
  return q;
}

// The depot side of a file at the given limit. The escaped depot path goes into both path fields.
// The file must not be null; CalcMovedPair, CalcMDHead and CalcMDHave check that before they call.
Ptr<Obj::DiffQuery> CalcMD(const Ptr<Obj::File>& file, Obj::Stash* stash, Op::LimitType limit) {
  Ptr<Obj::DiffQuery> q = FileQuery(stash, limit, false);
  const QString path = Core::EscapedPath::UnescapedToQXEscaped(file->depotPath());
  q->setDepotPath(path);
  q->setPath(path);
  return q;
}

// A pair of two sides, or nothing when one is missing.
Objects Pair(const Ptr<Obj::Object>& left, const Ptr<Obj::Object>& right) {
  // An empty list is the one sign of failure used here, so a list never holds just one side or a
  // null side.
  if (!left || !right) return Objects();
  return Objects{left, right};
}

template <class Q>
Objects QueryPair(const Ptr<Obj::DiffQuery>& left, const Ptr<Q>& right) {
  // A null query stays null when it is wrapped again as a plain object, so Pair still answers with
  // an empty list.
  return Pair(Ptr<Obj::Object>(left.get()), Ptr<Obj::Object>(right.get()));
}

// The sides of a file that takes part in a move: its old path's depot
// version against the file at its new place.
Objects CalcMovedPair(const Ptr<Obj::File>& file, Obj::Stash* stash, Op::LimitType limit) {
  if (!file || !stash) return Objects();
  const Ptr<Obj::File> moved = stash->createFile(file->movedPath());
  if (!moved) return Objects();
  // Either half of a move may be the selected one, and both give the same pair. With a.txt moved
  // to b.txt, selecting a.txt (MoveDelete) or b.txt (MoveAdd) puts the depot version of a.txt left
  // and the local b.txt right. Any other open action has no pair.
  switch (file->openAction()) {
    case Op::FileAction_MoveDelete: return QueryPair(CalcMD(file, stash, limit), CalcMALocal(moved, stash));
    case Op::FileAction_MoveAdd: return QueryPair(CalcMD(moved, stash, limit), CalcMALocal(file, stash));
    default: return Objects();
  }
}

Objects CalcMovedPairHead(const Ptr<Obj::File>& file, Obj::Stash* stash) {
  return CalcMovedPair(file, stash, Op::HeadLimit);
}

Objects CalcMovedPairHave(const Ptr<Obj::File>& file, Obj::Stash* stash) {
  return CalcMovedPair(file, stash, Op::HaveLimit);
}

// Null for a null object as well as for one of another type.
Ptr<Obj::File> AsFile(const Ptr<Obj::Object>& object) {
  return Ptr<Obj::File>(object ? qobject_cast<Obj::File*>(object.get()) : nullptr);
}

// The head or have set-up: the file against that revision of it, or, while
// the store does not know the revision, the depot side at it against the
// local file.
Objects CalcRevisionPair(const Ptr<Obj::Object>& object, Obj::Stash* stash, bool head) {
  // The file supplies the revision numbers and paths, while the selected object is what is shown
  // on the left. They differ when a file revision was chosen: that revision stays the left side.
  Ptr<Obj::File> file;
  Ptr<Obj::Object> selected;
  if (object && object->objectType() == Obj::FILE_REVISION) {
    auto* revision = qobject_cast<Obj::FileRevision*>(object.get());
    if (revision) file = revision->file();
    selected = object;
  } else {
    file = AsFile(object);
    selected = Ptr<Obj::Object>(file.get());
  }
  if (!file || !stash) return Objects();
  // A move add has an old path to compare with, so it gets its own pair here, before the line
  // below gives up on files opened for add, branch or delete.
  if (file->openAction() == Op::FileAction_MoveAdd)
    return head ? CalcMovedPairHead(file, stash) : CalcMovedPairHave(file, stash);
  if (file->isOpenForDelete() || file->isOpenForAddOrBranch()) return Objects();
  // Zero means that no such revision is known. No revision object is asked for then, and the query
  // pair at the end is used.
  const uint number = head ? file->headRevision() : file->haveRevision();
  Ptr<Obj::FileRevision> revision;
  if (number != 0)
    revision = stash->createFileRevision(file->depotPath(stash),
                                         head ? file->headRevisionString() : file->haveRevisionString());
  // With a head revision of 7 and a have revision of 5, the head set-up pairs the selection with 7
  // and the have set-up with 5. The revision is the right side here, whereas in the query pair
  // below the depot side is on the left.
  if (revision) return Pair(selected, Ptr<Obj::Object>(revision.get()));
  return QueryPair(head ? CalcMDHead(file, stash) : CalcMDHave(file, stash), CalcMALocal(file, stash));
}

}  // namespace

// The workspace side of a file. The local path is preferred; without one the query still matches
// local files but names them by the depot path. A file with neither path gives null, which
// QueryPair turns into an empty list.
Ptr<Obj::DiffQuery> CalcMALocal(const Ptr<Obj::File>& file, Obj::Stash* stash) {
  if (!file) return Ptr<Obj::DiffQuery>();
  Ptr<Obj::DiffQuery> q = FileQuery(stash, Op::LocalLimit, true);
  const QString local = file->localPath();
  const QString depot = file->depotPath();
  if (!local.isEmpty()) {
    const QString path = Core::EscapedPath::UnescapedToQXEscaped(local);
    // The local path is stored as it is and only the general path is escaped, unlike the depot
    // branch below, where both fields take the escaped form.
    q->setLocalPath(local);
    q->setPath(path);
  } else if (!depot.isEmpty()) {
    const QString path = Core::EscapedPath::UnescapedToQXEscaped(depot);
    q->setDepotPath(path);
    q->setPath(path);
  } else {
    return Ptr<Obj::DiffQuery>();
  }
  return q;
}

Ptr<Obj::DiffQuery> CalcMDHead(const Ptr<Obj::File>& file, Obj::Stash* stash) {
  return file ? CalcMD(file, stash, Op::HeadLimit) : Ptr<Obj::DiffQuery>();
}

Ptr<Obj::DiffQuery> CalcMDHave(const Ptr<Obj::File>& file, Obj::Stash* stash) {
  return file ? CalcMD(file, stash, Op::HaveLimit) : Ptr<Obj::DiffQuery>();
}

// Chooses the set-up by the type of the selected object. Any command other than
// CMD_DIFF_AGAINST_HEAD takes the second branch: the previous revision for a file revision, the
// have revision for a file. A shelved file is compared with its source revision whatever the
// command.
void DiffHandler::SetupDiffAgainstFile(DiffContext* context, Obj::Stash* stash, const Gui::Command& command,
                                       int index) {
  // value() gives a null object for an index outside the selection instead of asserting, and the
  // sides then stay empty.
  const Ptr<Obj::Object> object = command.getObjects().value(index);
  // Cleared before the first return, so the sides of an earlier comparison cannot remain.
  context->mObjects.clear();
  if (!object) return;
  const bool head = command.commandID() == CMD_DIFF_AGAINST_HEAD;
  switch (object->objectType()) {
    case Obj::FILE_REVISION:
      if (head)
        SetupDiffAgainstHeadRevision(context, stash, object);
      else
        SetupDiffAgainstPreviousRevision(context, stash, object);
      return;
    case Obj::SHELVED_FILE: SetupDiffAgainstSourceRevision(context, stash, object); return;
    case Obj::FILE:
      if (head)
        SetupDiffAgainstHeadRevision(context, stash, object);
      else
        SetupDiffAgainstHaveRevision(context, stash, object);
      return;
    default: return;
  }
}

void DiffHandler::SetupDiffAgainstSourceRevision(DiffContext* context, Obj::Stash* stash,
                                                 const Ptr<Obj::Object>& object) {
  context->mObjects.clear();
  auto* shelved = object ? qobject_cast<Obj::ShelvedFile*>(object.get()) : nullptr;
  if (!shelved || !stash) return;
  // The shelved file names its source by its own depot path and revision string. That revision
  // becomes the left side and the shelved file the right.
  const Ptr<Obj::FileRevision> source = stash->createFileRevision(shelved->depotPath(), shelved->revisionString());
  context->mObjects = Pair(Ptr<Obj::Object>(source.get()), object);
}

void DiffHandler::SetupDiffAgainstPreviousRevision(DiffContext* context, Obj::Stash* stash,
                                                   const Ptr<Obj::Object>& object) {
  context->mObjects.clear();
  auto* revision = object ? qobject_cast<Obj::FileRevision*>(object.get()) : nullptr;
  // Revision 1 has none before it.
  if (!revision || !stash || revision->revision() <= 1) return;
  const Ptr<Obj::FileRevision> previous =
      stash->createFileRevision(revision->depotPath(), QString::number(revision->revision() - 1));
  // The selected revision stays left and the older one goes right: revision 5 gives 5, then 4.
  context->mObjects = Pair(object, Ptr<Obj::Object>(previous.get()));
}

void DiffHandler::SetupDiffAgainstHeadRevision(DiffContext* context, Obj::Stash* stash,
                                               const Ptr<Obj::Object>& object) {
  context->mObjects = CalcRevisionPair(object, stash, true);
}

void DiffHandler::SetupDiffAgainstHaveRevision(DiffContext* context, Obj::Stash* stash,
                                               const Ptr<Obj::Object>& object) {
  context->mObjects = CalcRevisionPair(object, stash, false);
}

void DiffHandler::SetupDiffAgainstWorkspace(DiffContext* context, Obj::Stash* stash, const Ptr<Obj::Object>& object) {
  context->mObjects.clear();
  if (!object || !stash) return;
  QString depotPath;
  // Only file revisions and shelved files carry the depot path needed here; other types leave the
  // list empty.
  if (auto* revision = qobject_cast<Obj::FileRevision*>(object.get()))
    depotPath = revision->depotPath();
  else if (auto* shelved = qobject_cast<Obj::ShelvedFile*>(object.get()))
    depotPath = shelved->depotPath();
  else
    return;
  // The workspace file of that depot path, looked up when it is verified.
  Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(stash));
  q->setPath(Core::EscapedPath::UnescapedToQXEscaped(depotPath));
  q->setMatchesLocal(true);
  q->setMatchesFile(true);
  context->mObjects = Objects{object, Ptr<Obj::Object>(q.get())};
}

void DiffHandler::SetupDiffDialog(DiffContext* context, const QVector<Ptr<Obj::Object>>& selection) {
  Objects objects = selection;
  // A single file revision gets its own file as the second side. Other selections pass through
  // unchanged, whatever their number.
  if (objects.size() == 1 && objects.first() && objects.first()->objectType() == Obj::FILE_REVISION) {
    auto* revision = qobject_cast<Obj::FileRevision*>(objects.first().get());
    const Ptr<Obj::File> file = revision ? revision->file() : Ptr<Obj::File>();
    if (file) objects << Ptr<Obj::Object>(file.get());
  }
  context->mObjects = objects;
}

void DiffHandler::SetupReconcile(DiffContext* context, const Gui::Command& command) {
  const Objects selection = command.getObjects();
  context->mObjects.clear();
  // The sides are made by the agent, so without one the context keeps an empty list.
  if (selection.isEmpty() || !context->agent()) return;
  Obj::Stash* stash = context->workspace() ? context->workspace()->stash() : nullptr;
  Objects sides;
  for (int i = 0; i < 2; ++i) {
    // One selected object serves as both sides: a folder is compared at its have revisions (first
    // pass) with its local files (second pass). From a longer selection the first two objects are
    // taken.
    Ptr<Obj::Object> object = selection.size() >= 2 ? selection[i] : selection[0];
    // Leaving the loop early keeps the list empty and reconcile mode untouched, because the
    // context is written only after both sides exist.
    if (!object) return;
    // A ready query is used as it stands, with its own limit.
    if (object->objectType() == Obj::DIFF_QUERY) {
      sides << object;
      continue;
    }
    if (object->objectType() == Obj::DIRECTORY) {
      auto* dir = qobject_cast<Obj::Directory*>(object.get());
      const QString localPath = dir && stash ? dir->localPath(stash) : QString();
      // A depot folder is replaced by its local counterpart when the workspace knows one;
      // otherwise the depot folder itself goes to the agent.
      if (dir && !dir->isLocal() && !localPath.isEmpty()) {
        const Ptr<Obj::Directory> local = stash->createDirectory(localPath);
        if (local) object = Ptr<Obj::Object>(local.get());
      }
    }
    const Ptr<Obj::DiffQuery> q = context->agent()->createDiffQuery(object, i == 0 ? Op::HaveLimit : Op::LocalLimit);
    if (!q) return;
    sides << Ptr<Obj::Object>(q.get());
  }
  context->mObjects = sides;
  context->mCommand = command.commandID();
  context->setReconcileMode(true);
}
