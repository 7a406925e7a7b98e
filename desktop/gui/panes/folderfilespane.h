// The "Files" tab of a submitted change or a label: either the revisions it
// holds or the workspace's versions of those files, picked with two radio
// buttons. A list longer than the connection's limit of files per change is
// shown as plain paths, one a line, which the find dialog searches, never as
// tree rows. Only the list on screen is fetched; the other is fetched when
// the user switches to it, and while a fetch runs no new object reaches the
// models. The tab title counts the entries when item counts are on.
// Widgets, models and the find dialog are children of the pane. GUI thread
// only.

#ifndef QX_DESKTOP_GUI_PANES_FOLDERFILESPANE_H
#define QX_DESKTOP_GUI_PANES_FOLDERFILESPANE_H

#include <QVariant>

#include "desktop/gui/panes/revpane.h"
#include "desktop/gui/responder.h"

class CodeTextEdit;
class FindTextDialog;
class QButtonGroup;
class QRadioButton;
class QStackedLayout;

namespace Gui {
class DefaultTreeView;
class FileHandlerView;
}  // namespace Gui

namespace Obj {
class FolderFilesModel;
class SpecFileModel;
}  // namespace Obj

class FolderFilesPane : public RevPane, public Responder {
  Q_OBJECT
 public:
  explicit FolderFilesPane(QWidget* parent);
  ~FolderFilesPane() override;

  Obj::FolderFilesModel* revisionsModel() const { return mRevModel; }
  Obj::SpecFileModel* fileModel() const { return mFileModel; }

 public slots:
  void clearAll() override;
  void handleObjectUpdate() override;
  void showFilesClicked();
  void modelDone();
  void updateTabText(int count);
  virtual void showFindDialog(const QVariant& data);

 protected:
  void createUI() override;
  void handleFilterUpdate() override;

 private:
  void createRevisionsList();
  void createFilesList();
  void runOperation();
  bool busy() const;

  QRadioButton* mRevButton = nullptr;
  QRadioButton* mFileButton = nullptr;
  QStackedLayout* mStack = nullptr;
  Gui::DefaultTreeView* mRevList = nullptr;
  Obj::FolderFilesModel* mRevModel = nullptr;
  CodeTextEdit* mOverLimitView = nullptr;
  FindTextDialog* mFindDialog = nullptr;
  Gui::FileHandlerView* mFileList = nullptr;
  Obj::SpecFileModel* mFileModel = nullptr;
};

#endif
