// The item model through which editors and menus show and rearrange one
// definition tree: a single top-level row, the top folder named by the
// title, holding the list's entries. The model owns the top folder's whole
// tree, the entries given to it and those inserted later, until one is taken
// out with removeRow(index, false). Nodes are keyed by entry pointer and
// find their row by searching, so edits never leave a node pointing at the
// wrong row. FolderOnlyModel shows the folders only, for picking a target.
// GUI thread only.

#ifndef QX_DESKTOP_DEFINITIONS_DEFINITIONMODEL_H
#define QX_DESKTOP_DEFINITIONS_DEFINITIONMODEL_H

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSortFilterProxyModel>

#include "desktop/definitions/definitionelement.h"

// An entry travelling in a QVariant (the model's DefinitionRole, drags).
struct definitionStruct {
  DefinitionElement* element = nullptr;
};
Q_DECLARE_METATYPE(definitionStruct)

class DefinitionItem {
 public:
  explicit DefinitionItem(DefinitionFolder* root);
  DefinitionItem(DefinitionElement* element, DefinitionItem* parent);
  ~DefinitionItem();
  DefinitionItem(const DefinitionItem&) = delete;
  DefinitionItem& operator=(const DefinitionItem&) = delete;

  DefinitionElement* value() const { return element; }
  int youAre() const { return element ? element->youAre() : DefinitionElement::Undefined; }
  DefinitionItem* parent() const { return parentItem; }
  int row() const;
  // Made on first use; null outside the folder's rows or for a non-folder.
  DefinitionItem* child(int row);
  QString name() const;
  // Frees the node of a child entry (and the nodes below it).
  void forget(DefinitionElement* entry);

 private:
  DefinitionElement* element;
  DefinitionItem* parentItem;
  QHash<DefinitionElement*, DefinitionItem*> childItems;
};

class DefinitionModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum { DefinitionRole = Qt::UserRole + 1 };

  DefinitionModel(const QList<DefinitionElement*>& entries, const QString& title,
                  QObject* parent = nullptr);
  ~DefinitionModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  QModelIndex rootIndex() const;
  DefinitionFolder* top() const { return topFolder; }
  // The entry an index shows; null for an index without one.
  DefinitionElement* entryAt(const QModelIndex& index) const;
  static DefinitionItem* itemAt(const QModelIndex& index);

  // Each returns the index the caller selects next. The model takes the
  // entry when it inserts it; when it does not, the entry stays the caller's.
  QModelIndex append(const QList<DefinitionElement*>& entries);
  QModelIndex insertRow(const QModelIndex& index, DefinitionElement* entry);
  QModelIndex appendRow(const QModelIndex& folderIndex, DefinitionElement* entry);
  QModelIndex insertFirstRow(const QModelIndex& folderIndex, DefinitionElement* entry);
  // Deleting a folder frees the folder alone: free or take its children first.
  QModelIndex removeRow(const QModelIndex& index, bool deleteEntry);
  QModelIndex moveRowUp(const QModelIndex& index);
  QModelIndex moveRowDown(const QModelIndex& index);
  // Clears the first entry holding the shortcut in each folder walked; null
  // stands for the top folder. Leaves modified alone.
  void clearShortcut(const QString& shortcut, DefinitionFolder* folder = nullptr);

  // Set by every edit and by editors that change an entry in place.
  bool modified = false;

 protected:
  // The icon of the index's entry in the first column, for the models that
  // show one: definitionIcon for a definition, the shared folder and
  // separator icons for the others; invalid elsewhere.
  QVariant kindDecoration(const QModelIndex& index, const QString& definitionIcon) const;

 private:
  QModelIndex insertAt(const QModelIndex& folderIndex, int row, DefinitionElement* entry);
  DefinitionElement* takeAt(const QModelIndex& folderIndex, int row);
  QModelIndex indexOf(const DefinitionElement* entry, const QModelIndex& from) const;
  void clearShortcutIn(const QString& shortcut, DefinitionFolder* folder);

  DefinitionItem* rootItem;
  DefinitionFolder* rootFolder;
  DefinitionFolder* topFolder;
};

class FolderOnlyModel : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

#endif
