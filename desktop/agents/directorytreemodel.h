// A tree of one folder, the anchor, as the single top-level row, filled
// lazily: a folder's children are listed by the model's own directory list
// agent when a view asks for that folder, and a folder collapsed for five
// minutes gives its rows back when offered for collection. Depot, client
// (workspace) or local syntax. Owns its list agent and, through the tree
// object model, every node. GUI thread only.

#ifndef QX_DESKTOP_AGENTS_DIRECTORYTREEMODEL_H
#define QX_DESKTOP_AGENTS_DIRECTORYTREEMODEL_H

#include <QHash>
#include <QList>
#include <QString>

#include "desktop/agents/directorylistagent.h"
#include "desktop/obj/treeobjectmodel.h"

namespace Obj {

class Directory;
class FileSpec;

// 0: only folders mapped in the workspace view; any other value: all.
enum ShowUnmapped { ShowMappedOnly = 0, ShowAllDirs = 1 };

class DirectoryTreeModel : public TreeObjectModel {
  Q_OBJECT
 public:
  // A folder collapsed this long is collected when offered.
  static const qint64 kCollectAfterMs = 300000;

  DirectoryTreeModel(Stash* stash, ShowDirsOrFiles showDirsOrFiles, QObject* parent = nullptr);
  ~DirectoryTreeModel() override;

  QString anchor() const { return mAnchor; }
  virtual void setAnchor(const QString& path);
  QModelIndex anchorIndex() const;
  bool clearedSinceSetAnchor() const { return mClearedSinceSetAnchor; }
  void setClearedSinceSetAnchor(bool on) { mClearedSinceSetAnchor = on; }

  int listType() const { return mListAgent->listType(); }
  void setListType(Core::PathSyntax type) { mListAgent->setListType(type); }
  ShowDeletedFiles showsDeletedFiles() const { return mListAgent->showsDeletedFiles(); }
  void setShowsDeletedFiles(ShowDeletedFiles show) { mListAgent->setShowsDeletedFiles(show); }
  bool showsUnmapped() const { return mListAgent->showsUnmapped(); }
  void setShowsUnmapped(int show);
  void hideDepotType(DepotType type) { mListAgent->hideDepotType(type); }
  DirectoryListAgent* listAgent() const { return mListAgent; }

  virtual void refreshItem(const QModelIndex& index);
  // Stamped on the object model's monotonic clock.
  void updateTimeStamp(const QModelIndex& index);
  // now on the same clock (Obj::Clock::Now()).
  bool collectItem(const QModelIndex& index, qint64 now);
  virtual QModelIndex ensureDir(Ptr<Directory> directory);
  virtual Directory* indexDirectory(const QModelIndex& index) const;
  virtual QModelIndex createItemIndex(const QModelIndex& parent, Ptr<Object> object);
  virtual void addUpdatingTextObject(const QModelIndex& index);
  void addTree(const EntryTree& entries);
  void removeEntries(ObjectTreeItem* node, const ChildTable& table);
  QList<Ptr<FileSpec>> toUnfoundFileSpecs(const ChildTable& table) const;
  void seedClientTree();

  QVariant data(const QModelIndex& index, int role) const override;
  void clearData() override;
  void dump() const override;

 signals:
  void updateDone();

 protected slots:
  virtual void handleEntriesReady();
  virtual void handleDone(bool success);
  void fileUpdated(const QString& file, int rev, const QString& localFile);
  void onFileManagerDataCleared(bool depotFilesCleared, bool workspaceFilesCleared);

 protected:
  int firstColumnSort() override { return 3; }
  // Whether the path is the anchor or lies below it, by the server's case.
  bool underAnchor(const QString& path) const;
  bool sameDirectoryPath(const QString& a, const QString& b) const;

  DirectoryListAgent* mListAgent;
  QString mAnchor;
  QHash<Object*, qint64> mTimeStamps;
  bool mUpdatingRows = false;
  bool mClearedSinceSetAnchor = false;

 private:
  void dumpRows(const QModelIndex& index, int depth) const;
};

}  // namespace Obj

#endif
