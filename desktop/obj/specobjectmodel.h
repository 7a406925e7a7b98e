// The tree model of spec forms of one type: a row per form, a column per
// spec field read through the server's form description (dates, limits,
// lock states and descriptions formatted), tooltips for changes, jobs and
// users, and the children of changes (files, shelved-files folder, jobs),
// groups (subgroups, users, owners) and users (groups). The owner gives it
// its root item. The model owns its nodes and the texts it makes; forms
// belong to the stash. GUI thread only.

#ifndef QX_DESKTOP_OBJ_SPECOBJECTMODEL_H
#define QX_DESKTOP_OBJ_SPECOBJECTMODEL_H

#include <QString>
#include <QVariant>

#include "desktop/obj/form.h"
#include "desktop/obj/treeobjectmodel.h"
#include "desktop/op/formdesc.h"

namespace Obj {

// The start of the shelved-files folder's text, before the count.
extern const char* const SHELVED_FOLDER_START;

class SpecObjectModel : public TreeObjectModel {
  Q_OBJECT
 public:
  SpecObjectModel(Stash* stash, ObjectType type, QObject* parent = nullptr);

  ObjectType listType() const { return mListType; }
  QString name(bool plural) const;
  static QString FormatDescription(const QString& text);
  QString shelvingFolderText(int count) const;
  QVariant displayData(int column, int role, const Op::FormDesc::Element& element, Ptr<Form> form) const;
  void checkFile(ObjectTreeItem* item);

  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void addTextItem(ObjectTreeItem* item) override;

  // Hooks of the list models; nothing here.
  virtual void refreshAll(int) {}
  virtual void refreshList(int) {}
  virtual void connectToList() {}
  virtual void disconnectFromList() {}

  // Set by the owning view right after it attaches the model.
  QString noFilesText;
  QString fileCountText;
  QString notInDepotText;

 public slots:
  virtual void workspaceChanged() {}

 protected slots:
  void handleUpdateItem(ObjectTreeItem* item) override;

 private:
  QVariant toolTip(const QModelIndex& index, ObjectTreeItem* item, const Ptr<Form>& form, const QString& property,
                   const Op::FormDesc::Element& element, const QVariant& value) const;
  void updateGroup(ObjectTreeItem* item);
  void updateUser(ObjectTreeItem* item);
  void updateChange(ObjectTreeItem* item);
  void removeChildRows(ObjectTreeItem* item, int first, int last);

  const ObjectType mListType;
};

}  // namespace Obj

#endif
