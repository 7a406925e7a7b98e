// The stream list model shown flat or as the parent hierarchy: mainlines
// under the root, each stream under its parent, ancestors that the list
// does not hold (or that fail the filter, drawn grey) entered on their own
// account. Re-parentings reported together cost one rebuild 5 ms after the
// first. Parent chains that loop are cut where they repeat. The child
// hashes exist only during a rebuild; streams belong to the stash. GUI
// thread only.

#ifndef QX_DESKTOP_OBJ_STREAMHIERARCHYMODEL_H
#define QX_DESKTOP_OBJ_STREAMHIERARCHYMODEL_H

#include <QHash>
#include <QSet>
#include <QString>

#include "desktop/obj/streamlistmodel.h"

namespace Obj {

class Depot;
class Stream;

class StreamHierarchyModel : public StreamListModel {
  Q_OBJECT
 public:
  StreamHierarchyModel(Stash* stash, QObject* owner = nullptr);
  ~StreamHierarchyModel() override;

  bool isDrawFlat() const { return drawFlat; }
  void setDrawFlat(bool flat);
  void setDepot(Ptr<Form> depot);
  QString ensureDepotEntry(const QString& depot);
  FormHash& findEntry(const QString& parentKey);
  void addStreamEntry(Ptr<Stream> stream);
  void reconcileList(ObjectTreeItem* item);
  void clearTree();
  bool isRebuildPending() const { return rebuildPending; }

  QVariant data(const QModelIndex& index, int role) const override;
  int adjustedRowCount() const override;

 public slots:
  void handleListUpdated() override;

 protected slots:
  void handleUpdateItem(ObjectTreeItem* item) override;

 private slots:
  void timerUpdate();

 private:
  QString rootKey() const;
  void ensureRootObject();

  // Parent key to the child streams by hashKey(), during a rebuild.
  QHash<QString, FormHash> childEntries;
  // Streams entered in this rebuild, and those whose ancestors are being
  // entered: a parent found among the latter closes a loop.
  QSet<QString> entered;
  QSet<QString> entering;
  bool rebuildPending = false;
  bool drawFlat = true;
};

}  // namespace Obj

#endif
