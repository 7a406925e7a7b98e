// The desktop's answer to the operations engine's prompts: a dialog for
// each question (login password, new password, server key, reconnecting,
// an unhandled error), answered in the engine's sense (true: the user gave
// what was asked, retries, trusts the key; for an unhandled error: keep
// further dialogs of the operation away). The collected passwords are
// cleared when the next password prompt starts and when the prompter goes.
// One reconnect question is open at a time; every caller that asks while
// it is open waits for the same answer. The creator owns the prompter and
// takes it back from the contexts it was installed on before deleting it;
// window and store are watched, not owned. One made for a workspace takes
// the workspace's store and main window when it has none of its own, and
// switches the workspace's windows off while it asks. GUI thread only.

#ifndef QX_DESKTOP_GUI_ERRORPROMPTER_H
#define QX_DESKTOP_GUI_ERRORPROMPTER_H

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "desktop/obj/stash.h"
#include "desktop/op/errorprompter.h"

class PMessageBox;

namespace Gui {

class Workspace;

class ErrorPrompter : public Op::ErrorPrompter {
  Q_OBJECT
 public:
  // No window and no store: dialogs are top-level windows, and the password
  // dialog checks only that its entries match.
  ErrorPrompter();
  // Either may be null.
  ErrorPrompter(QWidget* parentWindow, Obj::Stash* stash);
  explicit ErrorPrompter(Workspace* workspace);
  ~ErrorPrompter() override;

  // Null once gone.
  Obj::Stash* stash() const;
  QWidget* parentWindow() const;
  // Without a workspace there are no windows of its own to switch.
  void enableWindows(bool enable);

  bool promptLoginPassword(const Op::Configuration& configuration, const Op::Message& message) override;
  bool promptOldAndNewPassword(const Op::Configuration& configuration, const Op::Message& message) override;
  QString newPassword() override { return mPassword; }
  QString oldPassword() override { return mOldPassword; }
  bool promptFingerprint(const Op::Configuration& configuration, const Op::Message& message) override;
  bool promptConnection(const Op::Configuration& configuration, const Op::Message& message) override;
  // The answer of the open reconnect question; true at once when none is
  // open.
  bool promptReconnect() override;
  bool promptUnhandledError(const Op::Operation& operation, const Op::Message& message) override;

 private slots:
  void connectionButtonClicked();

 private:
  void forgetPasswords();
  void waitForConnectionBox();

  QString mPassword;
  QString mOldPassword;
  QPointer<QWidget> window;
  QPointer<Obj::Stash> mStash;
  QPointer<Workspace> mWorkspace;
  // The open reconnect question; it deletes itself when closed.
  QPointer<PMessageBox> connectionBox;
  // Of the last reconnect question.
  bool connectionDeclined = false;
};

// Where new connections get their prompter: a workspace's start passes
// itself, a bare context passes no workspace (and its window, if any).
// The caller owns what it gets. Tests put their own maker in place; an
// empty one brings the dialogs back.
using PrompterMaker = std::function<Op::ErrorPrompter*(Workspace* workspace, QWidget* parentWindow)>;
Op::ErrorPrompter* MakeErrorPrompter(Workspace* workspace, QWidget* parentWindow);
void SetPrompterMakerForTesting(PrompterMaker maker);

}  // namespace Gui

#endif
