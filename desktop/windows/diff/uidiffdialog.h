// The diff chooser ("Diff"): two sides, "1st Path:" above "2nd Path:",
// each a path with a version, and "&Diff" which turns both sides into diff
// queries, remembers the user's choices and starts the attached context.
// Non-modal and self-deleting; the diff context attaches itself, hides the
// dialog while the diff runs and closes it when the context ends, and the
// dialog ends the context when it goes first. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_UIDIFFDIALOG_H
#define QX_DESKTOP_WINDOWS_DIFF_UIDIFFDIALOG_H

#include <QList>
#include <QPointer>

#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/diffwindows.h"

class QPushButton;
class UIDiffPathSpec;

namespace Shell {
class Workspace;
}

class UIDiffDialog : public DiffChooserWindow {
  Q_OBJECT
 public:
  UIDiffDialog(QWidget* parent, Shell::Workspace* workspace, Qt::WindowFlags flags = Qt::WindowFlags());
  ~UIDiffDialog() override;

  void setDiffContext(DiffContext* context) override;
  void setClosedByContext() override { mContextGone = true; }

  DiffContext* diffContext() const { return mDiffContext; }
  UIDiffPathSpec* pathSpec(int index) const { return mPathSpecs.value(index); }
  QPushButton* diffButton() const { return mDiffButton; }
  bool spacePressed() const { return mSpacePressed; }

 public slots:
  void updateDefaults();
  void setDiffButtonState();
  void setDiffButtonState(const QString& text);
  void setDiffButtonState(bool enabled);
  void diff();
  void cancel();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void createUI();

  bool mSpacePressed = false;
  const int mPathSpecCount = 2;
  Shell::Workspace* mWorkspace;
  bool mContextGone = false;
  QPointer<DiffContext> mDiffContext;
  QList<UIDiffPathSpec*> mPathSpecs;
  QPushButton* mDiffButton = nullptr;
};

#endif
