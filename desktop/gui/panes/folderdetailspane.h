// The "Details" tab of one entry of a folder's history: a submitted change
// seen through a folder, shown as the revision range "//path/...@change"
// with the change's date, link, user and description. The change comes
// from the pane's object and the folder from its filter text. Where the
// central settings file names the folder history applet, that applet gets
// the change and the folder instead. Widgets and the applet are children
// of the pane. GUI thread only.

#ifndef QX_DESKTOP_GUI_PANES_FOLDERDETAILSPANE_H
#define QX_DESKTOP_GUI_PANES_FOLDERDETAILSPANE_H

#include "desktop/gui/panes/revpane.h"
#include "desktop/obj/change.h"
#include "desktop/obj/directory.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QTextEdit;

namespace Gui {
class PaneFormApplet;
}

class FolderDetailsPane : public RevPane {
  Q_OBJECT
 public:
  // The length at which the server cuts a change's description in lists.
  static constexpr int kCutDescriptionLength = 250;

  explicit FolderDetailsPane(QWidget* parent);
  ~FolderDetailsPane() override;

  // "//path/...@change": the folder's path and "/...@" (only "@" after a
  // path that ends in "/...", "...@" after the depot root) and the change,
  // in native separators for a local folder; the path alone without a
  // change.
  static QString RevisionRange(const QString& path, const QString& change, bool local);

  // The held folder's range.
  void setPath();
  void setChange();

 public slots:
  void clearAll() override;
  void handleObjectUpdate() override;
  // Writes the folder's revision range; a folder other than the held one
  // is ignored.
  void setPath(Ptr<Obj::Directory> folder);

 protected:
  void createUI() override;

 private slots:
  void handleChangeUpdated();
  void showControls() override;
  void changelistLinkActivated(const QString& link);

 private:
  void follow(Obj::Change* change);

  Ptr<Obj::Change> mChange;
  Ptr<Obj::Directory> mFolder;
  QLineEdit* mDate = nullptr;
  QLabel* mChangeLink = nullptr;
  QLineEdit* mSubmittedBy = nullptr;
  QLineEdit* mFolderField = nullptr;
  QTextEdit* mDesc = nullptr;
  Gui::PaneFormApplet* mApplet = nullptr;
  QWidget* mContainer = nullptr;
  QGridLayout* mOuter = nullptr;
};

#endif
