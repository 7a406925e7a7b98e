// The view responder's drops: the rules that decide on every drag move
// whether a payload may drop on a row, the actions the drop then runs, and
// files dragged in from other applications.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTextDocument>
#include <QUrl>

#include "desktop/agents/fstatfileagent.h"
#include "desktop/agents/openagent.h"
#include "desktop/agents/shelveagents.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/stringutil.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/gui/filequestiondialogs.h"
#include "desktop/gui/shelvingerrordialog.h"
#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/gui/views/viewresponder.h"
#include "desktop/obj/fixagent.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/workspace.h"

namespace Gui {

namespace {

// The two setting keys are read through DiffOnFileDrop and IntegrateOnDirDrop below, so the rules
// asked during a drag and those asked again by the drop go by the same lookup.
const char kDiffOnFileDrop[] = "ApplicationSettings.xml:DiffOnFileDragAndDrop";
const char kIntegrateOnDirDrop[] = "ApplicationSettings.xml:IntegrateOnDirDragAndDrop";
// A property on the text row's object, not a setting. Its value is the name of the pending change
// whose shelf the row stands for: supportsTextDrop compares it with the change each file is open
// in, and handleTextDrop hands it to the shelve agent.
const char kShelveFolderProperty[] = "shelveFolder";
// From this many refused paths on, the warning names the first two only.
const int kLongRefusedList = 4;

// The workspace is held through a QPointer, which turns null when the workspace is destroyed, so
// the answer may be null at any call. Code that starts an agent here tests for that first.
Obj::Stash* StashOf(const Workspace* workspace) { return workspace ? workspace->stash() : nullptr; }

// Looked up on each call and never cached, so a changed setting counts from the next drag move.
// Without a stored value file diffs are on, while the folder integrate below is off and has to be
// switched on by the user.
bool DiffOnFileDrop() { return Prefs::Value<bool>(Prefs::FQ(kDiffOnFileDrop), true); }
bool IntegrateOnDirDrop() { return Prefs::Value<bool>(Prefs::FQ(kIntegrateOnDirDrop), false); }

bool IsFileOrRevision(const QXVMime* payload) {
  return payload->isFile() || payload->isFileRevision() || payload->isShelvedFile();
}

Ptr<Obj::Object> First(const QXVMime* payload) {
  return payload->objects.isEmpty() ? Ptr<Obj::Object>() : payload->objects.first();
}

// Null when the data is not a QXVMime, as with a drag from another application; every handler
// tests for that before it applies its rule. The const_cast is needed because Qt hands out the
// event's data as const, while the rules take a plain pointer.
QXVMime* PayloadOf(QDropEvent* event) {
  return qobject_cast<QXVMime*>(const_cast<QMimeData*>(event->mimeData()));
}

// A null object, or one whose class does not match T, gives a null pointer rather than a wrong
// cast. The typed rules therefore begin by testing their target, even though the switch has
// already looked at its object type.
template <class T>
Ptr<T> As(const Ptr<Obj::Object>& object) {
  return Ptr<T>(qobject_cast<T*>(object.get()));
}

template <class T>
QVector<Ptr<Obj::Object>> Objects(const QVector<Ptr<T>>& typed) {
  QVector<Ptr<Obj::Object>> out;
  out.reserve(typed.size());
  for (const Ptr<T>& t : typed) out << Ptr<Obj::Object>(t.get());
  return out;
}

void Finish(QDropEvent* event, bool accept) {
  if (accept)
    event->accept();
  else
    event->ignore();
}

}  // namespace

struct ViewResponder::FolderEdit {
  Op::QXPathList all;
  Op::QXPathList notImported;
  // Counts the folders left out of notImported, so the size of all equals the size of notImported
  // plus this number. startFolderEdit uses it to decide whether the import question is needed at
  // all.
  int imported = 0;
};

// The order of the objects is part of the request and differs between callers: a branch, a file
// revision and a pending change being edited or added to come first, while a label, folder, file,
// shelved file or submitted change dropped upon comes last. The result is the command handler's
// answer, which some drops use to accept or ignore the event.
bool ViewResponder::runCommand(const StringID& command, const QVector<Ptr<Obj::Object>>& objects) {
  return CommandHandler::Handle(Command(command, objects, 0), mWorkspace, QVariant());
}

// Runs on every drag move, so it only asks questions and changes nothing. Its cases must match
// those of handleObjectDrop: a type listed only here would show the row as a valid target and then
// do nothing on the drop.
bool ViewResponder::supportsObjectDrop(const Ptr<Obj::Object>& target, QXVMime* payload) {
  if (!target || !payload) return false;
  switch (target->objectType()) {
    case Obj::BRANCH: return supportsBranchDrop(As<Obj::Branch>(target), payload);
    case Obj::CHANGE: return supportsChangeDrop(As<Obj::Change>(target), payload);
    case Obj::LABEL: return supportsLabelDrop(As<Obj::Label>(target), payload);
    case Obj::PENDING_CHANGE: return supportsPendingChangeDrop(As<Obj::PendingChange>(target), payload);
    case Obj::DIRECTORY: return supportsDirectoryDrop(As<Obj::Directory>(target), payload);
    case Obj::FILE: return supportsFileDrop(As<Obj::File>(target), payload);
    case Obj::FILE_REVISION: return supportsFileRevisionDrop(As<Obj::FileRevision>(target), payload);
    case Obj::SHELVED_FILE: return supportsShelvedFileDrop(As<Obj::ShelvedFile>(target), payload);
    case Obj::TEXT: return supportsTextDrop(target, payload);
    default: return false;
  }
}

// Each handler sets the event's answer itself; a type without a case leaves the event as it came.
void ViewResponder::handleObjectDrop(const Ptr<Obj::Object>& target, QDropEvent* event) {
  if (!target || !event) return;
  switch (target->objectType()) {
    case Obj::BRANCH: handleBranchDrop(As<Obj::Branch>(target), event); break;
    case Obj::CHANGE: handleChangeDrop(As<Obj::Change>(target), event); break;
    case Obj::LABEL: handleLabelDrop(As<Obj::Label>(target), event); break;
    case Obj::PENDING_CHANGE: handlePendingChangeDrop(As<Obj::PendingChange>(target), event); break;
    case Obj::DIRECTORY: handleDirectoryDrop(As<Obj::Directory>(target), event); break;
    case Obj::FILE: handleFileDrop(As<Obj::File>(target), event); break;
    case Obj::FILE_REVISION: handleFileRevisionDrop(As<Obj::FileRevision>(target), event); break;
    case Obj::SHELVED_FILE: handleShelvedFileDrop(As<Obj::ShelvedFile>(target), event); break;
    case Obj::TEXT: handleTextDrop(target, event); break;
    default: break;
  }
}

// Branches: an integrate of the dragged files and folders.

bool ViewResponder::supportsBranchDrop(const Ptr<Obj::Branch>& target, QXVMime* payload) {
  return target && (payload->hasFiles() || payload->hasDirectories());
}

void ViewResponder::handleBranchDrop(const Ptr<Obj::Branch>& target, QDropEvent* event) {
  QXVMime* payload = PayloadOf(event);
  if (!payload || !supportsBranchDrop(target, payload)) return event->ignore();
  // The branch leads the list and the dragged objects follow, the reverse of the folder integrate
  // in handleDirectoryDrop, although both run the same command.
  QVector<Ptr<Obj::Object>> objects{Ptr<Obj::Object>(target.get())};
  objects << payload->objects;
  runCommand(CMD_INTEGRATE_DRAG_N_DROP, objects);
  event->accept();
}

// Submitted changes: jobs are fixed to it, another change is compared.

bool ViewResponder::supportsChangeDrop(const Ptr<Obj::Change>& target, QXVMime* payload) {
  return target && (payload->hasJobs() || payload->isChange());
}

void ViewResponder::handleChangeDrop(const Ptr<Obj::Change>& target, QDropEvent* event) {
  QXVMime* payload = PayloadOf(event);
  if (!payload || !supportsChangeDrop(target, payload)) return event->ignore();
  // Jobs win when the payload answers to both tests, so no comparison runs then. In the comparison
  // the dragged change comes first and the one dropped upon second.
  if (payload->hasJobs())
    fixJobs(target->name(), payload);
  else
    runCommand(CMD_DIFF, {Ptr<Obj::Object>(payload->getChange().get()), Ptr<Obj::Object>(target.get())});
  event->accept();
}

// Shared by submitted and pending changes, which differ here only in the name passed. One agent
// takes all the jobs together, so dropping three jobs starts one run with three names.
void ViewResponder::fixJobs(const QString& change, QXVMime* payload) {
  Obj::Stash* stash = StashOf(mWorkspace);
  if (!stash) return;
  QStringList names;
  for (const Ptr<Obj::Job>& job : payload->getJobs())
    if (job) names << job->name();
  // The agency hands the agent back once it is done.
  auto* agent = new Obj::FixAgent(stash);
  agent->limitToJobs(names);
  agent->limitToChangelist(change);
  agent->run();
}

// Labels: a label sync of files and folders, a diff of two labels.

bool ViewResponder::supportsLabelDrop(const Ptr<Obj::Label>& target, QXVMime* payload) {
  return target && (payload->hasFiles() || payload->hasDirectories() || payload->isLabel());
}

void ViewResponder::handleLabelDrop(const Ptr<Obj::Label>& target, QDropEvent* event) {
  QXVMime* payload = PayloadOf(event);
  if (!payload || !supportsLabelDrop(target, payload)) return event->ignore();
  QVector<Ptr<Obj::Object>> objects = payload->objects;
  objects << Ptr<Obj::Object>(target.get());
  // The dragged objects stand before the label in both cases. A label dropped on a label opens the
  // diff dialog with the two; files or folders are passed to the label sync with the target label
  // last.
  runCommand(payload->isLabel() ? CMD_DIFF_DIALOG : CMD_LABELSYNC, objects);
  event->accept();
}

// Pending changes: files and folders are opened in it, jobs fixed to it,
// shelved files unshelved into it.

bool ViewResponder::supportsPendingChangeDrop(const Ptr<Obj::PendingChange>& target, QXVMime* payload) {
  // The test for an editable change comes first, so a change that cannot be edited refuses every
  // kind of payload, shelved files and jobs included.
  if (!target || !target->canEdit()) return false;
  Obj::Stash* stash = StashOf(mWorkspace);
  const bool filesOrFolders = payload->hasFiles() || payload->hasDirectories();
  if (filesOrFolders) {
    // One unfit entry refuses the whole drop; nothing is filtered out. Files must be under the
    // workspace root and mapped, folders only under the root. With nine mapped files and one
    // unmapped file the answer is false.
    for (const Ptr<Obj::FileSpec>& spec : payload->fileSpecs()) {
      if (!spec || !spec->underRootPath(stash)) return false;
      if (spec->objectType() == Obj::FILE && !spec->isMapped(stash)) return false;
    }
  }
  // The default change takes files and folders, but jobs alone do not qualify it. A payload of
  // jobs only is thus accepted on change 42, while on the default change it falls through to the
  // last test and is refused for having no shelved files.
  if (target->name() == Obj::PendingChange::DefaultName()) {
    if (filesOrFolders) return true;
  } else if (filesOrFolders || payload->hasJobs()) {
    return true;
  }
  return payload->hasShelvedFiles();
}

void ViewResponder::handlePendingChangeDrop(const Ptr<Obj::PendingChange>& target, QDropEvent* event) {
  QXVMime* payload = PayloadOf(event);
  // The parts below are separate tests rather than alternatives, so a mixed payload has each of
  // its kinds handled in turn. Accepting at the end means the work was handed over, not that it
  // succeeded: the agents report failures later through their own signals.
  if (!payload || !supportsPendingChangeDrop(target, payload)) return event->ignore();
  if (payload->hasFiles()) Form::AddFilesToChange(target, payload->getFiles(), mWorkspace);
  // A cancelled import question abandons the rest of the drop; the files
  // above stay passed.
  if (payload->hasDirectories() && !editFolders(target, payload->getDirectories())) return;
  if (payload->hasJobs()) fixJobs(target->name(), payload);
  if (payload->hasShelvedFiles()) unshelve(target, payload);
  event->accept();
}

void ViewResponder::unshelve(const Ptr<Obj::PendingChange>& target, QXVMime* payload) {
  Obj::Stash* stash = StashOf(mWorkspace);
  if (!stash) return;
  // An unshelve agent takes a single source change, so the files are grouped by the change they
  // are shelved in. Two files from change 12 and one from change 15 give two agents, both with the
  // same target. QHash has no fixed order, so neither do the runs.
  QHash<QString, Op::QXPathList> bySource;
  for (const Ptr<Obj::ShelvedFile>& file : payload->shelvedFiles()) {
    if (!file) continue;
    Op::QXPathList& paths = bySource[file->pendingChangeString()];
    paths << Op::QXPath::FromUnescapedPathWithLimit(file->path());
    // A moved file is shelved under two paths; both go into the same group so that the move is
    // unshelved whole.
    if (!file->movedPath().isEmpty()) paths << Op::QXPath::FromUnescapedPathWithLimit(file->movedPath());
  }
  for (auto it = bySource.constBegin(); it != bySource.constEnd(); ++it) {
    auto* agent = new Obj::UnshelveAgent(stash);
    agent->addPathArguments(it.value());
    agent->setSourcePendingChange(it.key());
    agent->setTargetPendingChange(target->name());
    connect(agent, &Obj::UnshelveAgent::done, this, &ViewResponder::unshelveAgentDone);
    agent->run();
  }
}

// The success flag is ignored, as the agent's own error list decides whether there is anything to
// show. sender() names the agent only while the slot is run by its signal; a direct call finds
// none and returns.
void ViewResponder::unshelveAgentDone(bool) {
  auto* agent = qobject_cast<Obj::UnshelveAgent*>(sender());
  if (!agent || agent->unshelveErrors().isEmpty()) return;
  ShelvingErrorDialog dialog(tr("Unable to unshelve the following files:"), agent->unshelveErrors(), view);
  dialog.exec();
}

// Folders: an integrate of folders when the setting allows it, a label sync
// of a label.

bool ViewResponder::supportsDirectoryDrop(const Ptr<Obj::Directory>& target, QXVMime* payload) {
  if (!target) return false;
  Obj::Stash* stash = StashOf(mWorkspace);
  // The folder integrate needs all three: the setting, folders in the payload and a target under
  // the root. A label depends on neither the setting nor the root and needs just a valid client,
  // which the next line tests.
  if (IntegrateOnDirDrop() && payload->hasDirectories() && target->underRootPath(stash)) return true;
  return payload->isLabel() && stash && stash->isClientValid();
}

void ViewResponder::handleDirectoryDrop(const Ptr<Obj::Directory>& target, QDropEvent* event) {
  QXVMime* payload = PayloadOf(event);
  if (!payload || !supportsDirectoryDrop(target, payload)) return event->ignore();
  bool handled = false;
  // The label is looked at first, since the rule above may have passed for either reason. The
  // command's own answer then decides whether the event is accepted.
  if (payload->isLabel()) {
    handled = runCommand(CMD_LABELSYNC, {First(payload), Ptr<Obj::Object>(target.get())});
  } else if (payload->hasDirectories()) {
    QVector<Ptr<Obj::Object>> objects = payload->objects;
    objects << Ptr<Obj::Object>(target.get());
    handled = runCommand(CMD_INTEGRATE_DRAG_N_DROP, objects);
  }
  Finish(event, handled);
}

// Files, revisions and shelved files: a diff of two of them, a label sync of
// a label onto a depot file.

bool ViewResponder::supportsFileDrop(const Ptr<Obj::File>& target, QXVMime* payload) {
  if (!target) return false;
  // For files, revisions and shelved files the setting alone decides, and the function returns
  // here. The label sync below is not affected by it, but needs a target that is in the depot and
  // mapped.
  if (IsFileOrRevision(payload)) return DiffOnFileDrop();
  Obj::Stash* stash = StashOf(mWorkspace);
  return payload->isLabel() && target->isInDepot() && target->isMapped(stash);
}

void ViewResponder::handleFileDrop(const Ptr<Obj::File>& target, QDropEvent* event) {
  QXVMime* payload = PayloadOf(event);
  if (!payload || !supportsFileDrop(target, payload)) return event->ignore();
  const Ptr<Obj::Object> first = First(payload);
  bool handled = false;
  if (payload->isLabel()) {
    // The file dropped upon goes last in both commands. The diff is skipped when the dragged
    // object is the very same object as the target, compared by pointer; handled then stays false
    // and the event is ignored.
    handled = runCommand(CMD_LABELSYNC, {first, Ptr<Obj::Object>(target.get())});
  } else if (IsFileOrRevision(payload) && first && first.get() != target.get()) {
    handled = runCommand(CMD_DIFF, {first, Ptr<Obj::Object>(target.get())});
  }
  Finish(event, handled);
}

bool ViewResponder::supportsFileRevisionDrop(const Ptr<Obj::FileRevision>& target, QXVMime* payload) {
  return target && IsFileOrRevision(payload) && DiffOnFileDrop();
}

// Here the target comes first in the diff and the dragged object second, opposite to the file and
// shelved file drops.
void ViewResponder::handleFileRevisionDrop(const Ptr<Obj::FileRevision>& target, QDropEvent* event) {
  QXVMime* payload = PayloadOf(event);
  if (!payload || !supportsFileRevisionDrop(target, payload)) return event->ignore();
  // Onto itself too: the revision against itself.
  Finish(event, runCommand(CMD_DIFF, {Ptr<Obj::Object>(target.get()), First(payload)}));
}

bool ViewResponder::supportsShelvedFileDrop(const Ptr<Obj::ShelvedFile>& target, QXVMime* payload) {
  return target && IsFileOrRevision(payload) && DiffOnFileDrop();
}

void ViewResponder::handleShelvedFileDrop(const Ptr<Obj::ShelvedFile>& target, QDropEvent* event) {
  QXVMime* payload = PayloadOf(event);
  if (!payload || !supportsShelvedFileDrop(target, payload)) return event->ignore();
  const Ptr<Obj::Object> first = First(payload);
  bool handled = false;
  // Unlike a revision, a shelved file dropped on itself is not compared: the event is ignored,
  // just as when the payload has no object.
  if (first && first.get() != target.get()) handled = runCommand(CMD_DIFF, {first, Ptr<Obj::Object>(target.get())});
  Finish(event, handled);
}

// The text row of a pending change's shelved files: files open in that
// change are shelved into it.

bool ViewResponder::supportsTextDrop(const Ptr<Obj::Object>& target, QXVMime* payload) {
  if (!target) return false;
  // Text rows in general are no targets; only one that carries the property is. Every dragged file
  // must be open by the user in that same change, so a single file open in another change refuses
  // the whole drop.
  const QVariant folder = target->property(kShelveFolderProperty);
  if (!folder.isValid() || !payload->hasFiles()) return false;
  const QString change = folder.toString();
  for (const Ptr<Obj::File>& file : payload->getFiles())
    if (!file || !file->isOpenByUser() || file->pendingChange() != change) return false;
  return true;
}

void ViewResponder::handleTextDrop(const Ptr<Obj::Object>& target, QDropEvent* event) {
  QXVMime* payload = PayloadOf(event);
  if (!payload || !supportsTextDrop(target, payload)) return event->ignore();
  Obj::Stash* stash = StashOf(mWorkspace);
  if (!stash) return event->ignore();
  const QString folder = target->property(kShelveFolderProperty).toString();
  // Both halves of a move go to the shelf.
  QVector<Ptr<Obj::Object>> objects;
  for (const Ptr<Obj::Object>& object : payload->objects) {
    objects << object;
    auto* file = qobject_cast<Obj::File*>(object.get());
    if (!file || file->movedPath().isEmpty()) continue;
    // The other half is added only when the stash finds a file for that path; otherwise the
    // dragged half goes alone.
    if (Ptr<Obj::File> moved = stash->findFile(file->movedPath())) objects << Ptr<Obj::Object>(moved.get());
  }
  const Op::QXPathList paths =
      Obj::FileSpec::GenerateQXPathList(objects, Op::FileSpecLimit(), Core::Wildcard::RecurseWildcard);
  auto* agent = new Obj::ShelveAgent(stash);
  agent->setShelvingAction(Obj::ShelveForce);
  agent->setAutoDelete();
  agent->limitToPendingChange(folder);
  agent->addPathArguments(paths);
  connect(agent, &Obj::ShelveAgent::done, this, &ViewResponder::shelveAgentDone);
  agent->run();
  event->accept();
}

void ViewResponder::shelveAgentDone(bool) {
  auto* agent = qobject_cast<Obj::ShelveAgent*>(sender());
  if (!agent || agent->shelveErrors().isEmpty()) return;
  ShelvingErrorDialog dialog(tr("Unable to shelve files:"), agent->shelveErrors(), view);
  dialog.exec();
}

// The folder-edit step: the files of workspace folders are opened for edit,
// and once that is done the add command runs for each folder.

bool ViewResponder::editFolders(const Ptr<Obj::PendingChange>& change,
                                const QVector<Ptr<Obj::Directory>>& directories) {
  // All folders are gathered before anything is started, so the import question comes up at most
  // once per drop and one agent opens all the local folders together.
  FolderEdit edit;
  for (const Ptr<Obj::Directory>& directory : directories) addFolderToEdit(change, directory, &edit);
  return startFolderEdit(change, edit);
}

void ViewResponder::addFolderToEdit(const Ptr<Obj::PendingChange>& change, const Ptr<Obj::Directory>& directory,
                                    FolderEdit* edit) {
  if (!directory) return;
  // A folder that is not local goes to the edit command at once and is never put into the lists.
  // It therefore has no part in the import question, and is already handed over should the user
  // cancel that question.
  if (!directory->isLocal()) {
    runCommand(CMD_EDIT, {Ptr<Obj::Object>(change.get()), Ptr<Obj::Object>(directory.get())});
    return;
  }
  const Op::QXPath path = directory->qxPath(Core::Wildcard::RecurseWildcard);
  edit->all << path;
  if (directory->isImported(StashOf(mWorkspace)))
    ++edit->imported;
  else
    edit->notImported << path;
}

bool ViewResponder::startFolderEdit(const Ptr<Obj::PendingChange>& change, const FolderEdit& edit) {
  // Nothing gathered counts as success: a drop of depot folders only must still let
  // handlePendingChangeDrop go on to the jobs and shelved files.
  if (edit.all.isEmpty()) return true;
  Obj::Stash* stash = StashOf(mWorkspace);
  if (!change || !stash) return false;
  // The agent carries only the change's name, so dirEdited needs this entry to get back from the
  // name to the object. It has to be in place before the agent runs.
  pendingChanges.insert(change->name(), change);
  Op::QXPathList paths = edit.all;
  Op::Context* context = stash->context();
  // The question is asked only when an imported folder is present and the context is not a
  // sandbox. Take three folders, one of them imported: accepting with the box checked opens two,
  // accepting with it unchecked opens all three, and cancelling opens none. With the box checked
  // and only imported folders there is nothing left, and the result is false.
  if (edit.imported > 0 && context && !context->isSandbox()) {
    ImportFilesDialog question(view ? view->window() : nullptr, CMD_EDIT);
    if (question.exec() != QDialog::Accepted) return false;
    if (question.importCheckbox()->isChecked()) {
      if (edit.notImported.isEmpty()) return false;
      paths = edit.notImported;
    }
  }
  auto* agent = new Obj::OpenAgent(stash, nullptr);
  agent->setCommand(Obj::OpenAgent::Edit);
  agent->limitToPendingChange(change->name());
  agent->addPathArguments(paths);
  connect(agent, &Obj::OpenAgent::done, this, &ViewResponder::dirEdited);
  agent->run();
  return true;
}

// Second half of the folder edit, run when the open agent is done. What to add is read back from
// the agent's own arguments rather than from a member, so several folder edits can be under way
// without mixing up their folders or changes.
void ViewResponder::dirEdited(bool, const Obj::Agent& agent) {
  auto* open = qobject_cast<const Obj::OpenAgent*>(&agent);
  Obj::Stash* stash = StashOf(mWorkspace);
  if (!open || !stash) return;
  // New files of the folders are added whether or not every existing file
  // could be opened.
  for (const Op::QXPath& path : open->pathArguments()) {
    // addFolderToEdit gave each path a recursive wildcard; the add command takes the folder
    // object, so the wildcard has to come off first.
    const QString folder = Core::Wildcard::StripTrailingWildcard(path.unescapedPath());
    const Ptr<Obj::Directory> directory = stash->createDirectory(folder);
    const Ptr<Obj::PendingChange> change = pendingChanges[open->pendingChangeLimitedTo()];
    runCommand(CMD_ADD, {Ptr<Obj::Object>(change.get()), Ptr<Obj::Object>(directory.get())});
  }
}

// Files and folders from other applications.

QString ViewResponder::rootedLocalPath(const QString& path) const {
  Obj::Stash* stash = StashOf(mWorkspace);
  const QString root = stash ? stash->rootDirectoryPath() : QString();
  if (root.isEmpty()) return QString();
  // Where the path really leads, so that neither ".." nor a link can bring
  // a place outside the root inside it.
  const QString real = QFileInfo(path).canonicalFilePath();
  if (real.isEmpty()) return QString();
  QString realRoot = QFileInfo(root).canonicalFilePath();
  // A root that cannot be resolved is compared in its cleaned spelling instead.
  if (realRoot.isEmpty()) realRoot = QDir::cleanPath(root);
  if (!Core::Path::UnderPath(real, realRoot)) return QString();
  // The path as dropped keeps a link under the root a link; when cleaning
  // it would lead elsewhere, or it reaches the root another way, the real
  // place is named below the root as the workspace knows it.
  const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (Core::Path::UnderPath(cleaned, root) && QFileInfo(cleaned).canonicalFilePath() == real) return cleaned;
  // Say the root is /ws, a link to /data/ws, and /data/ws/a.txt is dropped. The cleaned path is
  // not under /ws, so the eight characters of the real root are cut off, leaving /a.txt, and the
  // result is /ws/a.txt. cleanPath removes the doubled slash that joining can leave.
  return QDir::cleanPath(root + QLatin1Char('/') + real.mid(realRoot.length()));
}

bool ViewResponder::supportsExternalDrop(const QMimeData* data, const QModelIndex& index) {
  if (externalFstatAgent || !index.isValid()) return false;
  Obj::ObjectTreeItem* item = TreeItemOf(index);
  const Ptr<Obj::Object> object = item ? item->object() : Ptr<Obj::Object>();
  if (!object || object->objectType() != Obj::PENDING_CHANGE || !data || !data->hasUrls()) return false;
  Obj::Stash* stash = StashOf(mWorkspace);
  if (!stash) return false;
  // One usable path is enough to show the row as a target; the drop itself sorts out the rest and
  // warns about them. URLs that are not local files give an empty path and are passed over.
  for (const QUrl& url : data->urls()) {
    const QString path = rootedLocalPath(url.toLocalFile());
    if (path.isEmpty()) continue;
    const Ptr<Obj::File> file = stash->createFile(path);
    if (file && file->underRootPath(stash)) return true;
  }
  return false;
}

void ViewResponder::handleExternalDrop(QDropEvent* event) {
  // One such drop at a time, as the drag move says: a second one would
  // take the paths and the agent of the first from under it.
  if (!event || !view || externalFstatAgent) return;
  Obj::Stash* stash = StashOf(mWorkspace);
  const Ptr<Obj::PendingChange> target = As<Obj::PendingChange>(RowObject(view->indexAt(event->pos())));
  if (!target || !stash) return;
  // Kept in a member because the files are opened only in externalFilesReady, long after the event
  // is gone.
  targetPendingChange = target;
  const QMimeData* data = event->mimeData();
  if (!data || !data->hasUrls()) return;
  droppedLocalPaths.clear();
  Op::QXPathList examine;
  QStringList refused;
  for (const QUrl& url : data->urls()) {
    const QString dropped = url.toLocalFile();
    if (dropped.isEmpty()) continue;
    const QFileInfo info(dropped);
    // Whatever is neither a file nor a folder, for instance something deleted since the drag
    // began, is dropped from the list without a warning. Links count as what they lead to.
    if (!info.isFile() && !info.isDir()) continue;
    const QString path = rootedLocalPath(dropped);
    if (info.isFile()) {
      const Ptr<Obj::File> file = path.isEmpty() ? Ptr<Obj::File>() : stash->createFile(path);
      if (!file || !file->underRootPath(stash)) {
        refused << dropped;
        continue;
      }
      // Accepted entries go into both lists: the local path for the opening step, the agent's path
      // for the lookup. A refused one is kept as it was dropped, so that the warning shows the
      // path the user knows.
      droppedLocalPaths << path;
      examine << file->qxPath();
    } else {
      const Ptr<Obj::Directory> directory = path.isEmpty() ? Ptr<Obj::Directory>() : stash->createDirectory(path);
      if (!directory || !directory->underRootPath(stash)) {
        refused << dropped;
        continue;
      }
      droppedLocalPaths << path;
      // The folder's own files: the edit below reaches everything under it.
      examine << directory->qxPath(Core::Wildcard::StarWildcard);
    }
  }
  if (!refused.isEmpty()) warnDialogDropIgnoreNotUnderRootPath(refused);
  // When everything was refused no agent is made, so the next drop is not held up.
  if (examine.isEmpty()) return;
  // While this pointer is set, further outside drops are turned away. The signals are connected
  // before the run so that none can be missed.
  externalFstatAgent = new Obj::FstatFileAgent(stash);
  externalFstatAgent->setListType(Core::DepotPathSyntax);
  externalFstatAgent->addPathArguments(examine);
  connect(externalFstatAgent, &Obj::FstatFileAgent::filesReady, this, &ViewResponder::externalFilesReady);
  connect(externalFstatAgent, &Obj::FstatFileAgent::done, this, &ViewResponder::externalFilesFstatDone);
  externalFstatAgent->run(-1);
}

void ViewResponder::externalFilesReady() {
  // A long listing announces batches while it runs; the files are opened
  // once, when every state is in, or an unknown new file would be checked
  // out and the folders opened twice.
  if (!externalFstatAgent || externalFstatAgent->running()) return;
  Obj::Stash* stash = StashOf(mWorkspace);
  if (!stash) return;
  QVector<Ptr<Obj::File>> files;
  FolderEdit edit;
  for (const QString& path : qAsConst(droppedLocalPaths)) {
    // The disk is asked again, since time has passed since the drop; a path that has vanished is
    // neither file nor folder and is skipped.
    const QFileInfo info(path);
    if (info.isFile())
      files << stash->createFile(path);
    else if (info.isDir())
      addFolderToEdit(targetPendingChange, stash->createDirectory(path), &edit);
  }
  // Files and folders part here: files are passed on as one list, while folders go through the
  // edit step and are followed by an add for each once that is done.
  if (!files.isEmpty()) Form::AddFilesToChange(targetPendingChange, files, mWorkspace);
  startFolderEdit(targetPendingChange, edit);
}

// Runs for success and failure alike, so a failed lookup does not block later drops. Clearing the
// pointer is what lets supportsExternalDrop and handleExternalDrop accept again.
void ViewResponder::externalFilesFstatDone(bool) {
  if (!externalFstatAgent) return;
  // The signal comes from the agent itself.
  externalFstatAgent->deleteLater();
  externalFstatAgent = nullptr;
}

void ViewResponder::warnDialogDropIgnoreNotUnderRootPath(const QStringList& paths) const {
  if (paths.isEmpty()) return;
  const int count = paths.size();
  const QString title =
      CoreStringUtil::Plural(count, tr("$APP could not add 1 item. "), tr("$APP could not add %n items. "));
  QStringList lines = paths;
  // Three refused paths are listed in full. Five give the first two and then a line saying 3 other
  // items, which keeps the box short.
  if (count >= kLongRefusedList) {
    lines = paths.mid(0, 2);
    lines << tr("...and %1 other items.").arg(count - 2);
  }
  const QString explanation =
      tr("$APP can only accept files and folders that are under the workspace root: $WORKSPACE_ROOT");
  Obj::Stash* stash = StashOf(mWorkspace);
  const QString root = stash ? stash->rootDirectoryPath() : QString();
  DialogUtil::PlaceholderMap variables = DialogUtil::DefaultMap();
  variables.insert(QStringLiteral("$WORKSPACE_ROOT"), root);
  QString information = lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + explanation;
  // Paths are shown as they are: where the box would take the text for
  // markup, it gets them escaped.
  if (Qt::mightBeRichText(DialogUtil::Replace(information, &variables))) {
    QStringList escaped;
    for (const QString& line : qAsConst(lines)) escaped << line.toHtmlEscaped();
    // The root is put in later, when the dialog is shown, so escaping the explanation does not
    // reach it and it needs escaping here. Line breaks become br tags because HTML would run the
    // lines together.
    variables.insert(QStringLiteral("$WORKSPACE_ROOT"), root.toHtmlEscaped());
    information = QStringLiteral("<html>") + escaped.join(QStringLiteral("<br>")) + QStringLiteral("<br><br>") +
                  explanation.toHtmlEscaped() + QStringLiteral("</html>");
  }
  const DialogUtil::PBAlert alert =
      DialogUtil::PBAlert::Create(title).information(information).ok().icon(QMessageBox::Warning).alert();
  DialogUtil::Exec(alert, &variables, view ? view->window() : nullptr);
}

}  // namespace Gui
