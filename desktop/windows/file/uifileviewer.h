// The files of one folder, of the workspace or of the depot, as a detailed
// list or as thumbnails, with the details of the selected file below. A
// tab page that can float; docked and floating it follows the workspace's
// selection and shared view options, while a standalone window (made by
// FileViewerHandler for one folder) keeps its own view mode. The views,
// the splitter and the header's widgets are the viewer's children; the
// workspace and its directory models are not owned. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_FILE_UIFILEVIEWER_H
#define QX_DESKTOP_WINDOWS_FILE_UIFILEVIEWER_H

#include <QModelIndex>
#include <QVariant>

#include "desktop/core/error/qxerror.h"
#include "desktop/core/util/ptr.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/uitabfloater.h"
#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/workspaceviewoptions.h"

class QContextMenuEvent;
class QLineEdit;
class QSplitter;
class QStackedWidget;
class QToolButton;
class RevDetails;
class UIComboFilter;

namespace Gui {
class FileViewerProxy;
class ThumbnailWidget;
}  // namespace Gui

// The viewer's list: it never takes the focus when shown, and refuses to
// show a row in the kind of tree it already is.
class FileViewerListView : public Gui::DefaultTreeView {
  Q_OBJECT
 public:
  using Gui::DefaultTreeView::DefaultTreeView;
  void customizeAction(const StringID& command, QAction* action) override;

 protected:
  void showEvent(QShowEvent* event) override;
  Gui::DefaultProxyModel* internalCreateProxyModel(QAbstractItemModel* model) override;
};

class UIFileViewer : public UITabFloater {
  Q_OBJECT
 public:
  enum LocalDepot { Depot = 0, Local = 1 };
  enum FilterShow { Hide = 0, Show = 1 };

  // Null when init fails.
  static UIFileViewer* Create(const ShowPage& page, Shell::Workspace* workspace, bool standalone, QWidget* parent);

  explicit UIFileViewer(QWidget* parent);
  ~UIFileViewer() override;

  bool init(const ShowPage& page, Shell::Workspace* workspace, bool standalone) override;
  // A folder, or a file's folder with the file selected; false for
  // anything else.
  bool open(Ptr<Obj::Object> object) override;
  void createHeader() override;
  void configHeaderDisplay(bool floating) override;
  void customizeAction(const StringID& command, QAction* action) override;

  void selectFile(const Ptr<Obj::File>& file);
  void selectAll();
  bool listView() const { return mMode == Gui::FileViewOption_List; }
  void setListMode(Gui::FileViewOption mode);
  void reconcileFiles();
  void setWindowCaption(QWidget* window, bool standaloneForm);

  using UITabFloater::tearOff;
  bool isStandalone() const { return UITabFloater::tearOff(); }
  Gui::FileViewOption mode() const { return mMode; }
  Ptr<Obj::Directory> folder() const { return mFolder; }
  FileViewerListView* list() const { return mList; }
  Gui::ThumbnailWidget* thumbnails() const { return mThumb; }
  Gui::FileViewerProxy* proxy() const { return mProxy; }
  QStackedWidget* stack() const { return mStack; }
  RevDetails* details() const { return mDetails; }
  QSplitter* splitter() const { return mSplitter; }
  UIComboFilter* folderChooser() const { return mChooser; }
  QLineEdit* pathField() const { return mPath; }

 public slots:
  void tearOff(const QVariant& data);
  void showDeletedFiles(const QVariant& data);
  void hideDeletedFiles(const QVariant& data);
  void showLocalAndDepotFiles(const QVariant& data);
  void showOnlyLocalFiles(const QVariant& data);
  void hideLocalFiles(const QVariant& data);
  void showHiddenFiles(const QVariant& data);
  void hideHiddenFiles(const QVariant& data);
  void showFilesAs(const QVariant& data);

 protected:
  void showEvent(QShowEvent* event) override;
  // Qt 5 has no activation hook of its own: ActivationChange stands in.
  void changeEvent(QEvent* event) override;

 private slots:
  void createSnapShot();
  void setListFilter(const QString& path);
  void handleSortChanged(int column);
  void setSortColumn(int column, Qt::SortOrder order);
  void itemSelected();
  void selectionChanged();
  void handleContextMenu(QContextMenuEvent* event);
  void handleDoubleClicked(const QModelIndex& index);
  void sortOptionChanged();
  void sortOrderChanged();
  void fileViewOptionChanged();
  void showLocalFilesChanged(Obj::ShowLocalOnly state);
  void showHiddenFilesChanged();
  void refreshAll();
  void workspaceChanged();

 private:
  Shell::Workspace* shellWorkspace() const { return workspace(); }
  Gui::WorkspaceViewOptions* options() const;
  QToolButton* createViewButton();
  QToolButton* createTearOffButton();
  void customizeFilterAction(QAction* action, LocalDepot localDepot, FilterShow show,
                             bool (Gui::WorkspaceViewOptions::*accessor)() const) const;
  void initThumbnailView();
  void handleNewSelection(const Ptr<Obj::Object>& object, QItemSelectionModel* selectionModel);
  int sortOptionColumn() const;

  QStackedWidget* mStack = nullptr;
  FileViewerListView* mList = nullptr;
  Gui::ThumbnailWidget* mThumb = nullptr;
  Gui::FileViewerProxy* mProxy = nullptr;
  QWidget* mBlank = nullptr;
  QLineEdit* mPath = nullptr;
  QToolButton* mFilterButton = nullptr;
  UIComboFilter* mChooser = nullptr;
  QToolButton* mHeaderTearOff = nullptr;
  QToolButton* mHeaderView = nullptr;
  RevDetails* mDetails = nullptr;
  QToolButton* mToolbarTearOff = nullptr;
  QToolButton* mToolbarView = nullptr;
  Ptr<Obj::File> mFileToSelect;
  Ptr<Obj::Directory> mFolder;
  Ptr<Obj::Directory> mLastFolder;
  bool mSwitchingMode = false;
  bool mSortedOnce = false;
  Gui::FileViewOption mMode = Gui::FileViewOption_List;
  QSplitter* mSplitter = nullptr;
};

// Opens one standalone viewer per folder, or shows the one already open;
// bound to "fileDetails", the tear-off button's command.
class FileViewerHandler : public Gui::CommandHandler {
  Q_OBJECT
 public:
  bool customizeAction(const Gui::Command& command, Gui::Workspace* workspace, QAction* action) override;
  bool handle(const Gui::Command& command, Gui::Workspace* workspace, const QVariant& data) override;

  // What the program's initialiser and its counterpart do; a test may run
  // them itself.
  static qx::ECode Initialize();
  static qx::ECode Uninitialize();
};

#endif
