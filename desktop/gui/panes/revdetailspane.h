// The "Details" tab of one depot file revision: path and revision, date,
// change (a link that opens it, plain for a remote depot's revision), user,
// file type, workspace, size, action and description. A revision that is
// not complete enough is fetched, and shown when it reports its update; a
// description cut at 250 characters is completed from its change. Where the
// central settings file names a revision applet, that applet shows the
// revision instead. Widgets and the applet are children of the pane. GUI
// thread only.

#ifndef QX_DESKTOP_GUI_PANES_REVDETAILSPANE_H
#define QX_DESKTOP_GUI_PANES_REVDETAILSPANE_H

#include "desktop/gui/panes/revpane.h"
#include "desktop/obj/filerevision.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTextEdit;

namespace Gui {
class PaneObjectApplet;
}

class RevDetailsPane : public RevPane {
  Q_OBJECT
 public:
  // The length at which the server cuts a revision's description.
  static constexpr int kCutDescriptionLength = 250;

  explicit RevDetailsPane(QWidget* parent);
  ~RevDetailsPane() override;

  // False for null; a spec depot's revision needs its digest, any other
  // its user.
  static bool isValidEnough(const Ptr<Obj::FileRevision>& revision);

 public slots:
  void clearAll() override;
  void handleObjectUpdate() override;
  void showControls() override;

 protected:
  void createUI() override;

 private slots:
  void handleChangeUpdated();
  void revisionUpdated();
  void changelistLinkActivated(const QString& link);

 private:
  void setData();
  void setUser();
  void setChange();
  void setDate();
  void setAction();
  void setDesc();
  void setSize();
  void setPath();
  void setVostrellType();
  void setWorkspace();

  Ptr<Obj::FileRevision> mRevision;
  QGridLayout* mLayout = nullptr;
  QWidget* mContent = nullptr;
  QLineEdit* mRev = nullptr;
  QLineEdit* mDate = nullptr;
  QStackedWidget* mChangeStack = nullptr;
  QLabel* mChangeLink = nullptr;
  QLineEdit* mChange = nullptr;
  QLineEdit* mSubmittedBy = nullptr;
  QLineEdit* mFiletype = nullptr;
  QLineEdit* mWorkspaceField = nullptr;
  QLineEdit* mSize = nullptr;
  QLineEdit* mAction = nullptr;
  QTextEdit* mDesc = nullptr;
  Gui::PaneObjectApplet* mApplet = nullptr;
};

#endif
