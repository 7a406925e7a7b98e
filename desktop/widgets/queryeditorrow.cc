/*
 * Builds one row of the query editor as a sentence of widgets and reads it back as a Query.
 * loadSentenceKeyPathAtIndex asks the delegate which keys may follow the path and adds a choice, a
 * text or a value editor per step until none follow. path and sentenceWidgets share positions, and
 * delegateEditors marks the widgets that hold values rather than keys. A changed choice rebuilds
 * only what stands behind it, with typed values saved before and restored after. Rows form a tree
 * through parent and children, while their QObject parent is the editor.
 */
#include "desktop/widgets/queryeditorrow.h"

#include <QIcon>
#include <QMetaProperty>
#include <QPushButton>
#include <QWidget>

#include "desktop/core/util/connectslot.h"
#include "desktop/gui/widgetutil.h"
#include "desktop/widgets/multivalueedit.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/queryeditordelegate.h"
#include "desktop/widgets/sentencekeyedit.h"

namespace {

const char kFile[] = "desktop/widgets/queryeditorrow.cc";
const char kUserPropertyHelp[] = "https://doc.qt.io/qt-5/properties.html";

// The slots are strings matched at run time when makeButtons connects them, so the compiler does
// not notice if a slot is renamed only in the class.
const struct {
  QueryEditorRow::ButtonType type;
  const char* icon;
  const char* slot;
  const char* name;
} kButtons[] = {
    {QueryEditorRow::ButtonTypeRemove, ":query_editor_button_icon_minus.png", SLOT(onRemoveRow()), "remove"},
    {QueryEditorRow::ButtonTypeAddComparison, ":query_editor_button_icon_plus.png", SLOT(onAddComparisonRow()),
     "addComparison"},
    {QueryEditorRow::ButtonTypeAddCompound, ":query_editor_button_icon_ellipsis.png", SLOT(onAddCompoundRow()),
     "addCompound"},
};

// Gives names such as COMPARISON/name.contains, used as object names and in warnings.
QString rowObjectName(int type, const QStringList& path) {
  const char* kind = type == Query::TypeCompound ? "COMPOUND" : type == Query::TypeComparison ? "COMPARISON" : "UNKNOWN";
  return QStringLiteral("%1/%2").arg(QLatin1String(kind), path.join(QLatin1Char('.')));
}

// Pads with null so that a widget's index stays its key's index in path: placing at 2 in a list of
// one leaves a null at 1. Readers of the list must expect nulls.
void setWidgetAt(QList<QWidget*>& list, int position, QWidget* widget) {
  while (list.size() <= position) list.append(nullptr);
  list[position] = widget;
}

bool holdsWidget(const QVariant& value) { return value.userType() == qMetaTypeId<QWidget*>(); }

QList<QWidget*> widgetsFromVariants(const QVariantList& values) {
  QList<QWidget*> widgets;
  for (const QVariant& value : values)
    if (value.canConvert<QWidget*>()) widgets.append(value.value<QWidget*>());
  return widgets;
}

const char* typeName(const QVariant& value) { return value.typeName() ? value.typeName() : "Void"; }

// The entry of a choice between several keys; the delegate owes a string.
SentenceKeyEdit::Entry choiceEntry(const QueryEditorDelegate* delegate, const QueryEditor* editor, Query::Type type,
                                   const QStringList& prefix, const QString& key) {
  // The separator is no real key, so the delegate is not asked for its words.
  if (key == QueryEditorDelegate::SeparatorSentenceKey()) return SentenceKeyEdit::Entry(key, key);
  const QVariant value = delegate->displayableValue(editor, type, QStringList(prefix) << key);
  if (value.canConvert<QString>() && !holdsWidget(value)) return SentenceKeyEdit::Entry(key, value.toString());
  qWarning("Received QVariant of type '%s' as a displayableValue for the path '%s'. QueryEditorDelegate must return "
           "a QString because it returned multiple sentence keys for the sentence key path '%s'. The %s item has "
           "been replaced in the QueryEditor with \"<%s>\".",
           typeName(value), qUtf8Printable(rowObjectName(type, QStringList(prefix) << key)),
           qUtf8Printable(rowObjectName(type, prefix)), typeName(value), qUtf8Printable(key));
  return SentenceKeyEdit::Entry(key, QStringLiteral("<%1>").arg(key));
}

}  // namespace

QueryEditorRow::QueryEditorRow(Query::Type type, QueryEditor* editor, QueryEditorRow* parent)
    : QueryEditorRow(false, type, editor, parent) {}

// The row does not enter the parent's children here; that takes a separate call such as
// insertRowAfterRow. construct runs last because it uses owner and parent.
QueryEditorRow::QueryEditorRow(bool isEditor, Query::Type type, QueryEditor* editor, QueryEditorRow* parent)
    : QObject(editor), rowType(type), editorRow(isEditor), owner(editor), parent(parent) {
  construct();
}

// Child rows go first, then the row leaves its parent's list, then its widgets go. The loop runs
// over a copy because each child's destructor removes itself from children.
QueryEditorRow::~QueryEditorRow() {
  for (QueryEditorRow* child : QList<QueryEditorRow*>(children)) delete child;
  children.clear();
  if (parent) parent->children.removeAll(this);
  // Buttons a layout has taken go with the editor's next relayout.
  for (const QPointer<QAbstractButton>& button : buttons)
    if (button && !button->parent()) delete button;
  // Both collections are emptied before the widgets die, so a call that reaches the row meanwhile
  // finds no deleted pointer.
  const QList<QWidget*> widgets = sentenceWidgets;
  sentenceWidgets.clear();
  delegateEditors.clear();
  qDeleteAll(widgets);
}

// An editor row has no sentence: build skips the path for it, and the value editor stands alone at
// position 0, outside delegateEditors. The caller still has to place the row among the parent's
// children.
QueryEditorRow* QueryEditorRow::CreateEditor(QWidget* valueEditor, QueryEditor* editor, QueryEditorRow* parent) {
  QueryEditorRow* row = new QueryEditorRow(true, Query::TypeComparison, editor, parent);
  if (valueEditor) valueEditor->setParent(editor);
  setWidgetAt(row->sentenceWidgets, 0, valueEditor);
  return row;
}

// A null or unknown after gives index -1 and so puts the row in front; an after at index 1 puts it
// at 2.
void QueryEditorRow::insertRowAfterRow(QueryEditorRow* row, QueryEditorRow* after) {
  const int index = after ? children.indexOf(after) : -1;
  children.insert(index + 1, row);
}

QueryEditorRow* QueryEditorRow::appendEditorRowAfterRow(QWidget* valueEditor, QueryEditorRow* after) {
  QueryEditorRow* row = CreateEditor(valueEditor, owner, this);
  insertRowAfterRow(row, after);
  owner->dirtyTheLayout();
  owner->updateButtonStates();
  return row;
}

void QueryEditorRow::removeEditorRow(QueryEditorRow* row) { owner->removeRow(row); }

// Runs over a copy, since deleting a child takes it out of children. Only a relayout is requested;
// queryChanged is not emitted.
void QueryEditorRow::clearEditorRows() {
  for (QueryEditorRow* child : QList<QueryEditorRow*>(children)) delete child;
  children.clear();
  owner->dirtyTheLayout();
}

int QueryEditorRow::indentLevel() const {
  int level = 0;
  for (const QueryEditorRow* row = parent; row; row = row->parent) ++level;
  return level;
}

QueryEditorDelegate* QueryEditorRow::delegate() const { return owner ? owner->delegate() : nullptr; }

// Judged by the first child alone, so a comparison row must not mix editor rows with others.
bool QueryEditorRow::childrenAreEditors() const {
  return rowType != Query::TypeCompound && !children.isEmpty() && children.first()->isEditor();
}

QWidget* QueryEditorRow::customEditor() const { return sentenceWidgets.value(0); }

QAbstractButton* QueryEditorRow::buttonforType(ButtonType type) const { return buttons.value(type); }

bool QueryEditorRow::isDelegateEditor(const QWidget* widget) const { return delegateEditors.contains(widget); }

QList<const QueryEditorRow*> QueryEditorRow::childRows() const {
  QList<const QueryEditorRow*> rows;
  if (childrenAreEditors()) return rows;
  for (const QueryEditorRow* child : children) rows.append(child);
  return rows;
}

// Walks the tree in reading order. From a root that holds a group with one rule and then a second
// rule, repeated calls give the group, its rule, the second rule and null. A walk started inside a
// group goes on past the group's end.
QueryEditorRow* QueryEditorRow::next() const {
  if (!children.isEmpty()) return children.first();
  for (const QueryEditorRow* row = this; row->parent; row = row->parent) {
    const QList<QueryEditorRow*>& siblings = row->parent->children;
    const int index = siblings.indexOf(const_cast<QueryEditorRow*>(row));
    if (index + 1 < siblings.size()) return siblings[index + 1];
  }
  return nullptr;
}

void QueryEditorRow::setVisible(bool visible) {
  for (QWidget* widget : sentenceWidgets)
    if (widget) widget->setVisible(visible);
  for (const QPointer<QAbstractButton>& button : buttons)
    if (button) button->setVisible(visible);
}

// One hidden part makes the whole row count as hidden, and a row without parts counts as visible.
// QWidget::isVisible also needs the ancestors shown, so parts read as hidden until the editor is
// shown.
bool QueryEditorRow::isVisible() const {
  for (QWidget* widget : sentenceWidgets)
    if (widget && !widget->isVisible()) return false;
  for (const QPointer<QAbstractButton>& button : buttons)
    if (button && !button->isVisible()) return false;
  return true;
}

// Only the row's own sentence is filled from the query; its sub-queries do not become child rows
// here.
QueryEditorRow::QueryEditorRow(Query::Type type, QueryEditor* editor, QueryEditorRow* parent, const Query& query)
    : QObject(editor), rowType(type), editorRow(false), owner(editor), parent(parent) {
  build(&query);
}

void QueryEditorRow::construct() { build(nullptr); }

// Without a delegate, or for a sentence row with no allowed first key, the row stays empty and
// gets no buttons.
void QueryEditorRow::build(const Query* query) {
  const QueryEditorDelegate* d = delegate();
  if (!d) return;
  if (!editorRow) {
    const QStringList allowed = d->allowedSentenceKeys(owner, rowType, QStringList());
    if (allowed.isEmpty()) return;
    // The query's sentence replaces the default one from its first key on,
    // so the default is not built first.
    if (query) {
      configureWithQuery(*query);
      makeButtons();
      return;
    }
    // With name, date and size allowed and name taken by a sibling, the rule starts with date. If
    // all are taken, this first key stays.
    QString first = allowed.first();
    if (rowType == Query::TypeComparison && parent && allowed.size() >= 2) {
      // A new rule starts with a field its siblings do not use yet.
      QSet<QString> used;
      for (const QueryEditorRow* sibling : parent->childRows())
        if (sibling != this && !sibling->path.isEmpty()) used.insert(sibling->path.first());
      for (const QString& key : allowed) {
        if (key != QueryEditorDelegate::SeparatorSentenceKey() && !used.contains(key)) {
          first = key;
          break;
        }
      }
    }
    loadSentenceKeyPathAtIndex(0, QStringList{first}, QList<QVariant>());
  }
  makeButtons();
}

void QueryEditorRow::makeButtons() {
  if (!parent) return;
  for (const auto& b : kButtons) {
    if (b.type == ButtonTypeAddCompound && owner->nestingMode() != QueryEditor::NestingModeCompound) continue;
    // Made without a parent. Until a layout adopts the button, the row has to delete it, which the
    // destructor does for parentless ones.
    QPushButton* button = new QPushButton;
    button->setIcon(QIcon(QLatin1String(b.icon)));
    button->setObjectName(QLatin1String(b.name));
    button->setFixedWidth(kButtonWidth);
    connect(button, SIGNAL(clicked()), this, b.slot);
    buttons.insert(b.type, button);
  }
}

// Takes over a value editor, which must not be null. Membership in delegateEditors is what later
// tells it from a key choice. setParent also hides the widget until it is shown again.
void QueryEditorRow::storeDelegateEditor(QWidget* widget, const QStringList& keyPath) {
  widget->setParent(owner);
  if (widget->minimumWidth() < kMinimumEditorWidth) widget->setMinimumWidth(kMinimumEditorWidth);
  if (widget->objectName().isEmpty()) widget->setObjectName(rowObjectName(rowType, keyPath));
  delegateEditors.insert(widget);
  // Any widget class works if its USER property has a notify signal, as QLineEdit's text has
  // textChanged. Without one, edits do not reach onCustomEditorValueChanged through this
  // connection.
  const QMetaProperty user = widget->metaObject()->userProperty();
  if (user.isValid() && user.hasNotifySignal()) {
    const QByteArray signal = SignatureForMetaMethod(user.notifySignal(), nullptr, -1);
    if (!signal.isEmpty()) connect(widget, signal.constData(), this, SLOT(onCustomEditorValueChanged()));
  }
}

// Rebuilds the sentence from position depth on and leaves earlier widgets alone; depth must not
// exceed path.size(). keys and values are indexed from the start of the sentence, not from depth.
// Where keys runs out or holds a null string, the first allowed key is used: depth 1 with empty
// lists keeps the field and takes defaults from the comparison on. Proposed keys are not checked
// here, so they must be ones the delegate allows. The loop ends only when no further key may
// follow.
void QueryEditorRow::loadSentenceKeyPathAtIndex(int depth, const QStringList& keys, const QList<QVariant>& values) {
  const QueryEditorDelegate* d = delegate();
  if (!d) return;
  // Each slot is cleared before its widget is deleted. The pointer leaves delegateEditors too, or
  // a later key choice at the same address would be taken for a value editor.
  for (int index = depth; index < sentenceWidgets.size(); ++index) {
    QWidget* widget = sentenceWidgets[index];
    sentenceWidgets[index] = nullptr;
    delegateEditors.remove(widget);
    delete widget;
  }
  sentenceWidgets = sentenceWidgets.mid(0, depth);
  path = path.mid(0, depth);

  for (;; ++depth) {
    const QStringList allowed = d->allowedSentenceKeys(owner, rowType, path);
    if (allowed.isEmpty()) return;
    const QString proposed = keys.value(depth);
    const QString key = proposed.isNull() ? allowed.first() : proposed;
    const int position = path.size();
    const QStringList extended = QStringList(path) << key;

    // A single allowed key leaves nothing to choose, so its value decides what stands here: a
    // widget, several widgets or plain words. Several keys make a choice, for which values is not
    // used.
    if (allowed.size() == 1) {
      // A widget handed in through values is adopted as it is; a missing or null value makes the
      // delegate supply one.
      QVariant value = values.value(depth);
      if (value.isNull()) value = d->displayableValue(owner, rowType, extended);
      if (holdsWidget(value)) {
        QWidget* widget = value.value<QWidget*>();
        if (widget) {
          storeDelegateEditor(widget, extended);
          setWidgetAt(sentenceWidgets, position, widget);
        }
      } else if (value.type() == QVariant::List) {
        // Several editors share one MultiValueEdit so that they fill a single position. If the
        // list holds no widget, nothing is placed and a later setWidgetAt fills the gap with null.
        const QList<QWidget*> editors = widgetsFromVariants(value.toList());
        if (!editors.isEmpty()) {
          MultiValueEdit* edit = new MultiValueEdit(this, editors, owner);
          edit->setObjectName(rowObjectName(rowType, extended));
          setWidgetAt(sentenceWidgets, position, edit);
          delegateEditors.insert(edit);
        }
      } else {
        QString text;
        if (value.userType() == QMetaType::QString) {
          text = value.toString();
        } else {
          qWarning("Received QVariant of type '%s' as a displayableValue for the path '%s'. QueryEditorDelegate must "
                   "return a QString or a QWidget* with a 'USER' Q_PROPERTY because it returned only one sentence "
                   "key ('%s') for the sentence key path '%s'. For information on the 'USER' property, see %s",
                   typeName(value), qUtf8Printable(rowObjectName(rowType, extended)), qUtf8Printable(key),
                   qUtf8Printable(rowObjectName(rowType, path)), kUserPropertyHelp);
          text = QStringLiteral("<%1>").arg(key);
        }
        SentenceKeyEdit* edit = new SentenceKeyEdit(SentenceKeyEdit::Entry(key, text), owner);
        edit->setObjectName(rowObjectName(rowType, path));
        setWidgetAt(sentenceWidgets, position, edit);
        connect(edit, &SentenceKeyEdit::currentKeyChanged, this, &QueryEditorRow::onSentenceKeyEditChanged);
      }
    } else {
      SentenceKeyEdit* edit = new SentenceKeyEdit(owner);
      edit->setObjectName(rowObjectName(rowType, path));
      setWidgetAt(sentenceWidgets, position, edit);
      QList<SentenceKeyEdit::Entry> entries;
      for (const QString& k : allowed) entries.append(choiceEntry(d, owner, rowType, path, k));
      edit->setEntries(entries);
      edit->setCurrentKey(key);
      // Connected last, so nothing the edit emits while being filled can start another rebuild
      // inside this loop.
      connect(edit, &SentenceKeyEdit::currentKeyChanged, this, &QueryEditorRow::onSentenceKeyEditChanged);
    }
    path.append(key);
  }
}

// If the delegate fills in no keys, the row shows its default sentence.
void QueryEditorRow::configureWithQuery(const Query& query) {
  const QueryEditorDelegate* d = delegate();
  if (!d) return;
  QStringList keys;
  QList<QVariant> values;
  d->getSentenceKeyPathAndDisplayableValuesForQuery(owner, query, keys, values);
  loadSentenceKeyPathAtIndex(0, keys, values);
}

// Gives back the shapes that loading accepts: strings, widgets, and a list of widgets for a
// MultiValueEdit. The widgets are the live ones and stay with the row, so the delegate must not
// delete them.
QList<QVariant> QueryEditorRow::displayableValues() const {
  QList<QVariant> values;
  if (editorRow) return values;
  for (int i = 0; i < path.size() && i < sentenceWidgets.size(); ++i) {
    QWidget* widget = sentenceWidgets[i];
    if (!widget) continue;
    if (delegateEditors.contains(widget)) {
      if (const MultiValueEdit* edit = qobject_cast<const MultiValueEdit*>(widget)) {
        QVariantList editors;
        for (QWidget* e : edit->editors()) editors.append(QVariant::fromValue<QWidget*>(e));
        values.append(QVariant(editors));
      } else {
        values.append(QVariant::fromValue<QWidget*>(widget));
      }
    } else if (const SentenceKeyEdit* edit = qobject_cast<const SentenceKeyEdit*>(widget)) {
      values.append(edit->currentDisplayableString());
    } else {
      qWarning("%s:%d - not a delegate widget, a SentenceKeyEdit, or a MultiValueEdit. It is a %s", kFile, __LINE__,
               widget->metaObject()->className());
    }
  }
  return values;
}

// A compound's sentence gives the group, to which the child queries are added in row order. Null
// ones are left out, so three rules of which one is null make a group of two. If the group itself
// is null, the children are not asked.
Query QueryEditorRow::query() const {
  const QueryEditorDelegate* d = delegate();
  if (editorRow || !d) return Query();
  Query q = d->queryForSentenceKeysAndDisplayValues(owner, rowType, path, displayableValues());
  if (rowType != Query::TypeCompound || q.isNull()) return q;
  for (const QueryEditorRow* child : childRows()) {
    const Query sub = child->query();
    if (!sub.isNull()) q << sub;
  }
  return q;
}

// Asks the delegate again for the key at the edit's position: an edit at index 2 sends the first
// three keys. The caller takes over the widget. An edit that is not in this row gives null.
QWidget* QueryEditorRow::createNewEditorForMultiValueEdit(const MultiValueEdit* edit) const {
  const QueryEditorDelegate* d = delegate();
  const int index = sentenceWidgets.indexOf(const_cast<MultiValueEdit*>(edit));
  if (index < 0 || !d) return nullptr;
  const QStringList keyPath = path.mid(0, index + 1);
  const QVariant value = d->displayableValue(owner, Query::TypeComparison, keyPath);
  if (value.type() == QVariant::List) {
    const QList<QWidget*> editors = widgetsFromVariants(value.toList());
    if (!editors.isEmpty()) {
      // Only the first is wanted.
      for (int i = 1; i < editors.size(); ++i) delete editors[i];
      return editors.first();
    }
    qWarning("%s:%d - QueryEditorDelegate must return a QVariantList with one QWidget* for the path '%s' because it "
             "has passed this before.",
             kFile, __LINE__, qUtf8Printable(rowObjectName(Query::TypeComparison, keyPath)));
    return nullptr;
  }
  qWarning("%s:%d - Received QVariant of type '%s' as a displayableValue for the path '%s'. QueryEditorDelegate must "
           "return a QVariantList with one QWidget* because it has passed this before.",
           kFile, __LINE__, typeName(value), qUtf8Printable(rowObjectName(Query::TypeComparison, keyPath)));
  return nullptr;
}

void QueryEditorRow::onCustomEditorValueChanged() {
  owner->validateRows();
  emit owner->queryChanged(owner->query());
}

void QueryEditorRow::onAddComparisonRow() { emit childComparisonRowRequested(this); }

void QueryEditorRow::onRemoveRow() { emit removeRowRequested(this); }

void QueryEditorRow::onAddCompoundRow() { emit childCompoundRowRequested(this); }

// Decides when a typed value may return. An ordinary editor is known by class and field, as in
// QLineEdit.name, so its text survives a change from contains to matches. A MultiValueEdit is
// known by the whole path up to it, so another comparison does not get its values.
QByteArray QueryEditorRow::savedValueKey(int position, const QWidget* widget) const {
  if (qobject_cast<const MultiValueEdit*>(widget)) return path.mid(0, position + 1).join(QLatin1Char('.')).toUtf8();
  return QByteArray(widget->metaObject()->className()) + '.' + path.value(0).toUtf8();
}

// Builds its keys from path as it stands, so it must run before path changes. Records of earlier
// fields stay, and going back to such a field can bring its value back.
void QueryEditorRow::saveSentenceKeyEditorValues() {
  for (int i = 0; i < sentenceWidgets.size(); ++i) {
    QWidget* widget = sentenceWidgets[i];
    if (!widget || !delegateEditors.contains(widget)) continue;
    const QVariant value = WidgetUtil::UserProperty(widget);
    // An emptied editor keeps what was recorded; a line edit's empty text
    // is never a null string.
    const bool empty = value.isNull() || (value.userType() == QMetaType::QString && value.toString().isEmpty());
    if (!empty) savedEditorValues.insert(qMakePair(i, savedValueKey(i, widget)), value);
  }
}

// Runs on the rebuilt widgets and the new path; an editor without a matching record keeps what it
// shows. Setting a value can emit the notify signal and so run onCustomEditorValueChanged before
// the loop ends.
void QueryEditorRow::restoreSentenceKeyEditorValues() {
  for (int i = 0; i < sentenceWidgets.size(); ++i) {
    QWidget* widget = sentenceWidgets[i];
    if (!widget || !delegateEditors.contains(widget)) continue;
    const auto saved = savedEditorValues.constFind(qMakePair(i, savedValueKey(i, widget)));
    if (saved != savedEditorValues.constEnd()) WidgetUtil::SetUserProperty(widget, saved.value());
  }
}

void QueryEditorRow::onSentenceKeyEditChanged(const QString& key) {
  SentenceKeyEdit* sender = qobject_cast<SentenceKeyEdit*>(QObject::sender());
  if (!sender) {
    qWarning("%s:%d - sendingComboBox is NULL in QueryEditorRow::onSentenceKeyEditChanged()", kFile, __LINE__);
    return;
  }
  // In a sentence of field, comparison and value, a new comparison has index 1, so only the value
  // at 2 is rebuilt.
  const int changed = sentenceWidgets.indexOf(sender);
  if (changed < 0) {
    qWarning("%s:%d - sendingComboBox is not in mSentenceWidgets!", kFile, __LINE__);
    return;
  }
  // Must precede the assignment to path, since the values belong to the old keys.
  saveSentenceKeyEditorValues();
  path[changed] = key;
  // Starting behind the sender keeps alive the widget whose signal is being handled.
  loadSentenceKeyPathAtIndex(changed + 1, QStringList(), QList<QVariant>());
  restoreSentenceKeyEditorValues();
  owner->updateButtonStates();
  owner->validateRows();
  owner->dirtyTheLayout();
  emit owner->queryChanged(owner->query());
  // Nothing follows the edit: the rule is complete at once.
  if (changed == sentenceWidgets.size() - 1) emit owner->applyFilterRequested();
}

// Refreshes the choices without rebuilding the sentence, since the allowed keys may change while
// path does not. True means that some entries changed, so the caller can lay the rows out again.
bool QueryEditorRow::validateReturningLayoutRefreshStatus() {
  const QueryEditorDelegate* d = delegate();
  if (!d) return false;
  bool refresh = false;
  for (int i = 0; i < path.size() && i < sentenceWidgets.size(); ++i) {
    SentenceKeyEdit* edit = qobject_cast<SentenceKeyEdit*>(sentenceWidgets[i]);
    if (!edit || delegateEditors.contains(edit)) continue;
    const QStringList prefix = path.mid(0, i);
    const QString current = path[i];
    const QStringList allowed = d->allowedSentenceKeys(owner, rowType, prefix);
    QStringList keys;
    const QString shown = edit->currentKey();
    // Keys already listed keep their order. The shown key stays even if it is no longer allowed,
    // so the row does not lose its current choice.
    for (const QString& key : edit->sentenceKeys())
      if (allowed.contains(key) || key == shown) keys.append(key);
    for (int j = 0; j < allowed.size(); ++j) {
      if (keys.contains(allowed[j])) continue;
      // One place after its own index, as the edit has always placed it.
      if (keys.size() <= j + 1)
        keys.append(allowed[j]);
      else
        keys.insert(j + 1, allowed[j]);
    }
    QList<SentenceKeyEdit::Entry> entries;
    for (const QString& key : keys) entries.append(choiceEntry(d, owner, rowType, prefix, key));
    // Rebuilding an edit's items is dear; equal entries leave them be.
    if (entries != edit->entries()) {
      refresh = true;
      edit->setEntries(entries);
    }
    // path decides: new entries may have moved the selection, so the chosen key is set again.
    edit->setCurrentKey(current);
  }
  return refresh;
}
