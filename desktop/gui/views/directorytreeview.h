// The folder tree of one connection, of the depot or of the workspace,
// rooted at an anchor folder that forms the single top row (or whose
// children form the first level when it is the root). Folders are listed
// lazily by the model's agents; the view chooses which rows are read
// again, which are open, which columns show and how the proxy filters
// files. It also keeps selections that wait for their rows, navigates to
// typed, pasted and bookmarked paths after the server has validated them,
// collects folders collapsed for five minutes, and saves and restores the
// anchor, the opened folders and the selection. The view owns its model
// and proxy (QObject children); the validation agents belong to the
// stash's agency. GUI thread only.

#ifndef QX_DESKTOP_GUI_VIEWS_DIRECTORYTREEVIEW_H
#define QX_DESKTOP_GUI_VIEWS_DIRECTORYTREEVIEW_H

#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include "desktop/agents/directorylistagent.h"
#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/workspaceviewoptions.h"

namespace Obj {
class Agent;
class DirectoryTreeModel;
class FileSpec;
class Form;
class PathValidateAgent;
}  // namespace Obj

namespace Prefs {
class Path;
}

namespace Gui {

class Workspace;

// What ensureDir and ensureOpen do with the target row; its ancestors are
// always opened.
enum ExpandHow { eh_ForceCollapse = 0, eh_ForceExpand = 1, eh_LeaveUnchanged = 2 };

QString ExpandHowToString(ExpandHow how);
QTextStream& operator<<(QTextStream& stream, ExpandHow how);

class DirectoryTreeView : public DefaultTreeView {
  Q_OBJECT
 public:
  enum DepotViewInit { SetModelOnly = 0, SetUpView = 1 };
  enum ShowHiddenType { ShowHidden = 0, HideHidden = 1 };

  // The saved state of one tree.
  struct SettingDirPaths {
    QString anchor;
    QString selected;
    QStringList opened;
    // Each path passed through fn; an opened path that comes out empty is
    // dropped.
    SettingDirPaths convert(Obj::Stash* stash, QString (*fn)(Obj::Stash*, const QString&)) const;
    QString dump() const;
  };

  // Everything needed to set a view up from a workspace's options.
  struct Initializer {
    Initializer() = default;
    void commonInit(Workspace& workspace);
    static Initializer ForWorkspaceTree(Workspace& workspace);
    static Initializer ForDepotTree(Workspace& workspace);
    QString dump() const;

    Workspace* workspace = nullptr;
    QString anchor;
    bool showFiles = false;
    bool isDepot = false;
    Obj::ShowDeletedFiles showDeletedFiles = Obj::ShowDeleted;
    DepotViewOption depotViewOption = DepotViewOption_Unfiltered;
    Obj::ShowLocalOnly showLocalState = Obj::ShowLocalAndDepotFiles;
    ShowHiddenType showHiddenFiles = ShowHidden;
  };

  // What setSelectedFileSpecImpl answers.
  enum SelectCode { Select_Now = 0, Select_Waiting = 1, Select_NoSpec = 2, Select_NoAnchor = 3, Select_Outside = 4 };

  explicit DirectoryTreeView(QWidget* parent = nullptr);
  ~DirectoryTreeView() override;

  // The one-argument form does nothing: the three-argument one sets up.
  void init(Workspace* workspace) override;
  Obj::DirectoryTreeModel* init(Workspace* workspace, bool isDepot, bool dirsOnly);
  void initFrom(const Initializer& initializer);
  virtual Obj::DirectoryTreeModel* directoryModel() const { return mModel; }

  bool handleCommand(const StringID& command, const QVariant& data) override;
  void setCurrentSelections(const QVector<Ptr<Obj::Object>>& objects) override;
  void setCurrentSelections(const QItemSelectionModel* other) override;
  void clear() override;

  QString anchor() const { return mAnchor; }
  bool isDepot() const { return mIsDepot; }
  bool hasChildren() const;
  bool isInvisibleRoot(const QModelIndex& index) const { return index == rootIndex(); }
  bool isParentOfText(const QModelIndex& index) const;
  bool isCorrectPathSyntax(const QString& path) const;
  bool includeDeletedFiles() const;
  bool restrictToClient() const;
  void hideDepotType(Obj::DepotType type);
  QString clientName() const;

  void setAnchor(const QString& path);
  void anchorList(const QString& path);
  void rebuildTree();
  QString calcAnchor(const QString& candidate) const;
  bool isAnchoredToRoot() const;
  void setRootIndexIfAnchoredToDepotRoot();
  void setRootIndexIfAnchoredToComputerRoot();

  void refreshTree();
  void refreshItem(const QModelIndex& index);
  virtual void refreshItemsStartingAt(const QModelIndex& index);
  bool canSkipRRefresh(const QModelIndex& index) const;

  bool ensureDir(const QString& path, ExpandHow how);
  void ensureOpen(const QModelIndex& index, ExpandHow how);
  QModelIndex createDirectoryIndex(const QString& path);

  void setShowsFiles(bool show);
  void setLocalFilter(Obj::ShowLocalOnly local, ShowHiddenType hidden);
  void setShowsDeletedFiles(Obj::ShowDeletedFiles show);
  void setDepotViewOption(DepotViewOption option, DepotViewInit init);

  // Selection and navigation.
  bool setSelectedFileSpec(Ptr<Obj::FileSpec> spec);
  int setSelectedFileSpecImpl(Ptr<Obj::FileSpec> spec);
  void delaySelection(Ptr<Obj::FileSpec> spec) { mDelayedFileSpec = spec; }
  bool hasDelayedSelection() const { return mDelayedFileSpec || !mDelayedObjects.isEmpty(); }
  Ptr<Obj::FileSpec> delayedFileSpec() const { return mDelayedFileSpec; }
  void selectRootItem();
  bool needsPathValidate(const QString& path) const;
  void startPathValidate(const QString& path, const char* slot);
  Ptr<Obj::Object> getAgentObject(const Obj::Agent& agent) const;
  bool checkForError(const Obj::PathValidateAgent& agent);
  void openFilteredErrorMessage(const QString& folder);
  QStringList mappedDepotPaths(const QStringList& paths) const;

  void collectItems(const QModelIndex& index, qint64 now);
  void garbageCollect();

  SettingDirPaths save();
  void restore(const SettingDirPaths& paths);
  SettingDirPaths readSettingDirPaths(const Prefs::Path& path) const;
  void writeSettingDirPaths(const SettingDirPaths& paths, const Prefs::Path& path) const;
  void saveSettings(const Prefs::Path& path);
  void restoreSettings(const Prefs::Path& path);

  // The visible rows, one line each, to the debug log.
  void dumpViewHierarchy() const;
  QString dumpRow(const QModelIndex& index) const;

 public slots:
  void setWorkspaceFiles();
  void setWorkspaceShowsUnmapped();
  void setWorkspaceShowsDeletedFiles();
  void setWorkspaceLocalFileType();
  void sortTree();
  void sortOrderChanged();
  void paste(const QVariant& data);

 protected slots:
  virtual void handleUpdateDone();
  virtual void formDeleted(Obj::Form* form);

 protected:
  virtual Obj::DirectoryTreeModel* createModel(bool isDepot, bool dirsOnly);
  DefaultProxyModel* internalCreateProxyModel(QAbstractItemModel* model) override;
  // Starts a validation agent set up by the caller; a test may answer it.
  virtual void runPathValidate(Obj::PathValidateAgent* agent, const QString& path);

  bool event(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  void anchorValidated(bool success, const Obj::Agent& agent);
  void bookmarkValidated(bool success, const Obj::Agent& agent);
  void pathValidated(bool success, const Obj::Agent& agent);
  void itemExpanded(const QModelIndex& index);
  void itemCollapsed(const QModelIndex& index);
  void mouseOver(const QModelIndex& index);
  void selectDelayedSelection();

 private:
  void applyColumnRule();
  WorkspaceViewOptions* options() const;

  Obj::DirectoryTreeModel* mModel = nullptr;
  QString mAnchor;
  Ptr<Obj::FileSpec> mDelayedFileSpec;
  QVector<Ptr<Obj::Object>> mDelayedObjects;
  bool mIsDepot = false;
};

QString DepotViewInitToString(DirectoryTreeView::DepotViewInit init);
QString ShowHiddenTypeToString(DirectoryTreeView::ShowHiddenType type);

}  // namespace Gui

#endif
