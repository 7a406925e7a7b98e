// The widget with which a user edits one filter: a column of sentence rows
// (rules grouped under all/any rows), with buttons to remove a row and to
// add a rule or a group behind it. The editor owns its delegate (which
// knows the fields, their words and value editors for one kind of object)
// and its tree of rows; every widget it has once laid out belongs to it.
// It turns a Query into rows and back, lays the rows out once per pass of
// the event loop in one of three styles, and tells its container when the
// query changed and when the filter should be applied. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_QUERYEDITOR_H
#define QX_DESKTOP_WIDGETS_QUERYEDITOR_H

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "desktop/core/util/query.h"

class KeyPressCounterEventFilter;
class QGridLayout;
class QTimer;
class QueryEditorDelegate;
class QueryEditorRow;

typedef QSet<QString> QStringSet;

class QueryEditor : public QWidget {
  Q_OBJECT
 public:
  enum NestingMode { NestingModeList = 0, NestingModeSimple = 1, NestingModeCompound = 2, NestingMode_Count = 3 };
  Q_ENUM(NestingMode)
  enum LayoutStyle : int { LayoutStyleSingleBox = 0, LayoutStyleTwoPart = 1, LayoutStyleGrid = 2 };
  Q_ENUM(LayoutStyle)
  // A widget position within a row.
  enum QueryPart { QueryPartFirst = 0, QueryPartSecond = 1, QueryPartThird = 2 };

 private:
  Q_PROPERTY(int maximumNestingDepth READ maximumNestingDepth WRITE setMaximumNestingDepth)
  Q_PROPERTY(NestingMode nestingMode READ nestingMode WRITE setNestingMode)
  Q_PROPERTY(LayoutStyle layoutStyle READ layoutStyle WRITE setLayoutStyle)
  Q_PROPERTY(Query query READ query WRITE setQuery RESET resetQuery NOTIFY queryChanged USER true)

 public:
  // Grid widgets are at most this high.
  static constexpr int kGridRowHeight = 23;
  // The texts of remembered combo values that stand for the session.
  static QString CurrentUserText();
  static QString CurrentWorkspaceText();

  explicit QueryEditor(QWidget* parent = nullptr);
  ~QueryEditor() override;

  // Takes d and deletes the delegate it had; shows d's default query.
  void setDelegate(QueryEditorDelegate* d);
  QueryEditorDelegate* delegate() const { return editorDelegate; }
  void reset();
  void resetQuery();
  Query defaultQuery() const;
  void setQuery(const Query& query);
  Query query() const;
  Query queryFromRow(const QueryEditorRow* row) const;
  QueryEditorRow* rootRow() const { return root; }
  bool shouldShowRootRow() const { return nesting != NestingModeList; }

  NestingMode nestingMode() const { return nesting; }
  // Rows made before keep the buttons they have.
  void setNestingMode(NestingMode mode);
  LayoutStyle layoutStyle() const { return style; }
  void setLayoutStyle(LayoutStyle style);
  int maximumNestingDepth() const { return maxDepth; }
  void setMaximumNestingDepth(int depth) { maxDepth = depth; }
  // The number of leading widgets of every row that stay hidden.
  void setShowStartAtQueryPart(const QueryPart& part) { showStart = int(part); }
  int showStartAtQueryPart() const { return showStart; }

  KeyPressCounterEventFilter* keyCounterFilter() const { return keyCounter; }
  // What the container should scroll into view; not owned.
  void setEnsureVisibleWidget(QWidget* widget) { ensureVisible = widget; }
  QWidget* ensureVisibleWidget() const { return ensureVisible; }

  // A row of the container's below the rules; setQuery drops them, so
  // containers add theirs after setting the query.
  void insertNonQueryRow(const QList<QWidget*>& widgets) { nonQuery.append(widgets); }
  QList<QList<QWidget*>> nonQueryRows() const { return nonQuery; }

  void validateRows();
  void updateButtonStates();
  // One relayout on the next pass of the event loop, however many come.
  void dirtyTheLayout();
  // Offers the rules' combo values again next time: the texts of each
  // rule's last combo box (up to its maxCount) go under the list name in
  // the scope's workspace settings; an empty list name writes nothing.
  void saveEditorValuesToPrefs(const QString& scope, const QString& listName) const;
  void connectRowSignals(QueryEditorRow* row);
  QueryEditorRow* rowWithQuery(const Query& query, QueryEditorRow* parent);
  void addRow(Query::Type type, QueryEditorRow* sibling);

  QGridLayout* gridLayout() const { return grid; }
  // How many relayouts have run.
  int layoutPasses() const { return passes; }

 public slots:
  void onApplyFilterRequested();
  void removeRow(QueryEditorRow* row);

 signals:
  void queryChanged(const Query& query);
  void applyFilterRequested();
  void childComparisonRowRequested();
  void removeRowRequested();
  // Relays between the container and the delegate's editors.
  void updatePaths();
  void applyFilterButtonClicked();
  void sentenceKeyEditChanged(const QString& key);
  void textEdited();
  void specNameEditorMenuUpdated(const QStringSet& names);
  void updateVariableMenuItems();
  void connectionStatusChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void addComparisonRow(QueryEditorRow* sender);
  void addCompoundRow(QueryEditorRow* sender);
  void layoutRows();

 private:
  void addRowAndUpdate(Query::Type type, QueryEditorRow* sender);
  void afterStructuralChange();
  void placeRow(QueryEditorRow* row, int gridRow, LayoutStyle placing, int iconWidth);

  QTimer* layoutTimer;
  QGridLayout* grid;
  LayoutStyle style = LayoutStyleGrid;
  NestingMode nesting = NestingModeList;
  int maxDepth = 5;
  int showStart = 0;
  QueryEditorDelegate* editorDelegate = nullptr;
  QueryEditorRow* root = nullptr;
  KeyPressCounterEventFilter* keyCounter;
  QPointer<QWidget> ensureVisible;
  QList<QList<QWidget*>> nonQuery;
  int passes = 0;
};

Q_DECLARE_METATYPE(QStringSet)

#endif
