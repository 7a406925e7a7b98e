/*
 * Builds the value editors that a query editor places in its rule rows and wires them back to that
 * query editor. An object type selects a stream combo, a depot combo or a spec name field; depot
 * paths get a separate path editor. With a query editor given, Return or a chosen entry leads to
 * its apply slot, and its apply button is passed down to the name and path fields. Editors made
 * for an object type are held in a shared set that shrinks as they are destroyed, and whatever
 * still has no parent is deleted with the delegate.
 */
#include "desktop/widgets/formfilters/qxqueryeditordelegate.h"

#include <QIcon>
#include <QLineEdit>
#include <QMetaMethod>

#include "desktop/core/util/debuglog.h"
#include "desktop/gui/keypresscountereventfilter.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/filepathbuildereditor.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/qxpathedit.h"
#include "desktop/widgets/specnameedit.h"
#include "desktop/widgets/uidepotcombobox.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/widgets/uistreamcombobox.h"

namespace {

[[maybe_unused]] DebugLog::Category* const sLog = DebugLog::GetCategory("QXQueryEditorDelegate");

QueryEditor* Mutable(const QueryEditor* editor) { return const_cast<QueryEditor*>(editor); }

// The Browse entry stays on top of a combo whose recent names follow it.
void AddBrowseEntry(MostRecentCombo* combo) {
  // The limit grows before the insert, because a combo already at its maximum could not take
  // another row and keep all the old ones.
  combo->setMaxCount(combo->maxCount() + 1);
  combo->insertItem(0, QIcon(), combo->browseString());
  // The recent names have moved down by one: if they began at row 0, they now begin at row 1, and
  // row 0 is the Browse entry.
  combo->setFirstRecentIndex(combo->firstRecentIndex() + 1);
  // No row stays current, so the Browse entry does not show up as if it were the chosen value.
  combo->setCurrentIndex(-1);
}

// Asks the object's runtime class, so methods declared in a subclass are found from base class
// code. The signature is normalized first because the meta object stores it in that form; a
// missing method gives index -1.
bool HasMethod(const QObject* object, const char* signature) {
  return object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

}  // namespace

QXQueryEditorDelegate::QXQueryEditorDelegate(Shell::Workspace* workspace) : space(workspace) {}

QXQueryEditorDelegate::~QXQueryEditorDelegate() {
  // Works on a copy and empties the member first, so the loop runs over a set that nothing else
  // changes.
  const QSet<QWidget*> left = editors;
  editors.clear();
  for (QWidget* w : left) {
    // Disconnected before the delete, so that deleting an editor does not call back into a
    // delegate that is being destroyed.
    disconnect(w, &QObject::destroyed, this, &QXQueryEditorDelegate::editorDestroyed);
    // An editor with a parent is left to that parent; deleting it here as well would take it away
    // from a living widget tree.
    if (!w->parent()) delete w;
  }
}

QStringList QXQueryEditorDelegate::DateComparisonKeys() {
  return {SentenceKeyForComparison(Query::ComparisonTypeLessThan),
          SentenceKeyForComparison(Query::ComparisonTypeLessThanOrEqualTo),
          SentenceKeyForComparison(Query::ComparisonTypeGreaterThan),
          SentenceKeyForComparison(Query::ComparisonTypeGreaterThanOrEqualTo)};
}

QStringList QXQueryEditorDelegate::NameFilterComparisonKeys() {
  return {SentenceKeyForComparison(Query::ComparisonTypeContains),
          SentenceKeyForComparison(Query::ComparisonTypeEqualTo),
          SentenceKeyForComparison(Query::ComparisonTypeBeginsWith),
          SentenceKeyForComparison(Query::ComparisonTypeEndsWith)};
}

// Each comparison is followed directly by its negated form, so the three comparisons give six
// keys.
QStringList QXQueryEditorDelegate::StringComparisonKeys() {
  QStringList out;
  for (Query::ComparisonType c :
       {Query::ComparisonTypeContains, Query::ComparisonTypeBeginsWith, Query::ComparisonTypeEndsWith}) {
    out << SentenceKeyForComparison(c) << NotSentenceKeyPrefix() + SentenceKeyForComparison(c);
  }
  return out;
}

// Const because the const factory method calls it; this is why the set is mutable.
void QXQueryEditorDelegate::track(QWidget* widget) const {
  editors.insert(widget);
  connect(widget, &QObject::destroyed, this, &QXQueryEditorDelegate::editorDestroyed);
}

// By now the widget part of the object is already gone, so the pointer serves only as a key for
// the set and must not be used to call widget methods.
void QXQueryEditorDelegate::editorDestroyed(QObject* object) {
  if (object) editors.remove(static_cast<QWidget*>(object));
}

// With a query editor, the stream combo is made without a parent and the parent argument is
// ignored; the depot combo ignores it in either case. The caller has to place such a combo in a
// widget, otherwise it lives until the delegate dies.
QWidget* QXQueryEditorDelegate::createEditorForObjectType(Obj::ObjectType type, QWidget* parent,
                                                          const QueryEditor* editor) const {
  if (!space) return new QLineEdit(parent);
  QWidget* made = nullptr;
  if (type == Obj::STREAM) {
    if (editor) {
      auto* combo = new UIStreamComboBox(space->stash(), editor, space, nullptr);
      AddBrowseEntry(combo);
      connect(combo, &QComboBox::textActivated, combo, &MostRecentCombo::onActivated);
      made = combo;
    } else {
      made = new UIStreamComboBox(space->stash(), parent);
    }
  } else if (type == Obj::DEPOT) {
    auto* combo = new UIDepotComboBox(space->stash(), editor, space, nullptr);
    AddBrowseEntry(combo);
    if (editor) combo->installEventFilter(editor->keyCounterFilter());
    made = combo;
  } else {
    auto* edit = new SpecNameEdit(type, space, parent);
    if (auto* field = qobject_cast<UILineEdit*>(edit->editField())) field->consumeReturnKey = true;
    if (editor) {
      QueryEditor* target = Mutable(editor);
      edit->installEventFilter(editor->keyCounterFilter());
      connect(edit->lineEdit(), &QLineEdit::returnPressed, target, &QueryEditor::onApplyFilterRequested);
      connect(target, &QueryEditor::applyFilterButtonClicked, edit, &MostRecentCombo::handleReturnPressed);
      connect(edit, &UIClearableComboBox::textCleared, target, &QueryEditor::onApplyFilterRequested);
      connect(edit, QOverload<int>::of(&QComboBox::activated), target, &QueryEditor::onApplyFilterRequested);
      connect(edit, &QComboBox::textActivated, target,
              &QueryEditor::onApplyFilterRequested);
      // Only workspace name fields exchange variable menu updates with the query editor, in both
      // directions.
      if (type == Obj::CLIENT) {
        connect(target, &QueryEditor::updateVariableMenuItems, edit, &SpecNameEdit::updateVariableMenuItems);
        connect(edit, &SpecNameEdit::specNameEditorMenuUpdated, target, &QueryEditor::specNameEditorMenuUpdated);
      }
    }
    edit->setAllowsVariables(useVariables);
    made = edit;
  }
  track(made);
  return made;
}

QXPathEdit* QXQueryEditorDelegate::createQXPathEditor(QWidget* parent, Shell::Workspace* workspace,
                                                      const QueryEditor* editor, bool enableLimit) const {
  auto* path = new QXPathEdit(parent, workspace, enableLimit);
  // Only the spec form delegate turns path edits into query changes; the
  // test keeps other delegates from writing a connect warning.
  const bool relays = HasMethod(this, "pathChangedSlot(QString)");
  // Connected by name, since this class has no such slot and the subclass that declares it is
  // known only at run time.
  if (relays) connect(path, SIGNAL(pathChanged(QString)), this, SLOT(pathChangedSlot(QString)));
  if (editor) {
    QueryEditor* target = Mutable(editor);
    path->pathLineEdit()->installEventFilter(editor->keyCounterFilter());
    connect(target, &QueryEditor::updatePaths, path, &QXPathEdit::onUpdatePath);
    connect(path, &QXPathEdit::returnPressed, target, &QueryEditor::onApplyFilterRequested);
    // Passes the delegate's signal on as the query editor's own queryChanged. This method may run
    // several times for the same pair, and without the unique connection three path editors would
    // make one signal arrive three times.
    if (HasMethod(this, "pathChangedSignal(Query)"))
      connect(this, SIGNAL(pathChangedSignal(Query)), target, SIGNAL(queryChanged(Query)), Qt::UniqueConnection);
    connect(target, &QueryEditor::applyFilterButtonClicked, path, &QXPathEdit::handleReturnPressed);
  }
  return path;
}
