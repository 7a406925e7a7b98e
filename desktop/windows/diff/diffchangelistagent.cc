/*
 * Turns one changelist into a single diff command, in asynchronous steps that are each started by
 * a signal from the one before. The change is validated first, then its file list becomes objects.
 * For a submitted change these go straight to the handler; for a pending one a second agent splits
 * them by a revert preview, and the file state is refreshed before the command is sent. Each path
 * that gives up or completes ends in finish(), and the workspace is tested again at each step
 * because it is held by a guarded pointer and may go away between signals.
 */
#include "desktop/windows/diff/diffchangelistagent.h"

#include <QMainWindow>
#include <QPushButton>

#include "desktop/agents/revertagent.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/filelistmessagedialog.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/windows/diff/diffhandler.h"
#include "desktop/windows/diff/diffwindows.h"

namespace {

const char kCategory[] = "DiffHandler";
[[maybe_unused]] DebugLog::Category* const category = DebugLog::GetCategory(kCategory);

}  // namespace

// A null revision counts as culled, so a caller may pass a failed lookup. Actions not listed, such
// as an edit, are kept.
bool CullFileRevision(const Ptr<Obj::FileRevision>& revision) {
  if (!revision) return true;
  switch (revision->revAction()) {
    case Op::FileAction_Add:
    case Op::FileAction_Branch:
    case Op::FileAction_Delete:
    case Op::FileAction_MoveAdd:
    case Op::FileAction_MoveDelete:
      return true;
    default:
      return false;
  }
}

DiffChangelistAgent::DiffChangelistAgent(const Ptr<Obj::Object>& changelist, const QVariant& data,
                                         Shell::Workspace* workspace, Obj::Agency* agency, DiffHandler* handler)
    : Obj::AgentSingleShot(agency), mChangelist(changelist), mWorkspace(workspace), mData(data), mHandler(handler) {}

QWidget* DiffChangelistAgent::mainWindow() const {
  return mWorkspace && mWorkspace->windowManager() ? mWorkspace->windowManager()->mainWorkspaceWindow() : nullptr;
}

void DiffChangelistAgent::run() {
  DebugLog::Indent indent;
  start();
  auto* changelist = qobject_cast<Obj::Changelist*>(mChangelist.get());
  if (!mWorkspace || !mWorkspace->stash() || !changelist) {
    finish(false);
    return;
  }
  // Connected before validate() so that an update emitted during that call is not missed.
  connect(changelist, SIGNAL(updated()), this, SLOT(onUpdated()));
  changelist->validate(mWorkspace->stash(), 0, true);
}

void DiffChangelistAgent::onUpdated() {
  DebugLog::Indent indent;
  auto* changelist = qobject_cast<Obj::Changelist*>(mChangelist.get());
  // One update is enough: left connected, a later refresh of the change would run the whole
  // sequence a second time.
  if (changelist) disconnect(changelist, SIGNAL(updated()), this, SLOT(onUpdated()));
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  if (!changelist || !stash) {
    finish(false);
    return;
  }
  // The change keeps its files as a set; path order makes the comparisons
  // open in the order the change lists them.
  QStringList paths = changelist->fileList();
  paths.sort();
  // The limit is tested on the raw path count, before revisions are culled, and a count equal to
  // the limit still passes.
  if (paths.size() > stash->maxChangelistFileCount()) {
    PMessageBox::critical(mainWindow(), Platform::ApplicationName(),
                          tr("The number of files in the changelist exceeds the preference for the maximum number "
                             "of files displayed per changelist."),
                          QMessageBox::Ok);
    finish(false);
    return;
  }
  const bool pending = changelist->objectType() == Obj::PENDING_CHANGE;
  QVector<Ptr<Obj::Object>> objects;
  for (const QString& path : paths) {
    if (pending) {
      // A path for which the stash gives no file is left out, so the list can be shorter than the
      // change.
      if (Ptr<Obj::File> file = stash->createFile(path)) objects << Ptr<Obj::Object>(file.get());
      continue;
    }
    Ptr<Obj::FileRevision> revision = stash->createFileRevision(path);
    if (revision && !CullFileRevision(revision)) objects << Ptr<Obj::Object>(revision.get());
  }
  if (!pending) {
    // The count asked about is the one after culling: 25 revisions of which 6 are adds leave 19,
    // and no question appears. A user who declines still ends the agent with success, since
    // nothing failed.
    if (userPromptDiff(objects.size())) dispatchCommand(objects, QVector<Ptr<Obj::Object>>());
    finish(true);
    return;
  }
  mRevertJoinAgent = new RevertJoinAgent(mHandler, mWorkspace, stash, objects, Ptr<Obj::Changelist>(changelist));
  // The result arrives through done, so this agent stays unfinished until processFiles() has run.
  // The connection has to precede run().
  connect(mRevertJoinAgent, &RevertJoinAgent::done, this, &DiffChangelistAgent::processFiles);
  mRevertJoinAgent->run();
}

void DiffChangelistAgent::processFiles() {
  DebugLog::Indent indent;
  // Both lists are copied out while the join agent reports, and the pointer is then cleared
  // because nothing here needs that agent afterwards.
  if (mRevertJoinAgent) {
    mDiffFiles = mRevertJoinAgent->diffList();
    mIgnoredFiles = mRevertJoinAgent->ignoreList();
    mRevertJoinAgent = nullptr;
  }
  // Only the files left to compare count here; those sorted out as unchanged do not bring the
  // question nearer. Declining also skips the identical-files dialog, as that is shown by
  // dispatchCommand().
  if (!userPromptDiff(mDiffFiles.size())) {
    finish(true);
    return;
  }
  auto* pending = qobject_cast<Obj::PendingChange*>(mChangelist.get());
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  if (!pending || !stash) {
    finish(false);
    return;
  }
  connect(pending, &Obj::PendingChange::fstatPendingDone, this, &DiffChangelistAgent::onFStatDone);
  // The change refreshes nothing, and so never reports, when it is not
  // this workspace's or a probe of it is under way: then the files are
  // diffed with the state they have rather than never.
  bool scheduled = false;
  // The lambda writes to a local variable by reference, so this connection must be cut before the
  // function returns. With no context the connection stays empty, disconnecting it does nothing,
  // and the flag remains false.
  QMetaObject::Connection watch;
  if (stash->context())
    watch = connect(stash->context(), &Op::Context::schedulingOperation, this, [&scheduled] { scheduled = true; });
  pending->fstatPendingChange(stash, Obj::PendingChange::FstatOpenedFiles);
  disconnect(watch);
  // If an operation was scheduled, fstatPendingDone leads to onFStatDone() later; otherwise it is
  // called directly so that the agent still finishes.
  if (!scheduled) onFStatDone();
}

void DiffChangelistAgent::onFStatDone() {
  DebugLog::Indent indent;
  // Disconnected first so that another refresh of the same change cannot dispatch the files again.
  if (auto* pending = qobject_cast<Obj::PendingChange*>(mChangelist.get()))
    disconnect(pending, &Obj::PendingChange::fstatPendingDone, this, &DiffChangelistAgent::onFStatDone);
  dispatchCommand(mDiffFiles, mIgnoredFiles);
  finish(true);
}

void DiffChangelistAgent::dispatchCommand(const QVector<Ptr<Obj::Object>>& diffFiles,
                                          const QVector<Ptr<Obj::Object>>& ignoredFiles) {
  DebugLog::Indent indent;
  // The dialog runs its own event loop, during which the workspace may be closed. That is why the
  // pointers are tested after it and not before.
  if (!ignoredFiles.isEmpty()) promptIgnoreFiles(mainWindow(), ignoredFiles);
  if (!mHandler || !mWorkspace) return;
  mHandler->handle(Gui::Command(CMD_DIFF_AGAINST_FILE, diffFiles, 0), mWorkspace, mData);
}

void DiffChangelistAgent::promptIgnoreFiles(QWidget* parent, const QVector<Ptr<Obj::Object>>& ignoredFiles) {
  // The dialog deletes itself when closed, so it cannot live on the stack.
  QPointer<Gui::IgnoredFilesDialog> dialog = new Gui::IgnoredFilesDialog(parent, ignoredFiles);
  dialog->exec();
  // If the dialog has already deleted itself the guarded pointer is null and this does nothing; if
  // its deletion is still pending, it happens now.
  delete dialog.data();
}

bool DiffChangelistAgent::userPromptDiff(int count) const {
  // The threshold itself passes without a question: 20 comparisons start at once, 21 bring up the
  // box.
  if (count <= kPromptAbove) return true;
  // No sheets here: the box stands over the active workspace window.
  QWidget* parent =
      mWorkspace && mWorkspace->windowManager() ? mWorkspace->windowManager()->activeWorkspaceWindow() : nullptr;
  PMessageBox box(QMessageBox::Question, Platform::ApplicationName(),
                  tr("Are you sure you want run %1 diff comparison(s) in the diff application?").arg(count),
                  QMessageBox::Ok | QMessageBox::Cancel, parent,
                  Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  QAbstractButton* ok = box.button(QMessageBox::Ok);
  ok->setText(tr("&Diff"));
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  // Consent is taken as anything other than the Cancel button.
  return box.clickedButton() != box.button(QMessageBox::Cancel);
}

RevertJoinAgent::RevertJoinAgent(DiffHandler*, Shell::Workspace*, Obj::Agency* agency,
                                 const QVector<Ptr<Obj::Object>>& files, const Ptr<Obj::Changelist>& changelist)
    : Obj::AgentSingleShot(agency), mFiles(files), mChangelist(changelist), mRevertAgent(new Obj::RevertAgent(agency)) {
  mRevertAgent->setAutoDelete();
}

// Builds a revert restricted to this change, to the given files and to unchanged content, and runs
// it only as a preview, so nothing is reverted. The paths it reports are gathered by
// onFileReverted() and evaluated in onRevertDone().
void RevertJoinAgent::run() {
  DebugLog::Indent indent;
  start();
  if (mChangelist) mRevertAgent->limitToPendingChange(mChangelist->name());
  for (const Ptr<Obj::Object>& object : mFiles) {
    if (!object || object->objectType() != Obj::FILE) continue;
    if (auto* file = qobject_cast<Obj::File*>(object.get())) mRevertAgent->addPathArgument(file->qxPath());
  }
  mRevertAgent->limitToUnchanged();
  // Both signals are connected before preview() so that no early report is lost.
  connect(mRevertAgent, &Obj::RevertAgent::done, this, &RevertJoinAgent::onRevertDone);
  connect(mRevertAgent, &Obj::RevertAgent::fileReverted, this, &RevertJoinAgent::onFileReverted);
  mRevertAgent->preview();
}

void RevertJoinAgent::onFileReverted(const QString& depotPath, const QString& action) {
  if (category->passes(1))
    DebugLog::Write(1, kCategory, depotPath + QStringLiteral("(") + action + QStringLiteral(") would be reverted"));
  mRevertedPaths << depotPath;
}

// The success flag is not looked at: files for which no report came simply stay in the diff list.
// With files a, b, c and a report for b, the ignore list is b and the diff list a, c, both in the
// original order.
void RevertJoinAgent::onRevertDone(bool) {
  DebugLog::Indent indent;
  for (const Ptr<Obj::Object>& object : mFiles) {
    auto* spec = qobject_cast<Obj::FileSpec*>(object.get());
    const QString path = spec ? spec->depotPath() : QString();
    // An object without a depot path cannot be matched, so it goes to the diff list.
    const int at = path.isEmpty() ? -1 : mRevertedPaths.indexOf(path);
    if (at >= 0) {
      mIgnoreList << object;
      // Each report is used up by one file, which also shortens the search for the files that
      // follow.
      mRevertedPaths.removeAt(at);
    } else {
      mDiffList << object;
    }
  }
  finish(true);
}

namespace {

class ChangelistAgentFactory : public DiffChangelistAgentFactory {
 public:
  void start(const Ptr<Obj::Object>& changelist, const QVariant& data, Shell::Workspace* workspace,
             Obj::Stash* agency, DiffHandler* handler) override {
    // Without an agency there is nothing to run the agent in, so the request is dropped silently
    // and no agent is created.
    if (!agency) return;
    (new DiffChangelistAgent(changelist, data, workspace, agency, handler))->run();
  }
};

DiffChangelistAgentFactory* changelistFactory = nullptr;

}  // namespace

DiffChangelistAgentFactory::~DiffChangelistAgentFactory() = default;

// A factory set through SetInstance() takes precedence; the built-in one is created on first use.
DiffChangelistAgentFactory* DiffChangelistAgentFactory::Instance() {
  static ChangelistAgentFactory agents;
  return changelistFactory ? changelistFactory : &agents;
}

// Only the pointer is stored, so the caller keeps ownership and must keep the factory alive while
// it is set. Passing null brings the built-in factory back.
void DiffChangelistAgentFactory::SetInstance(DiffChangelistAgentFactory* factory) { changelistFactory = factory; }
