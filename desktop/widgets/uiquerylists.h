// The query lists of six spec types: submitted and pending changelists,
// workspaces, labels, branches and streams. Each brings the filter delegate
// of its type and the filter a user starts with; the workspace list adds
// the "usable on this computer" option, the submitted list the option that
// includes integrated changes, the pending list a sort button, and the
// stream list its flat or hierarchical drawing. Options travel with the
// stored filter as its metadata ("filterByHost", "includeDeepIntegrations").
// GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UIQUERYLISTS_H
#define QX_DESKTOP_WIDGETS_UIQUERYLISTS_H

#include "desktop/widgets/uisimplequerylistwidget.h"

class QCheckBox;
class QToolButton;

// An "and" of "=" conditions, each on a field and a session variable.
Query VariableDefaultQuery(const QList<QPair<QString, QString>>& fieldsAndVariables);
// Whether query's "Client" condition names the session's workspace.
bool ComparesClientWithSessionWorkspace(const Query& query);

class UIChangeListWidget : public UISimpleQueryListWidget {
  Q_OBJECT
 public:
  UIChangeListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent);
  void setIncludesIntegratedRevisions(bool on);
  bool includesIntegratedRevisions() const;
  QueryEditorDelegate* createQueryFilterDelegate() const override;
  Query initDefaultQuery() const override;
  void resetOptionsQueryEditor() override;

 protected:
  void applyMetadata() override;

 protected slots:
  void onWorkspaceChanged() override;

 public slots:
  void onDeepIntegrationsChanged(bool on);
};

class UIPendingListWidget : public UISimpleQueryListWidget {
  Q_OBJECT
 public:
  UIPendingListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent);
  // Also makes the spec list's own sort button.
  QToolButton* createSortButton();
  QToolButton* sortButton() const { return sort; }
  void setSortButtonVisible(bool visible);
  QueryEditorDelegate* createQueryFilterDelegate() const override;
  Query initDefaultQuery() const override;

 private slots:
  void aboutToShowFileMenu();

 private:
  QToolButton* sort;
};

class UIClientListWidget : public UISimpleQueryListWidget {
  Q_OBJECT
 public:
  UIClientListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent);
  void init(const Query& initialQuery) override;
  // Workspaces do not filter on a stream here.
  void setStream(const QString& stream);
  QCheckBox* hostBox() const { return host; }

  QueryEditorDelegate* createQueryFilterDelegate() const override;
  Query initDefaultQuery() const override;
  Query optionsQuery() const override;
  Query editedOptionsQuery() const override;
  Query queryWithoutOptions() const override;
  QString richTextOptionsFilterSummary() const override;
  void resetOptionsQueryEditor() override;

 protected:
  void initMetaData(const Query& initialQuery) override;
  void reloadOptionsEditor() override;

 protected slots:
  void onWorkspaceChanged() override;

 private slots:
  void onFilterByHostChanged(bool on);

 private:
  QCheckBox* host;
};

class UILabelListWidget : public UISimpleQueryListWidget {
  Q_OBJECT
 public:
  UILabelListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent);
  QueryEditorDelegate* createQueryFilterDelegate() const override;
  Query initDefaultQuery() const override;
};

class UIBranchListWidget : public UISimpleQueryListWidget {
  Q_OBJECT
 public:
  UIBranchListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent);
  QueryEditorDelegate* createQueryFilterDelegate() const override;
  Query initDefaultQuery() const override;
};

class UIStreamListWidget : public UISimpleQueryListWidget {
  Q_OBJECT
 public:
  UIStreamListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent);
  void setDrawFlat(bool flat);
  void setFilterButtonsVisible(bool visible);
  QueryEditorDelegate* createQueryFilterDelegate() const override;
};

// Moves the bar's tab buttons to where the bar shows them and shows or
// hides them.
void PlaceTabButtons(SpecListFilterWidget* bar, bool visible);

#endif
