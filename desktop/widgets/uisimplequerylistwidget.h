// A spec list whose filter bar holds a query editor: the user builds
// conditions, applies them, and the list keeps them as its filter, stores
// them as its last used filter and shows their summary in the collapsed
// bar. The value "QXPATH" (or "$QXPATH") in a "Files" condition stands for
// the file or folder selected in the workspace: the editor keeps the
// variable while the filter holds the path. The subclasses supply the
// delegate of their object type and their option widgets. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UISIMPLEQUERYLISTWIDGET_H
#define QX_DESKTOP_WIDGETS_UISIMPLEQUERYLISTWIDGET_H

#include "desktop/op/message.h"
#include "desktop/widgets/uilistwidget.h"

class QCheckBox;
class QueryEditor;
class QueryEditorDelegate;

class UISimpleQueryListWidget : public UIListWidget {
  Q_OBJECT
 public:
  UISimpleQueryListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent,
                          QMenu* namedFiltersMenu = nullptr);

  void init(const Query& initialQuery) override;

  Query query() const { return filterQuery(); }
  // Writes only a query that differs from the filter's.
  void setQuery(const Query& query);
  QueryEditor* queryEditor() const;
  QueryEditorDelegate* delegate() const;
  QCheckBox* matchCaseBox() const { return matchCase; }
  void resetQueryEditors();
  void editedOptionsDidChange() { editedFilterDidChange(); }
  void saveEditorValuesToPrefs() const;

  virtual QueryEditorDelegate* createQueryFilterDelegate() const { return nullptr; }
  virtual int queryNestingMode() const { return 0; }
  virtual Query editedQuery() const;
  virtual Query queryEditorQuery() const;
  virtual QString richTextOptionsFilterSummary() const { return QString(); }
  virtual Query queryWithoutOptions() const { return filterQuery(); }
  virtual Query optionsQuery() const { return Query(); }
  virtual Query editedOptionsQuery() const { return Query(); }
  virtual void resetOptionsQueryEditor();

  Query querySubstitutedPaths(const Query& query) const;
  QString DisplayableSummaryOfQuery(const Query& query, const QueryEditorDelegate* delegate,
                                    Qt::TextFormat format) const;
  // The same for any owner, with the variables its context substitutes.
  static QString SummaryOfQuery(const Query& query, const QueryEditorDelegate* delegate, Qt::TextFormat format,
                                const QHash<QString, QVariant>& variables);
  static QString PlainTextCompoundType(Query::CompoundType type);
  // Whether a "Files" condition of query names the path variable.
  static bool ContainsPathVariable(Query query);

  QString richTextFilterSummary() const override;
  bool isFilterCleared() const override;
  bool isEditedFilterDirty() const override;
  Query defaultQuery() const override;

 public slots:
  void onItemSelected();
  void applyFilter() override;
  void clearFilter() override;
  void saveFilter() override;

 signals:
  void updatePaths();
  void connectionStatusChanged();

 protected:
  void reloadUIFromFilterData() override;
  void reloadOptionsEditorWithQuery(const Query& query) override;
  void handlePathDropped(const QString& path) override;
  Query queryToStore() const override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  bool acceptsFilesDrop() const;

 protected slots:
  virtual void onWorkspaceChanged();

 private slots:
  void onQueryChanged(const Query& query);
  void onConnectionStatusChanged(Op::ConnectionStatus status, const Op::Message& message);
  void onCaseSensitivityChanged();

 private:
  QueryEditor* editor;
  QCheckBox* matchCase = nullptr;
};

#endif
