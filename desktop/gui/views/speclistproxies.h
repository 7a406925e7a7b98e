// The proxies of the spec lists and the file viewer: each adapts the
// default proxy's order or row filter to one kind of list. Submitted
// changes keep their files ascending when the changes run newest first;
// pending changes order their files by a chosen property and direction,
// kept per workspace; depot lists show stream depots only; user and group
// lists hide empty groups and users that never reached the server; the
// file viewer shows the files of one folder. GUI thread only.

#ifndef QX_DESKTOP_GUI_VIEWS_SPECLISTPROXIES_H
#define QX_DESKTOP_GUI_VIEWS_SPECLISTPROXIES_H

#include <QList>
#include <QPersistentModelIndex>
#include <QString>

#include "desktop/gui/views/defaultproxymodel.h"

class QAction;
class QWidget;

namespace Gui {

class Workspace;

class ChangeViewProxy : public DefaultProxyModel {
 public:
  using DefaultProxyModel::DefaultProxyModel;
  bool validateResult(Obj::ObjectType type, int result) const override;
};

class PendingViewProxy : public DefaultProxyModel {
  Q_OBJECT
 public:
  // Without a workspace the files sort by folder, ascending, and nothing
  // is saved.
  PendingViewProxy(QObject* parent, Workspace* workspace);
  ~PendingViewProxy() override;

  QVariant sortData(const QModelIndex& index, Ptr<Obj::Object> object) const override;
  bool validateResult(Obj::ObjectType type, int result) const override;
  // New actions parented to parent: the file properties, a separator and
  // the two directions (left out when the global sort actions are not
  // registered).
  QList<QAction*> fileSortMenu(QWidget* parent);

  QString fileSortProperty() const { return mFileSortProperty; }
  int fileSortOrder() const { return mFileSortOrder; }

  static QStringList FileSortProperties();

 protected slots:
  void sortByFileOption(bool checked);

 private:
  Workspace* mWorkspace;
  QString mFileSortProperty;
  int mFileSortOrder = 0;
};

class StreamDepotProxyModel : public DefaultProxyModel {
 public:
  using DefaultProxyModel::DefaultProxyModel;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

class UserGroupProxyModel : public DefaultProxyModel {
 public:
  using DefaultProxyModel::DefaultProxyModel;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

class FileViewerProxy : public DefaultProxyModel {
  Q_OBJECT
 public:
  explicit FileViewerProxy(QObject* parent = nullptr);

  // A source index; answers the root's proxy index, the view's root.
  QModelIndex setRootIndex(const QModelIndex& sourceRoot);
  QModelIndex rootIndex() const { return mRoot; }
  void setSourceModel(QAbstractItemModel* model) override;
  bool validateResult(Obj::ObjectType type, int result) const override;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private slots:
  void sourceRowsAboutToBeRemoved(const QModelIndex& parent, int start, int end);

 private:
  QPersistentModelIndex mRoot;
};

}  // namespace Gui

#endif
