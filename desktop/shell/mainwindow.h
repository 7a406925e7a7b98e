// The base of a workspace's top-level windows: a responder whose unhandled
// commands go to the command handlers with its workspace, the cancel
// command for the workspace's running work, a size that fits the screen,
// and the closing protocol: closing it first closes the workspace's other
// windows, and when one refuses it stays open and watches that window for
// a while, closing itself once the window is gone. It does not own its
// workspace. GUI thread only.

#ifndef QX_DESKTOP_SHELL_MAINWINDOW_H
#define QX_DESKTOP_SHELL_MAINWINDOW_H

#include <QMainWindow>
#include <QString>
#include <QVariant>

#include "desktop/gui/responder.h"
#include "desktop/shell/shellworkspace.h"

class ActionStore;
class CmdAction;
class QTimer;

namespace Shell {

class MainWindow : public QMainWindow, public ResponderMainWindow {
  Q_OBJECT
  Q_PROPERTY(Shell::Workspace* workspace READ workspace)

 public:
  // How long a refusing window is watched, and how long after it went the
  // window closes itself.
  static const int kWatchMs = 10000;
  static const int kRetryMs = 1000;

  MainWindow(QWidget* parent, Qt::WindowFlags flags, Shell::Workspace* workspace);

  Shell::Workspace* workspace() const { return mWorkspace; }

  virtual bool isStandaloneWindow() const { return mStandalone; }
  // A standalone window closes without closing the workspace's others.
  virtual void setStandaloneWindow(bool standalone) { mStandalone = standalone; }
  bool recognizesCommand(const StringID& command) override;
  void customizeAction(const StringID& command, QAction* action) override;
  bool handleCommand(const StringID& command, const QVariant& data) override;
  // Shrinks the window to the screen; it never grows or moves.
  virtual void resizeToFitDesktop();

  // The main-window commands, made on first use.
  static ActionStore* WindowCommands();
  // Requires: the workspace has its store.
  CmdAction* cloneCancelAction(QWidget* parent);
  // False when a window refused, which is then named in blocker.
  bool closeOpenWindows(QWidget** blocker);
  // True whatever the switch did; false without a workspace.
  Q_INVOKABLE bool changeWorkspace(QString name);

  QWidget* shutdownBlocker() const { return mBlocker; }
  void setCloseIntervalsForTesting(int watchMs, int retryMs) {
    mWatchMs = watchMs;
    mRetryMs = retryMs;
  }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void handleWindowDestroyed(QObject* object);
  void handleShutdownTimeout();
  void cancelOperation(QVariant data);

 private:
  Shell::Workspace* mWorkspace;
  bool mStandalone = false;
  // Compared only: the window may be gone.
  QWidget* mBlocker = nullptr;
  // One watch at a time, so one timer.
  QTimer* mWatchTimer;
  int mWatchMs = kWatchMs;
  int mRetryMs = kRetryMs;
};

}  // namespace Shell

#endif
