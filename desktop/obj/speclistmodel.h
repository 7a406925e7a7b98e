// The spec object model whose top-level rows are the forms of one form list
// of the stash: it follows the list's updates, asks for the next batch when
// the view reaches the end, refreshes on request, answers list questions
// for its owner, and deletes itself once the owner it watches is gone and
// no refresh runs. The list belongs to the stash; the model holds a Ptr.
// GUI thread only.

#ifndef QX_DESKTOP_OBJ_SPECLISTMODEL_H
#define QX_DESKTOP_OBJ_SPECLISTMODEL_H

#include <QStringList>

#include "desktop/obj/formlist.h"
#include "desktop/obj/specobjectmodel.h"
#include "desktop/op/qxpath.h"

namespace Obj {

class SpecListModel : public SpecObjectModel {
  Q_OBJECT
 public:
  // The owner is watched, not made the Qt parent.
  SpecListModel(Stash* stash, ObjectType type, QObject* owner = nullptr);

  FormListFilter* filter();
  const FormListFilter* filter() const;
  bool inListCache(const QString& name);
  Ptr<Form> getForm(const QString& name);
  Ptr<Form> newForm(const QString& name);
  QStringList identifiers() const;
  bool listFinishedUpdating() const;
  void setLimit(int limit);
  void setAutoConnect(bool on);
  void setList(Ptr<FormList> list);
  Ptr<FormList> list() const { return formList; }
  Ptr<Form> formForRow(int row) const;
  void extendList();

  void fetchMore(const QModelIndex&) override {}
  bool canFetchMore(const QModelIndex& parent) const override;
  bool emptyModel() const override;

  void refreshAll(int maxAgeMs) override;
  void refreshList(int maxAgeMs) override;
  void connectToList() override;
  void disconnectFromList() override;
  virtual int adjustedRowCount() const;
  virtual void setPathFilter(const Op::QXPath& path);
  // Whether it asked the list to validate.
  virtual bool refreshListReturnSuccess(int maxAgeMs);

  bool isRefreshing() const { return refreshing; }
  bool isConnectedToList() const { return connectedToList; }

 signals:
  void listUpdated();

 public slots:
  virtual void handleListUpdated();
  void workspaceChanged() override;
  void parentDestroyed(QObject* owner);

 protected:
  void updateInternalState();

  bool refreshing = false;
  bool connectedToList = false;
  bool ownerDestroyed = false;
  Ptr<FormList> formList;
};

}  // namespace Obj

#endif
