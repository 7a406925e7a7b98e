// The page of one spec type of a workspace: the filter bar, the list and
// the detail tabs of the selected spec, stacked in a filter splitter whose
// layout is remembered per workspace. Selecting a row shows its spec (a
// file or job row under a change shows the change); the details' Edit
// button and the "newSpec" command go to the command handlers. A tab page
// that can float. Construct with the initial query, then init once; the
// list, splitter, details and panels are the page's children. GUI thread
// only.

#ifndef QX_DESKTOP_WIDGETS_UISPECLIST_H
#define QX_DESKTOP_WIDGETS_UISPECLIST_H

#include <QList>
#include <QModelIndex>
#include <QVariant>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/query.h"
#include "desktop/gui/uitabfloater.h"
#include "desktop/obj/form.h"
#include "desktop/obj/objecttype.h"

class FormDetailsPane;
class QLabel;
class QLineEdit;
class RevDetails;
class UIListWidget;
class UISplitter;

namespace Gui {
class Form;
}

class UISpecList : public UITabFloater {
  Q_OBJECT
 public:
  // The filter pane's open size and the list's and details' sizes below it.
  static constexpr int kOpenFilterSize = 130;
  static const QList<int> DEFAULT_FILTERLESS_SPLITTER_SIZES;

  UISpecList(const Query& query, QWidget* parent);
  ~UISpecList() override;

  // Null when init fails.
  static UISpecList* Create(const ShowPage& page, Shell::Workspace* workspace, const Query& query, QWidget* parent);
  // Spec types of the list pages and back; no spec type (UNKNOWN) and the
  // empty page for the others.
  static Obj::ObjectType ViewToObjectType(const ShowPage& page);
  static ShowPage ObjFormToFormType(Obj::ObjectType type);

  bool init(const ShowPage& page, Shell::Workspace* workspace, bool tearOff) override;
  bool open(Ptr<Obj::Object> object) override;
  // A spec list has no header.
  void createHeader() override {}
  void configHeaderDisplay(bool floating) override;
  void customizeAction(const StringID& command, QAction* action) override;

  Query defaultQuery() const { return query; }
  bool hasFilter() const { return filtered; }
  void setHasFilter(bool has) { filtered = has; }
  bool restoreSplitter();
  void adjustSettings();
  // The stored disclosure state, applied to the filter; false without a key.
  bool restoreFilterButton();
  void handleListSelection(const QModelIndex& index);
  void setMergeTargetLabelText(const QString& text, const StringID& command);
  void setSelectStreamLabelText(const QString& text);

  // The object name after its first ':'; empty for the unnamed pages.
  QString keyName() const;
  UISplitter* splitter() const { return split; }
  UIListWidget* listWidget() const { return list; }
  RevDetails* details() const { return detailPanes; }
  // The form-details pane, null when the details have none.
  FormDetailsPane* formDetailsPane() const;
  Ptr<Obj::Form> currentForm() const { return current; }
  QWidget* sortButton() const { return sortButtonWidget; }
  QWidget* selectWorkspacePanel() const { return selectWorkspace; }
  QWidget* streamMergePanel() const { return streamMerge; }
  bool isPickerMode() const { return pickerMode; }

 signals:
  void resetFilters();
  void openFilter();

 public slots:
  void newSpec(const QVariant& data);
  void onFiltDiscBtnToggled(bool disclosed);

 protected slots:
  void handleSelectionUpdated();
  void handleSelectionChanged(const QModelIndex& index);
  void handleEditClicked();
  void selectStreamLinkClicked();

 protected:
  virtual UIListWidget* createListWidget(Shell::Workspace* workspace, Obj::ObjectType type, QWidget* parent);
  virtual void enableButtons(Gui::Form* item);
  virtual void initSizes();

  bool pickerMode = false;

 private:
  void buildSelectWorkspacePanel();
  void buildStreamMergePanel();

  Ptr<Obj::Form> current;
  UISplitter* split = nullptr;
  UIListWidget* list = nullptr;
  RevDetails* detailPanes = nullptr;
  QWidget* sortButtonWidget = nullptr;
  QWidget* selectWorkspace = nullptr;
  QLabel* selectWorkspaceMessage = nullptr;
  QLabel* selectWorkspaceVerb = nullptr;
  QLineEdit* selectWorkspaceTarget = nullptr;
  QWidget* streamMerge = nullptr;
  QLabel* streamMergeLabel = nullptr;
  QLabel* streamMergeLink = nullptr;
  Query query;
  bool filtered = true;
};

#endif
