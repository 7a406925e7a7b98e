// The "Details" tab of a file: where it lies in the workspace and the depot,
// "#have of head", the local copy's date, size and kind, and its server
// file type; refreshed on every update of the file while it is shown. It
// also owns the reconcile status texts of a file, in a plain form (the
// diff legend's sentences) and a rich one that the folder diff window
// shows in its "Reconcile options:" row. Where the central settings file
// names a file applet, that applet shows the file instead. Widgets and the
// applet are children of the pane. GUI thread only; StatusString may be
// called from any thread.

#ifndef QX_DESKTOP_GUI_PANES_FILEDETAILSPANE_H
#define QX_DESKTOP_GUI_PANES_FILEDETAILSPANE_H

#include <QSize>

#include "desktop/gui/panes/revpane.h"
#include "desktop/obj/filespec.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QTextEdit;

namespace Gui {
class PaneObjectApplet;
}

class FileDetailsPane : public RevPane {
  Q_OBJECT
 public:
  enum StatusTextType {
    StatusTextNone = 0,
    StatusTextNotAdded = 1,
    StatusTextNameOfDeleted = 2,
    StatusTextModifiedNotCheckedOut = 3,
    StatusTextMissing = 4,
    StatusTextDeletedInDepot = 5,
    StatusTextAddedMissing = 6,
    StatusTextCheckedOutMissing = 7,
    StatusTextModifiedAfterIntegrate = 8,
    StatusTextDeleteStillExists = 9
  };
  Q_ENUM(StatusTextType)

  explicit FileDetailsPane(QWidget* parent);
  ~FileDetailsPane() override;

  // The heading alone when plain, else the heading with the options that
  // resolve the mismatch as a red HTML table; null for a value not listed.
  static QString StatusString(StatusTextType type, bool plain);
  QSize sizeHint() const override { return QSize(200, 200); }

 public slots:
  void clearAll() override;
  void handleObjectUpdate() override;
  virtual void handleStatusText(const QString& text);
  void useStatusWidget() override;
  void showControls() override;

 protected:
  void createUI() override;

 private:
  // Follows the file's updates while it is the one shown.
  void follow(Obj::File* file);

  Ptr<Obj::File> mFile;
  QGridLayout* mGrid = nullptr;
  QLineEdit* mLocal = nullptr;
  QLineEdit* mDepot = nullptr;
  QLineEdit* mRev = nullptr;
  QLineEdit* mDate = nullptr;
  QLineEdit* mSize = nullptr;
  QLineEdit* mType = nullptr;
  QLineEdit* mVostrellType = nullptr;
  QTextEdit* mStatusText = nullptr;
  QLabel* mStatusLabel = nullptr;
  QWidget* mFiller = nullptr;
  Gui::PaneObjectApplet* mApplet = nullptr;
  QWidget* mContainer = nullptr;
  QGridLayout* mOuter = nullptr;
};

#endif
