// The list of the specs of one object type of a workspace under a
// collapsible filter bar. It owns the item model and the list view, keeps
// the model's filter query in step with the bar, stores the last used
// filter of its type per workspace scope, answers the filter commands
// (clear, save, manage, refresh), follows a requested selection until its
// row exists, and turns one dropped file or folder into a path for its
// subclasses. The base serves the types without a list of their own; the
// query lists and the job list build on it. Construct, then init() once.
// GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UILISTWIDGET_H
#define QX_DESKTOP_WIDGETS_UILISTWIDGET_H

#include <QHash>
#include <QModelIndex>
#include <QVariant>
#include <QWidget>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/query.h"
#include "desktop/core/util/stringid.h"
#include "desktop/gui/responder.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/enumstrings.h"

class QAbstractButton;
class QAction;
class QMenu;
class QVBoxLayout;
class SpecListFilterWidget;

namespace Obj {
class FileSpec;
class FormListFilter;
class SpecListModel;
using QStringSet = QSet<QString>;
}  // namespace Obj

namespace Gui {
class Workspace;
}

namespace Shell {
class SpecListView;
}

class UIListWidget : public QWidget, public Responder {
  Q_OBJECT
 public:
  UIListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent, QMenu* namedFiltersMenu = nullptr);
  ~UIListWidget() override;

  virtual void init(const Query& initialQuery);
  virtual void fileSpecDropped(Ptr<Obj::FileSpec> spec);
  void customizeAction(const StringID& command, QAction* action) override;
  virtual void setTabButtons(const QList<QAbstractButton*>& buttons);

  Shell::SpecListView* listView() const { return view; }
  Obj::SpecListModel* model() const { return listModel; }
  Gui::Workspace* workspace() const { return space; }
  Obj::ObjectType type() const { return listType; }
  SpecListFilterWidget* filterWidget() const { return filterBar; }
  // Null when the model has no form list.
  Obj::FormListFilter* filter() const;
  QModelIndex currentItem() const;
  bool showFilterContainerWidget() const;
  QHash<QString, QVariant> metaData() const { return meta; }
  bool retryPending() const { return retry; }

  // Requires: null, or an object of the workspace's store.
  void findSelection(Ptr<Obj::Object> object);
  Ptr<Obj::Object> pendingSelection() const { return pending; }
  // Looks for an object so far, for the tests of the retries.
  int selectionAttemptCount() const { return selectionAttempts; }
  // Tries of one object without its row before it waits for the next update.
  static constexpr int kSelectionTries = 50;
  static constexpr int kSelectionRetryMs = 20;

  // The "Files" values of a filter, each one processed; empty ones stay.
  QStringList validatedPath(const QStringList& paths) const;
  QStringList replacedQXPathAndValidatedPath(const QStringList& paths) const;
  // The path the "QXPATH" variable stands for: the workspace's selected file
  // or folder, server-escaped; empty when none is selected.
  QString selectionPath() const;
  static bool IsQXPathVariable(const QString& value);
  // The string values of a list expression, non-strings skipped.
  static QStringList PathValues(const Query& filesQuery);
  // query with its "Files" condition made "matches" the list of paths.
  static Query WithFilesList(const Query& query, const QStringList& paths);
  void customizeFilterAction(const StringID& command, QAction* action, bool checkCleared);

  // Rich text: "none applied" in gray for the base.
  virtual QString richTextFilterSummary() const;
  virtual bool isFilterCleared() const;
  virtual bool isEditedFilterDirty() const;
  virtual Query defaultQuery() const;
  virtual Query initDefaultQuery() const;
  virtual void commitFiltersToDisk() const;
  // The filter query; an empty query without a filter.
  Query filterQuery() const;
  void setFilterQuery(const Query& query);

 public slots:
  virtual void applyFilter();
  virtual void applyFilterWithRetry();
  virtual void clearFilter();
  void clearFilter(const QVariant&) { clearFilter(); }
  virtual void saveFilter();
  void saveFilter(const QVariant&) { saveFilter(); }
  void manageFilters();
  void manageFilters(const QVariant&) { manageFilters(); }
  void refreshList();
  void refreshFilter();
  void refreshFilterWithRetry();
  virtual void changeQuery(const Query& query);

 signals:
  void listUpdated();
  void listSelectionChanged(const QModelIndex& current);
  void updateDetailsFilter(const QString& filter);
  void filtDiscBtnToggled(bool disclosed);
  void updateVariableMenuItems();
  void connectionStatusChanged(Op::ConnectionStatus status);

 protected:
  virtual void applyMetadata() {}
  virtual void initMetaData(const Query& initialQuery);
  virtual void reloadUIFromFilterData();
  virtual void initModelView();
  virtual void reloadOptionsEditorWithQuery(const Query& query);
  virtual void reloadOptionsEditor() {}
  virtual void handlePathDropped(const QString&) {}
  // The query the store and the save dialog get, metadata included.
  virtual Query queryToStore() const;
  void editedFilterDidChange();
  void storeQuery(const Query& query) const;
  Query storedQuery(const Query& fallback) const;

  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Whether a drag carries one file or folder that is not of a stream.
  static bool IsSingleFileSpecDrag(const QMimeData* mime);

  QHash<QString, QVariant> meta;

 protected slots:
  virtual void handleListUpdated();
  void onFilterDataChanged(const Obj::QStringSet& keys);

 private slots:
  void handleSelectionChanged(const QModelIndex& current, const QModelIndex& previous);
  void handlePathUpdated(const QString& path);
  void selectingItem();

 private:
  Obj::SpecListModel* listModel = nullptr;
  Shell::SpecListView* view = nullptr;
  Ptr<Obj::Object> pending;
  int pendingTries = 0;
  int selectionAttempts = 0;
  QVBoxLayout* layout = nullptr;
  bool retry = false;
  Gui::Workspace* space;
  Obj::ObjectType listType;
  SpecListFilterWidget* filterBar;
};

#endif
