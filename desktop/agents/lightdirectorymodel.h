// The folder tree model without tree nodes: the same anchor, list agent,
// lazy listing and collection, but the rows are lists of child objects per
// folder, and each index carries its row's object. A folder not yet listed
// holds a placeholder text object of its own. Owns the child lists; the
// item handlers registered per object type turn objects into rows. GUI
// thread only.

#ifndef QX_DESKTOP_AGENTS_LIGHTDIRECTORYMODEL_H
#define QX_DESKTOP_AGENTS_LIGHTDIRECTORYMODEL_H

#include <QHash>
#include <QPair>

#include "desktop/agents/directorytreemodel.h"
#include "desktop/obj/objecttreeitem.h"

namespace Obj {

class LightDirectoryModel : public DirectoryTreeModel {
  Q_OBJECT
 public:
  LightDirectoryModel(Stash* stash, ShowDirsOrFiles showDirsOrFiles, QObject* parent = nullptr);
  ~LightDirectoryModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex index(Ptr<Object> object, int column) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  void clearData() override;

  void setAnchor(const QString& path) override;
  Directory* indexDirectory(const QModelIndex& index) const override;
  QModelIndex createItemIndex(const QModelIndex& parent, Ptr<Object> object) override;
  void addUpdatingTextObject(const QModelIndex& index) override;

  bool isAnchorDirectory(const Object* object) const;
  Ptr<Directory> parentDirectory(Ptr<FileSpec> spec) const;
  void addDirectoryEntry(Ptr<Directory> directory);
  void removeTextChild(const Ptr<Directory>& directory);
  void appendChildList(Ptr<Directory> directory, const QList<Ptr<FileSpec>>& objects);
  void addTree(const EntryTree& entries);
  const ParentChildListHash& childLists() const { return *mChildLists; }

 public slots:
  void objectUpdated(Obj::Object* object) override;

 protected slots:
  void handleEntriesReady() override;
  void handleDone(bool success) override;

 protected:
  void flushUpdates() override;
  void flushUpdateRange(const Object* parentObj, int minimumRow, int maximumRow) override;

 private:
  static Object* IndexObject(const QModelIndex& index) { return static_cast<Object*>(index.internalPointer()); }
  bool contextShutDown() const;

  ParentChildListHash* mChildLists;
  Ptr<Directory> mAnchorDirectory;
  // Per parent object, the first and last row to repaint.
  QHash<const Object*, QPair<int, int>> mUpdateRanges;
};

}  // namespace Obj

#endif
