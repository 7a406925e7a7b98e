/*
 * Shows a list of values as child rows of one QueryEditorRow and converts between the two. Rows
 * enter through appendEditorRowWithEditorAfterRow(), which routes their add and remove requests
 * back here, while values() and setValues() go through each editor's user property. The owning row
 * and the query editor are held by QPointer, so a destroyed one reads as null.
 */
#include "desktop/widgets/multivalueedit.h"

#include "desktop/gui/widgetutil.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/queryeditorrow.h"

MultiValueEdit::MultiValueEdit(QueryEditorRow* row, const QList<QWidget*>& editors, QueryEditor* editor)
    : QWidget(editor), owner(row), queryEditor(editor) {
  setEditors(editors);
}

MultiValueEdit::~MultiValueEdit() {
  if (owner) owner->clearEditorRows();
}

void MultiValueEdit::setEditors(const QList<QWidget*>& editors) {
  if (!owner) return;
  owner->clearEditorRows();
  QueryEditorRow* after = nullptr;
  for (QWidget* editor : editors) after = appendEditorRowWithEditorAfterRow(editor, after);
}

QList<QWidget*> MultiValueEdit::editors() const {
  QList<QWidget*> list;
  if (!owner) return list;
  for (const QueryEditorRow* row : owner->allChildRows()) list.append(row->customEditor());
  return list;
}

QVariantList MultiValueEdit::values() const {
  QVariantList list;
  for (const QWidget* editor : editors()) list.append(WidgetUtil::UserProperty(editor));
  return list;
}

// Needs a live owner, which the callers check beforehand.
QueryEditorRow* MultiValueEdit::appendEditorRowWithEditorAfterRow(QWidget* editor, QueryEditorRow* after) {
  QueryEditorRow* row = owner->appendEditorRowAfterRow(editor, after);
  connect(row, &QueryEditorRow::removeRowRequested, this, &MultiValueEdit::rowRemovalRequested);
  connect(row, &QueryEditorRow::childComparisonRowRequested, this, &MultiValueEdit::rowAdditionRequested);
  if (queryEditor && !row->widgets().isEmpty()) queryEditor->setEnsureVisibleWidget(row->widgets().first());
  return row;
}

void MultiValueEdit::setValues(const QVariantList& values) {
  if (values.isEmpty() || !owner) return;
  // Surplus rows go from the end, and the child list is fetched anew each time because the delete
  // changes it. Four rows and two values delete the fourth row, then the third.
  for (int count = owner->allChildRows().size(); count > values.size(); --count) {
    delete owner->allChildRows().last();
    if (queryEditor) {
      queryEditor->dirtyTheLayout();
      queryEditor->updateButtonStates();
    }
  }
  while (owner->allChildRows().size() < values.size()) {
    const QList<QueryEditorRow*> rows = owner->allChildRows();
    appendEditorRowWithEditorAfterRow(owner->createNewEditorForMultiValueEdit(this),
                                      rows.isEmpty() ? nullptr : rows.last());
  }
  const QList<QWidget*> list = editors();
  for (int i = 0; i < list.size() && i < values.size(); ++i) WidgetUtil::SetUserProperty(list[i], values[i]);
  // The values are read back from the editors, so listeners get what the editors hold, not the
  // argument.
  emit valuesChanged(this->values());
}

void MultiValueEdit::rowRemovalRequested(QueryEditorRow* row) {
  if (owner) owner->removeEditorRow(row);
}

void MultiValueEdit::rowAdditionRequested(QueryEditorRow* row) {
  if (owner) appendEditorRowWithEditorAfterRow(owner->createNewEditorForMultiValueEdit(this), row);
}
