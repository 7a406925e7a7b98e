/*
 * Routes commands from a top-level window to its workspace and coordinates closing with the
 * workspace's other windows. Commands are offered to the window's own responder before the shared
 * command handlers. A close request runs closeOpenWindows; a refusal stores the refusing window in
 * mBlocker, and then either its destruction or the watch timer ends the wait. While mBlocker is
 * set, a further close request starts no second watch.
 */
#include "desktop/shell/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/mainwindowcommands.h"
#include "desktop/op/context.h"
#include "desktop/shell/windowmanager.h"

namespace Shell {

namespace {
// The application owns the store; the guarded pointer turns null when the store is destroyed, and
// WindowCommands then builds a new one.
QPointer<ActionStore> sMainWindowStore;
}

MainWindow::MainWindow(QWidget* parent, Qt::WindowFlags flags, Shell::Workspace* workspace)
    : QMainWindow(parent, flags), ResponderMainWindow(this), mWorkspace(workspace), mWatchTimer(new QTimer(this)) {
  mWatchTimer->setSingleShot(true);
  connect(mWatchTimer, &QTimer::timeout, this, &MainWindow::handleShutdownTimeout);
  resizeToFitDesktop();
}

// The frame is measured but resize takes the size without it, so the excess is subtracted: on a
// screen 1080 high, a frame of 1120 around a content of 1090 gives 1050. The second resize reads
// the current height to keep the first one's result.
void MainWindow::resizeToFitDesktop() {
  QScreen* shown = screen();
  if (!shown) return;
  const QRect desk = shown->geometry();
  const QRect frame = frameGeometry();
  const QSize own = size();
  if (frame.height() > desk.height()) resize(own.width(), own.height() - (frame.height() - desk.height()));
  if (frame.width() > desk.width()) resize(width() - (frame.width() - desk.width()), height());
}

ActionStore* MainWindow::WindowCommands() {
  if (!sMainWindowStore) {
    sMainWindowStore = new ActionStore(QCoreApplication::instance());
    MainWindowCommands::DefineMainWindowCommands(nullptr, sMainWindowStore);
  }
  return sMainWindowStore;
}

// Null when the global store lacks the cancel command. The clone is validated again whenever the
// context's work begins or ends.
CmdAction* MainWindow::cloneCancelAction(QWidget* parent) {
  CmdAction* global = ActionStore::Global()->findAction(CMD_CANCEL_OPERATION, QVariant());
  if (!global) return nullptr;
  CmdAction* clone = global->cloneWithParent(parent);
  if (Op::Context* context = mWorkspace ? mWorkspace->context() : nullptr) {
    connect(context, &Op::Context::beginBusy, clone, &CmdAction::validate);
    connect(context, &Op::Context::endBusy, clone, &CmdAction::validate);
  }
  return clone;
}

void MainWindow::customizeAction(const StringID& command, QAction* action) {
  ResponderMainWindow::customizeAction(command, action);
  Gui::CommandHandler::CustomizeAction(Gui::Command(command), mWorkspace, action);
  // Comes last so that it overrides the state set by the two calls above: cancel is enabled for
  // server work and for local work alike.
  if (command == CMD_CANCEL_OPERATION) {
    Op::Context* context = mWorkspace ? mWorkspace->context() : nullptr;
    const bool busy = (context && context->isBusy()) || (mWorkspace && mWorkspace->localOperationMonitor()->isBusy());
    action->setEnabled(busy);
  }
}

bool MainWindow::recognizesCommand(const StringID& command) {
  return ResponderMainWindow::recognizesCommand(command) || Gui::CommandHandler::CanHandleCommand(command);
}

bool MainWindow::handleCommand(const StringID& command, const QVariant& data) {
  if (ResponderMainWindow::handleCommand(command, data)) return true;
  return Gui::CommandHandler::Handle(Gui::Command(command), mWorkspace, data);
}

void MainWindow::cancelOperation(QVariant) {
  if (mWorkspace) mWorkspace->stopOperations();
}

bool MainWindow::changeWorkspace(QString name) {
  if (!mWorkspace) return false;
  mWorkspace->changeWorkspace(name, Shell::Workspace::CheckRunningOperations);
  return true;
}

bool MainWindow::closeOpenWindows(QWidget** blocker) {
  if (mStandalone || !mWorkspace) return true;
  Gui::WindowManager* manager = mWorkspace->windowManager();
  // Guarded pointers, because closing one window can destroy others in the list. Windows closed
  // before a refusal stay closed.
  QList<QPointer<QWidget>> windows;
  for (QWidget* w : manager->getVisibleWindows()) windows << w;
  for (const QPointer<QWidget>& w : windows) {
    if (!w || w == this || !manager->hasWindow(w)) continue;
    // Makes a successful close delete the window. It is set before the attempt, so a window that
    // refuses now still emits destroyed when it closes later, which closeEvent waits for.
    w->setAttribute(Qt::WA_DeleteOnClose);
    if (!w->close()) {
      manager->showWindow(w);
      if (blocker) *blocker = w;
      return false;
    }
  }
  return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  QWidget* refusing = nullptr;
  if (closeOpenWindows(&refusing)) {
    event->accept();
    return;
  }
  event->ignore();
  if (mBlocker || !refusing) return;
  mBlocker = refusing;
  connect(refusing, &QObject::destroyed, this, &MainWindow::handleWindowDestroyed);
  // With the default times, a window destroyed 4 seconds after refusing leads to a new close
  // attempt at 5 seconds; one still there at 10 seconds ends the watch.
  mWatchTimer->start(mWatchMs);
}

void MainWindow::handleWindowDestroyed(QObject* object) {
  if (!mBlocker || object != mBlocker) return;
  mBlocker = nullptr;
  mWatchTimer->stop();
  // This close runs closeEvent from the start, so another refusing window begins a watch of its
  // own. The call is dropped if this window is destroyed first.
  QTimer::singleShot(mRetryMs, this, &QWidget::close);
}

void MainWindow::handleShutdownTimeout() {
  if (!mBlocker) return;
  // handleWindowDestroyed clears mBlocker when the window goes, so a pointer still set here names
  // a living window. Without the disconnect, connections would pile up over repeated watches of
  // one window.
  disconnect(mBlocker, &QObject::destroyed, this, &MainWindow::handleWindowDestroyed);
  mBlocker = nullptr;
}

}  // namespace Shell
