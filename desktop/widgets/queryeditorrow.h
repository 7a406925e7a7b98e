// One line of a query editor: one node of the filter being edited, shown
// as a sentence of sentence keys chosen one after the other from what the
// editor's delegate allows. A compound row is a group (its children are
// rules and groups), a comparison row is a rule (its children, if any, are
// the editor rows of a multi-value edit), an editor row carries one more
// value editor of its parent rule. The row owns its child rows, the
// widgets of its sentence and its buttons; it is a QObject child of the
// editor, but the row tree decides when it dies. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_QUERYEDITORROW_H
#define QX_DESKTOP_WIDGETS_QUERYEDITORROW_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include "desktop/core/util/query.h"

class QAbstractButton;
class QWidget;
class MultiValueEdit;
class QueryEditor;
class QueryEditorDelegate;

class QueryEditorRow : public QObject {
  Q_OBJECT
 public:
  enum ButtonType { ButtonTypeRemove = 0, ButtonTypeAddComparison = 1, ButtonTypeAddCompound = 2 };
  // Buttons are this wide.
  static constexpr int kButtonWidth = 34;
  // Value editors are widened to at least this.
  static constexpr int kMinimumEditorWidth = 60;

  QueryEditorRow(Query::Type type, QueryEditor* editor, QueryEditorRow* parent);
  QueryEditorRow(bool isEditor, Query::Type type, QueryEditor* editor, QueryEditorRow* parent);
  // The same as constructing the row and then configuring it with query.
  QueryEditorRow(Query::Type type, QueryEditor* editor, QueryEditorRow* parent, const Query& query);
  ~QueryEditorRow() override;

  // An editor row for valueEditor, not yet among parent's children.
  static QueryEditorRow* CreateEditor(QWidget* valueEditor, QueryEditor* editor, QueryEditorRow* parent);

  // After null (or a row that is no child) puts row first.
  void insertRowAfterRow(QueryEditorRow* row, QueryEditorRow* after);
  QueryEditorRow* appendEditorRowAfterRow(QWidget* valueEditor, QueryEditorRow* after);
  void removeEditorRow(QueryEditorRow* row);
  void clearEditorRows();

  Query::Type type() const { return rowType; }
  int indentLevel() const;
  QueryEditorRow* parentRow() { return parent; }
  const QueryEditorRow* parentRow() const { return parent; }
  QueryEditor* editor() const { return owner; }
  QueryEditorDelegate* delegate() const;
  bool isEditor() const { return editorRow; }
  bool childrenAreEditors() const;
  // An editor row's value editor.
  QWidget* customEditor() const;
  QAbstractButton* buttonforType(ButtonType type) const;
  bool isDelegateEditor(const QWidget* widget) const;
  QList<QueryEditorRow*> allChildRows() const { return children; }
  // Empty when the children are editor rows.
  QList<const QueryEditorRow*> childRows() const;
  // The next row in display order (depth first, editor rows included);
  // null after the last.
  QueryEditorRow* next() const;
  // Entry i stands for key i of the path; entries may be null.
  QList<QWidget*> widgets() const { return sentenceWidgets; }
  QStringList sentenceKeyPath() const { return path; }
  void setVisible(bool visible);
  bool isVisible() const;

  // The delegate's first sentence and the buttons.
  void construct();
  // Rebuilds the sentence from depth on; keys and values propose, by
  // position, what to take instead of the delegate's first key and value.
  void loadSentenceKeyPathAtIndex(int depth, const QStringList& keys, const QList<QVariant>& values);
  void configureWithQuery(const Query& query);
  // Aligned with the positions that have widgets.
  QList<QVariant> displayableValues() const;
  Query query() const;
  // A new editor for another value of edit, or null.
  QWidget* createNewEditorForMultiValueEdit(const MultiValueEdit* edit) const;

  void saveSentenceKeyEditorValues();
  void restoreSentenceKeyEditorValues();
  // Brings the sentence-key edits up to date with the keys allowed now;
  // whether one of them changed its entries.
  bool validateReturningLayoutRefreshStatus();

 signals:
  void childComparisonRowRequested(QueryEditorRow* parent);
  void childCompoundRowRequested(QueryEditorRow* parent);
  void removeRowRequested(QueryEditorRow* row);

 private slots:
  void onCustomEditorValueChanged();
  void onAddComparisonRow();
  void onRemoveRow();
  void onAddCompoundRow();
  void onSentenceKeyEditChanged(const QString& key);

 private:
  // The first sentence (the query's when one is given) and the buttons.
  void build(const Query* query);
  void makeButtons();
  // Where a delegate editor's value is remembered.
  QByteArray savedValueKey(int position, const QWidget* widget) const;
  void storeDelegateEditor(QWidget* widget, const QStringList& keyPath);

  const Query::Type rowType;
  const bool editorRow;
  QStringList path;
  QList<QWidget*> sentenceWidgets;
  QSet<const QWidget*> delegateEditors;
  QHash<ButtonType, QPointer<QAbstractButton>> buttons;
  QueryEditor* const owner;
  QPointer<QueryEditorRow> parent;
  QList<QueryEditorRow*> children;
  QHash<QPair<int, QByteArray>, QVariant> savedEditorValues;
};

#endif
