/*
 * Steers one diff from the request to the window or application that shows it. Objects are
 * verified by an agent, the run is started, and its outcome leads to a file diff, a folder window,
 * a reconcile window or a message. Branch and stream diffs skip the verification and join at
 * done(). If the chooser dialog is open, most failures return to it for another try; otherwise the
 * context ends. Ending goes through contextDone(), which notifies the receiver, may offer a
 * restart and deletes the object, so a caller must not touch members after any call that can reach
 * it.
 */
#include "desktop/windows/diff/diffcontext.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/platform.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/gui/progressdialog.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/obj/branch.h"
#include "desktop/obj/stream.h"
#include "desktop/op/filesystem.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/application.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffwindows.h"

using namespace Obj::Diff;

namespace {

const char kCategory[] = "DiffContext";
[[maybe_unused]] DebugLog::Category* const category = DebugLog::GetCategory(kCategory);

const char kFileDiffDelay[] = "ApplicationSettings.xml:FolderDiff/FileDiffDelaySecForTest";
// Compared with the end of the hint, including the line break, so it must stay untranslated and
// untrimmed to match.
const char kNothingToReconcile[] = " no file(s) to reconcile.\n";
const int kLongestProgressText = 75;
const int kDelayedExitMs = 5000;

int FileDiffDelaySeconds() {
  // Read once and kept for the life of the process; a later change of the preference has no effect
  // until the next start.
  static const int seconds = Prefs::Value<int>(Prefs::FQ(kFileDiffDelay), 0);
  return seconds;
}

// The chooser's and the reconcile dialog's window flags.
Qt::WindowFlags DialogFlags() {
  Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint;
  // On the Mac, CustomizeWindowHint turns off the default title bar hints so that just the title
  // remains; other platforms get the system menu instead.
  flags |= Platform::ID() == Platform::MacID ? Qt::CustomizeWindowHint : Qt::WindowSystemMenuHint;
  return flags;
}

QString WithHint(const QString& message, const QString& hint) {
  return hint.isEmpty() ? message : message + QLatin1Char('\n') + hint;
}

}  // namespace

const char DiffContext::SETTINGS_DIFFWINDOW[] = "DiffWindow";
const char DiffContext::SETTINGS_RECONCILE_ADVANCED_WINDOW[] = "ReconcileAdvancedWindow";

// The object deletes itself in contextDone(), so it must be created with new. The command starts
// as CMD_DIFF; done() looks for CMD_RECONCILE when it picks the window.
DiffContext::DiffContext(Shell::Workspace* workspace)
    : QObject(nullptr), mCommand(CMD_DIFF), mWorkspace(workspace) {}

DiffContext::~DiffContext() {
  DebugLog::Indent indent;
  // An exception that left a destructor would end the program, so whatever the cleanup throws is
  // swallowed.
  try {
    mWorkspace = nullptr;
    mObjects.clear();
    // Not the virtual: a subclass is gone by now.
    DiffContext::deleteProgressDialog();
    if (mAgent) {
      // The agent outlives this object until the event loop deletes it. Clearing its back pointer
      // first keeps it from calling into a destroyed context.
      mAgent->mContext = nullptr;
      mAgent->deleteLater();
      mAgent = nullptr;
    }
    if (mDiffDialog) {
      // Set before close() so that the dialog can tell this from a close by the user.
      mDiffDialog->setClosedByContext();
      mDiffDialog->close();
    }
  } catch (...) {
  }
}

Shell::Workspace* DiffContext::workspace() const { return mWorkspace.data(); }

// Does nothing when an agent exists, so its state is kept, and leaves mAgent null when there is no
// stash. Callers therefore test mAgent again afterwards.
void DiffContext::constructAgent() {
  DebugLog::Indent indent;
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  if (!stash || mAgent) return;
  mAgent = new DiffAgent(stash);
  mAgent->mContext = this;
}

// Detaches the agent before its deferred deletion. It is not deleted at once because this may run
// inside a call made by the agent itself. The next start builds a new one.
void DiffContext::dropAgent() {
  if (!mAgent) return;
  mAgent->mContext = nullptr;
  mAgent->deleteLater();
  mAgent = nullptr;
}

// With the chooser open the context lives on without an agent, ready for another attempt; without
// it the context is deleted here. Callers should return right after this call.
void DiffContext::endUnlessChooser() {
  if (mDiffDialog) {
    dropAgent();
    return;
  }
  contextDone();
}

void DiffContext::showDiffDialogAgain() {
  if (!mDiffDialog) return;
  mDiffDialog->show();
  mDiffDialog->raise();
}

void DiffContext::startVerification(bool) {
  DebugLog::Indent indent;
  if (!mAgent) constructAgent();
  if (!mAgent) {
    // Without a store nothing can be compared.
    endUnlessChooser();
    return;
  }
  // A changelist may be narrowed by a second object. With a change followed by a directory, the
  // directory becomes the selected object and is removed from the list, so just the change is
  // verified. Without a trailing directory the current selection of the workspace is used.
  if (!mObjects.isEmpty() && mObjects.first() && mObjects.first()->objectType() == Obj::CHANGE) {
    if (mObjects.size() > 1 && mObjects.last() && mObjects.last()->objectType() == Obj::DIRECTORY) {
      mAgent->mSelectedObject = mObjects.last();
      mObjects.removeLast();
    } else if (mWorkspace && mWorkspace->selectionManager()) {
      mAgent->mSelectedObject = mWorkspace->selectionManager()->selectedObject();
    }
  }
  // Queries of an earlier attempt must not survive, or contextDone() could offer to restart the
  // wrong diff.
  mQueries.clear();
  mAgent->startVerification(mObjects);
}

void DiffContext::verificationDone() {
  DebugLog::Indent indent;
  if (!mAgent) return;
  const StatusCode code = mAgent->status()->statusCode();
  const DiffType type = mAgent->status()->diffType();
  const QString hint = mAgent->status()->statusHint();
  // Copied because the agent may be dropped before contextDone() needs the queries for a restart.
  mQueries = mAgent->queryList();
  // Switches on the number because one of the values has no enumerator; see GetStatusString().
  switch (static_cast<int>(code)) {
    case 1: case 2: case 3: case 4: case 6: case 8: case 9: case 10: case 12: case 13: case 14: case 16:
    case 17: case 18: case 19: case 20: case 21: case 22: case 24: {
      QString message = GetStatusString(code);
      // The text for the root directory already says how to limit the scope, so the hint is not
      // added.
      if (code != ERROR_ROOT_NOT_SUPPORTED) message = WithHint(message, hint);
      // A quiet code suppresses just the message; the context still ends or returns to the chooser
      // below.
      if (!mQuietStatusCodes.contains(code)) displayStatus(message);
      // A registered receiver hears of the result only through contextDone(), so in that case the
      // context ends even with the chooser open.
      if (mDoneReceiver && mDoneMember)
        contextDone();
      else
        endUnlessChooser();
      return;
    }
    case 0:
      // Hidden rather than closed, so that showDiffDialogAgain() can bring it back with the user's
      // entries if the run fails.
      if (mDiffDialog) mDiffDialog->hide();
      if (type == Obj::Diff::FILE || type == FOLDER) {
        createProgressDialog();
        startProgressDialog();
        mAgent->start();
        return;
      }
      displayStatus(WithHint(tr("Encountered an unknown error."), hint));
      if (mDoneReceiver && mDoneMember)
        contextDone();
      else
        endUnlessChooser();
      return;
    default: return;
  }
}

// Accepts exactly one object, and it must be a branch. With anything else, or without an agent,
// the context ends before a progress dialog is made.
void DiffContext::startBranchDiff() {
  DebugLog::Indent indent;
  if (!mAgent) constructAgent();
  Obj::Branch* branch = mObjects.size() == 1 && mObjects.first() ? qobject_cast<Obj::Branch*>(mObjects.first().get())
                                                                  : nullptr;
  if (!mAgent || !branch) {
    contextDone();
    return;
  }
  createProgressDialog();
  startProgressDialog();
  mQueries.clear();
  mAgent->runBranch(Ptr<Obj::Branch>(branch));
}

// Looks at the first object only, so further ones are ignored. The unsupported-scope status is set
// before the context ends so that a receiver gets that code.
void DiffContext::startStreamDiff() {
  DebugLog::Indent indent;
  if (!mAgent) constructAgent();
  Obj::Stream* stream = !mObjects.isEmpty() && mObjects.first() ? qobject_cast<Obj::Stream*>(mObjects.first().get())
                                                                 : nullptr;
  if (!mAgent || !stream) {
    // A stream diff needs its stream; without one the run has no scope.
    if (mAgent) mAgent->mStatus.setStatusCode(ERROR_UNSUPPORTED_SCOPE);
    contextDone();
    return;
  }
  createProgressDialog();
  startProgressDialog();
  mQueries.clear();
  mAgent->runStream(Ptr<Obj::Stream>(stream));
}

// Evaluates the end of a run, whether it succeeded, failed or was cancelled. It can be entered
// more than once for the same run: while agents are pending on a failure it only stops the
// operations and waits for the next call.
void DiffContext::done() {
  DebugLog::Indent indent;
  if (!mAgent) {
    endUnlessChooser();
    return;
  }
  const StatusCode code = mAgent->status()->statusCode();
  const DiffType type = mAgent->status()->diffType();
  const QString hint = mAgent->status()->statusHint();
  mQueries = mAgent->queryList();
  if (code != ERROR_NONE) {
    if (mAgent->mPendingAgents > 0) {
      // The agent calls again once they have ended.
      if (mWorkspace) mWorkspace->stopOperations();
      deleteProgressDialog();
      return;
    }
    if (type == Obj::Diff::FILE) {
      displayStatus(WithHint(GetStatusString(code), hint));
      if (!mDiffDialog) {
        contextDone();
        return;
      }
      // A failed file diff gives up its agent, unlike a failed folder run further down, which
      // resets the agent and keeps it.
      dropAgent();
      showDiffDialogAgain();
      deleteProgressDialog();
      return;
    }
    if (code == ERROR_RUNNING_DIFF_ON_SERVER || code == ERROR_UNSUPPORTED_SCOPE) {
      if (hint.endsWith(QLatin1String(kNothingToReconcile))) {
        // Stopped first, otherwise the progress dialog could pop up while the message box is open.
        if (mProgressDialog) mProgressDialog->stopAutoShowTimer();
        PMessageBox::information(nullptr, Platform::ApplicationName(),
                                 tr("There are no files that need to be reconciled.\n"), QMessageBox::Ok);
        contextDone();
        return;
      }
      displayStatus(GetStatusString(code) + QLatin1Char('\n') + hint);
    } else if (code == ERROR_DIFF_CANCELLED) {
      deleteProgressDialog();
      endUnlessChooser();
      return;
    } else {
      // Any other failure of a run is told too, as a verification's is.
      displayStatus(WithHint(GetStatusString(code), hint));
    }
    if (!mDiffDialog) {
      contextDone();
      return;
    }
    // The chooser tries again with the same agent.
    mAgent->reset(DiffAgent::RESET_RESTART);
    showDiffDialogAgain();
    deleteProgressDialog();
    return;
  }
  if (type == Obj::Diff::FILE) {
    fileDiffDone();
    return;
  }
  if (type == FOLDER) {
    // The reconcile window needs both the flag and the command; any other combination opens the
    // folder window.
    const bool taken = mReconcile && mCommand == CMD_RECONCILE ? launchReconcileDiff() : launchFolderDiff();
    // A window that took the rows frees them; otherwise the agent does.
    if (taken) mAgent->mOwnsRootRow = false;
    // Ownership of the rows has to be settled before this line, because the pointer to the agent
    // is gone afterwards. When a window was opened the context is not ended here, since that
    // window was given this context and goes on using it.
    dropAgent();
    deleteProgressDialog();
    if (!taken) endUnlessChooser();
    return;
  }
  deleteProgressDialog();
}

// Compares neighbours from the end of the list: with three queries, the third with the second,
// then the second with the first. One identical pair is enough to stop with a message. Any other
// answer lets the diff go on, and the contents are then compared by printsReady().
void DiffContext::fileDiffDone() {
  DebugLog::Indent indent;
  if (!mAgent) return;
  mQueries = mAgent->queryList();
  const int n = mQueries.size();
  for (int i = n - 1; i >= 1; --i) {
    if (mAgent->filesIdentical(mAgent->query(i), mAgent->query(i - 1)) != FILES_IDENTICAL) continue;
    const QString message = WithHint(
        GetStatusString(FILES_IDENTICAL, mAgent->query(i)->bestDescriptor(), mAgent->query(i - 1)->bestDescriptor()),
        mAgent->status()->statusHint());
    displayStatus(message);
    if (mDoneReceiver && mDoneMember)
      contextDone();
    else
      endUnlessChooser();
    return;
  }
  const int delay = FileDiffDelaySeconds();
  if (delay != 0) {
    // The timer is bound to this object, so it is dropped if the context is deleted during the
    // wait.
    QTimer::singleShot(delay * 1000, this, &DiffContext::fileDiffDoneDelayed);
    return;
  }
  mAgent->requestPrints();
}

void DiffContext::fileDiffDoneDelayed() {
  // The agent may have been dropped while the timer was running.
  if (mAgent) mAgent->requestPrints();
}

// Compares each local file with the first one. No agent or fewer than two queries also gives true,
// which printsReady() takes to mean that there is nothing to show.
bool DiffContext::localFilesIdentical() const {
  if (!mAgent) return true;
  const QList<Ptr<Obj::DiffQuery>> queries = mAgent->queryList();
  if (queries.size() < 2) return true;
  const QString first = queries.first()->localPath();
  for (const Ptr<Obj::DiffQuery>& q : queries)
    if (!Op::FileSystem::Compare(q->localPath(), first)) return false;
  return true;
}

void DiffContext::printsReady() {
  DebugLog::Indent indent;
  if (!mAgent) return;
  // The order is left alone when the user chose the files in the dialog or the context was told to
  // preserve it.
  if (!mDiffDialog && !mPreservesOrder) mAgent->reposition();
  // The files are compared only if something was printed.
  if (mPrinted && localFilesIdentical()) {
    QString message;
    // Names appear in the message only if the diff was started on exactly two file revisions;
    // otherwise the general text is used.
    auto* a = mObjects.size() == 2 && mObjects[0] ? qobject_cast<Obj::FileRevision*>(mObjects[0].get()) : nullptr;
    auto* b = mObjects.size() == 2 && mObjects[1] ? qobject_cast<Obj::FileRevision*>(mObjects[1].get()) : nullptr;
    if (a && b)
      message = GetStatusString(FILES_IDENTICAL, a->nameRevision(), b->nameRevision());
    else
      message = GetStatusString(FILES_IDENTICAL);
    displayStatus(message);
    contextDone();
    return;
  }
  if (launchFileDiff()) {
    const bool delayed = Shell::Application::dApp && Shell::Application::dApp->delayExit();
    // Ending is left to the event loop even without a delay, so this function returns before the
    // object is deleted. When the application reports a delayed exit, the context stays for 5 more
    // seconds.
    QTimer::singleShot(delayed ? kDelayedExitMs : 0, this, &DiffContext::contextDone);
    return;
  }
  if (mDiffDialog) {
    dropAgent();
    showDiffDialogAgain();
    return;
  }
  contextDone();
}

// Returns true only when a window has taken over the agent's root row. On false the caller leaves
// the rows with the agent, so no step after startLoading() may fail.
bool DiffContext::launchFolderDiff() {
  DebugLog::Indent indent;
  DiffFolderWindow* window = DiffWindowFactory::Instance()->createFolderDiff(mWorkspace, nullptr, Qt::Window);
  if (!window) return false;
  window->setAttribute(Qt::WA_DeleteOnClose);
  // The agent is tested after init(), which receives this context, because the lines below read
  // from it.
  if (!window->init(this) || !mAgent) {
    window->deleteLater();
    return false;
  }
  // The window's own address gives each folder diff a separate key. The forced advanced view
  // instead uses a key built from the first query's path, or a fixed one when there is no query.
  const void* key = window;
  if (mForceAdvanced) {
    const Ptr<Obj::DiffQuery> first = mAgent->query(0);
    key = first ? Gui::WindowManager::KeyForString(first->mPath.qxEscaped(), SETTINGS_RECONCILE_ADVANCED_WINDOW)
                : static_cast<const void*>(SETTINGS_RECONCILE_ADVANCED_WINDOW);
  }
  if (mWorkspace && mWorkspace->windowManager())
    mWorkspace->windowManager()->registerAndShowWindow(key, window, false);
  else
    window->show();
  // Set before loading starts, so the rows are loaded with the view mode already decided.
  window->setFlatViewOnly(mAgent->mHasEmbeddedWilds);
  window->startLoading(mAgent->mRootRow);
  // Runs once control is back in the event loop, and not at all if the window has been destroyed
  // by then.
  QTimer::singleShot(0, window, &DiffFolderWindow::runFilters);
  return true;
}

bool DiffContext::launchReconcileDiff() {
  DebugLog::Indent indent;
  if (!mAgent) return false;
  QWidget* parent = mWorkspace && mWorkspace->windowManager() ? mWorkspace->windowManager()->getWorkspaceParent()
                                                               : nullptr;
  // Without a workspace window the active window serves as parent.
  if (!parent) parent = QApplication::activeWindow();
  DiffReconcileWindow* window =
      DiffWindowFactory::Instance()->createReconcileDiff(mAgent->mRootRow, parent, mWorkspace, this, DialogFlags());
  if (!window) return false;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setObjects(mObjects);
  // Keeps the progress dialog from appearing over the reconcile window, which starts its work
  // next.
  if (mProgressDialog) mProgressDialog->stopAutoShowTimer();
  window->startReconcile();
  return true;
}

// Reuses the chooser registered with the window manager, handing it this context, and creates one
// only if none is found. It is not modal, so the call returns while the dialog is still open.
void DiffContext::displayDiffDialog() {
  DebugLog::Indent indent;
  Gui::WindowManager* windows = mWorkspace ? mWorkspace->windowManager() : nullptr;
  DiffChooserWindow* dialog = windows ? windows->getWindow<DiffChooserWindow>(SETTINGS_DIFFWINDOW) : nullptr;
  if (dialog) {
    mDiffDialog = dialog;
    dialog->setDiffContext(this);
    connect(dialog, &QObject::destroyed, this, &DiffContext::diffDialogDestroyed);
    dialog->show();
    dialog->raise();
    return;
  }
  dialog = DiffWindowFactory::Instance()->createDiffDialog(QApplication::activeWindow(), mWorkspace, Qt::WindowFlags());
  if (!dialog) {
    contextDone();
    return;
  }
  mDiffDialog = dialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowFlags(DialogFlags());
  dialog->setWindowModality(Qt::NonModal);
  dialog->setModal(false);
  dialog->setDiffContext(this);
  // Whether mDiffDialog is set decides between retrying and ending throughout this class, so it
  // has to be reset when the dialog goes away.
  connect(dialog, &QObject::destroyed, this, &DiffContext::diffDialogDestroyed);
  if (windows)
    windows->registerAndShowWindow(SETTINGS_DIFFWINDOW, dialog, false);
  else
    dialog->show();
}

void DiffContext::diffDialogDestroyed(QObject*) { mDiffDialog = nullptr; }

void DiffContext::createProgressDialog() {
  // A second call keeps the dialog that is there, so starting again does not stack dialogs.
  if (mProgressDialog) return;
  QWidget* parent = mWorkspace && mWorkspace->windowManager() ? mWorkspace->windowManager()->mainWorkspaceWindow()
                                                               : nullptr;
  mProgressDialog = new Gui::ProgressDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  mProgressDialog->setObjectName(QStringLiteral("DiffProgress"));
  mProgressDialog->setWindowModality(Qt::NonModal);
  mProgressDialog->setModal(false);
  mProgressDialog->setWindowTitle(Platform::ApplicationName());
  // An empty range makes the bar a busy indicator, as the amount of work is not known.
  mProgressDialog->setRange(0, 0);
  // The dialog stays until deleteProgressDialog() removes it.
  mProgressDialog->setAutoClose(false);
  mProgressDialog->setAutoReset(true);
  mProgressDialog->setLabelText(tr("Starting Diff ..."));
  connect(mProgressDialog, &QProgressDialog::canceled, this, &DiffContext::cancel);
}

void DiffContext::startProgressDialog() {
  if (mProgressDialog) mProgressDialog->startAutoShowTimer();
}

void DiffContext::deleteProgressDialog() {
  if (!mProgressDialog) return;
  // Disconnected first so that taking the dialog down is not mistaken for the user cancelling.
  disconnect(mProgressDialog, &QProgressDialog::canceled, this, &DiffContext::cancel);
  mProgressDialog->stopAutoShowTimer();
  // Deferred because cancel() comes here from the dialog's own signal.
  mProgressDialog->deleteLater();
  mProgressDialog = nullptr;
}

void DiffContext::updateProgress(const QString& text) {
  if (!mProgressDialog || mProgressDialog->wasCanceled()) return;
  // Keeps the end of a long text: one of 100 characters is shown as three dots and its last 75.
  mProgressDialog->setLabelText(text.size() >= kLongestProgressText
                                    ? QStringLiteral("...") + text.right(kLongestProgressText)
                                    : text);
  mProgressDialog->setValue(0);
}

// Stops the agent and lets done() decide by the resulting status. done() may delete this object,
// so it has to be the last call.
void DiffContext::cancel() {
  DebugLog::Indent indent;
  deleteProgressDialog();
  if (mAgent) mAgent->cancel();
  done();
}

void DiffContext::displayStatus(const QString& message) {
  // The progress dialog goes even if no message follows.
  deleteProgressDialog();
  // A failure the agent has already reported is not shown a second time.
  if (mAgent && mAgent->status()->reported()) return;
  DisplayStatus(message);
}

void DiffContext::DisplayStatus(const QString& message) {
  if (message.isEmpty()) return;
  // Hints carry paths and server text, never markup.
  PMessageBox::plainWarning(nullptr, tr("%1 Diff").arg(Platform::ApplicationName()), message, QMessageBox::Ok,
                            QMessageBox::NoButton);
}

void DiffContext::contextDone() {
  DebugLog::Indent indent;
  // The receiver's slot or the restart question may run an event loop and lead back here; the flag
  // prevents a second notification and a double delete.
  if (mEnding) return;
  mEnding = true;
  deleteProgressDialog();
  if (mDoneReceiver && mDoneMember) {
    // Connected just before the signal is sent, so the receiver gets it once. Without an agent it
    // is told ERROR_UNKNOWN.
    connect(this, SIGNAL(diffDone(Obj::Diff::StatusCode)), mDoneReceiver, mDoneMember);
    emit diffDone(mAgent ? mAgent->status()->statusCode() : ERROR_UNKNOWN);
  }
  // Works on the saved queries, which are still there after the agent was dropped, and must come
  // before the deletion because it uses members.
  if (mRestartWhenDone && !mQueries.isEmpty() && AskRestartDiff()) RestartDiff(mWorkspace, mQueries);
  delete this;
}

bool DiffContext::AskRestartDiff() {
  DialogUtil::PBAlert alert(Platform::ApplicationName() + QLatin1Char(' ') + tr("Folder Diff"),
                            tr("Restart Folder Diff?"),
                            tr("The workspace view changed. To continue using Folder Diff you need to restart "
                               "it.\nDo you want to automatically restart Folder Diff now?"),
                            tr("&Restart"), tr("&Do Not Restart"));
  alert.icon = QMessageBox::Question;
  return DialogUtil::Exec(alert, nullptr, nullptr) == DialogUtil::AnswerOk;
}

void DiffContext::RestartDiff(Shell::Workspace* workspace, const QList<Ptr<Obj::DiffQuery>>& queries) {
  if (queries.isEmpty()) return;
  QVector<Ptr<Obj::Object>> objects;
  for (const Ptr<Obj::DiffQuery>& q : queries) objects << Ptr<Obj::Object>(q.get());
  // Sent as an ordinary diff command, with the queries themselves as its objects.
  Gui::CommandHandler::Handle(Gui::Command(CMD_DIFF, objects, nullptr, nullptr), workspace, QVariant());
}

// The two names are used only for identical files, and only when both are given. Codes without a
// text of their own, ERROR_NONE among them, yield the unknown-error message.
QString DiffContext::GetStatusString(StatusCode code, const QString& first, const QString& second) {
  // 14 has no name in the code list.
  if (static_cast<int>(code) == 14)
    return tr("Current workspace view does not map path between server and local disk.");
  switch (code) {
    case ERROR_RUNNING_DIFF_ON_SERVER: return tr("Encountered an error running the server's diff command.");
    case ERROR_ROOT_NOT_SUPPORTED:
      return tr("A folder diff cannot be performed on the root directory.\n") +
             tr("Limit the scope to a specific depot or directory.");
    case ERROR_UNSUPPORTED_SCOPE: return tr("The scope of the diff is unsupported.");
    case ERROR_BAD_CONVERSION: return tr("Invalid file revision.");
    case ERROR_CANNOT_START_DIFF_APP: return tr("Cannot start the diff application.");
    case ERROR_DELETED: return tr("Cannot diff a deleted file or folder.");
    case ERROR_SYNCED_NOT_ON_DISK: return tr("The file is synced, but not on the local disk.");
    case ERROR_PATH_NOT_ON_SERVER: return tr("The server does not recognize the path.");
    case ERROR_PATH_NOT_ON_LOCAL_DISK: return tr("The path does not exist on the local disk.");
    case ERROR_PATH_AMBIGUOUS: return tr("The path is recognized as both a file and folder.");
    case FILES_IDENTICAL:
      if (!first.isEmpty() && !second.isEmpty())
        return tr("The following two files are identical:\n\n%1\n%2").arg(first, second);
      return tr("The files are identical.");
    case ERROR_DIFF_TYPES_DO_NOT_MATCH: return tr("Cannot diff a folder against a file.");
    case ERROR_DIR_PATH_SYNTAX_MISMATCH:
      return tr("The format of both paths must match (either depot or workspace syntax).");
    case ERROR_DIFF_CANCELLED: return tr("The diff was cancelled.");
    case ERROR_DIFF_OPEN_FOR_ADD_OR_BRANCH: return tr("The file is open for add or branch.");
    case ERROR_CANNOT_CREATE_QUERY: return tr("There was a problem creating the diff query.");
    case ERROR_QUERY_LIST_TOO_SMALL: return tr("There are not enough valid queries to diff.");
    case ERROR_DID_NOT_RUN_VERIFICATION: return tr("A verification on the query must be run first.");
    case ERROR_INVALID_CLIENT: return tr("The workspace must be valid to run this diff.");
    default: return tr("Encountered an unknown error.");
  }
}
