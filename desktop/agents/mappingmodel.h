// A spec's view as a tree of depot folders, each with an explicit or an
// inherited include or exclude state, beside the list of the view's lines
// in text order, which is what is written back. Subfolders are listed on
// demand by the model's own folder list agent. The user's edits change the
// line list and the tree's states; lines the tree cannot show (overlays,
// lines without a folder) stay in the list in their place. The owner
// installs the root item, whose class draws the rows, sets the spec type
// and hands the model the view text. Owns its agent and every node. GUI
// thread only.

#ifndef QX_DESKTOP_AGENTS_MAPPINGMODEL_H
#define QX_DESKTOP_AGENTS_MAPPINGMODEL_H

#include <QString>
#include <QStringList>
#include <QVector>

#include "desktop/agents/directorylistagent.h"
#include "desktop/obj/treeobjectmodel.h"
#include "desktop/obj/viewentry.h"

namespace Obj {

class MappingModel : public TreeObjectModel {
  Q_OBJECT
 public:
  // One side of a view line taken apart at its first wildcard.
  struct PathParts {
    QString directory;  // from the first "//" to the last "/" before the wildcard; null without one
    QString wildcard;   // "*", "..." or "%%" and a digit; null without one
    QString tail;       // after the wildcard; null when it ends the side
    QString name;       // between the folder's "/" and the wildcard
    ViewEntry::Type type = ViewEntry::ExpressionType;
    ViewEntry::State state = ViewEntry::Included;
  };
  static PathParts SplitViewPath(const QString& path);

  MappingModel(Stash* stash, ShowDirsOrFiles showDirsOrFiles, QObject* parent = nullptr);
  ~MappingModel() override;

  void setSpecType(ObjectType type) { mSpecType = type; }
  ObjectType specType() const { return mSpecType; }
  QString clientName() const { return mClientName; }
  const QVector<Ptr<ViewEntry>>& entries() const { return mEntries; }
  DirectoryListAgent* agent() const { return mAgent; }

  void readView(const QStringList& lines);
  QStringList formatView() const;
  void reconcileViewWithList(bool reset);
  ObjectTreeItem* makeDirectoryEntry(Ptr<Directory> directory, bool explicitDir);
  void makeTextEntry(ObjectTreeItem* directoryItem, Ptr<ViewEntry> entry);
  ObjectTreeItem* findDirectoryEntry(Ptr<Directory> directory) const;
  QModelIndex dirEntry(const QString& path) const;
  void checkAll(ObjectTreeItem* item, ViewEntry::State parentState);
  void clearAll(ObjectTreeItem* item);

  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void clearData() override;

  void refreshItem(const QModelIndex& index);
  void setRestrictType(DirsRestrictType type, const QString& path) { mAgent->setRestrictType(type, path); }
  void ignoreAgentFromNowOn();

  // Editing.
  void includeItem(QModelIndex& index);
  void excludeItem(QModelIndex& index);
  void fileAction(const QModelIndex& index, ViewEntry::State state);
  Ptr<ViewEntry> specialAction(const QModelIndex& index, ViewEntry::State state);
  void addEntry(Ptr<ViewEntry> entry);
  void removeEntry(QModelIndex& index);
  using TreeObjectModel::removeEntry;
  void setClientName(const QString& name);

 private slots:
  void handleEntriesReady();

 private:
  // The row's item and its view entry; false when either is missing.
  bool entryAt(const QModelIndex& index, ObjectTreeItem** item, Ptr<ViewEntry>* entry) const;
  static ViewEntry* EntryOf(const ObjectTreeItem* item);
  void includeOrExclude(QModelIndex& index, ViewEntry::State state);
  void setImplicitState(ObjectTreeItem* item, ViewEntry::State state);
  void updateParentTree(ObjectTreeItem* item);
  void updateChildTree(ObjectTreeItem* item);
  void setParentRenamed(ObjectTreeItem* item, const QString& base);
  void refreshRow(ObjectTreeItem* item);

  DirectoryListAgent* mAgent;
  QString mClientName;
  ObjectType mSpecType = CLIENT;
  QVector<Ptr<ViewEntry>> mEntries;
};

}  // namespace Obj

#endif
