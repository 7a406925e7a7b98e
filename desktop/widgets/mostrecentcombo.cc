/*
 * Keeps a recent list inside a combo box by moving rows, so the row order itself records what was
 * used last. Committed text enters through updateState(), from the Return key or a picked form. It
 * becomes a new row at firstRecent, or its existing row goes to handleActivated(), which moves it
 * there. Navigation keys set keyNavigated, which holds that move back until focus leaves the box.
 */
#include "desktop/widgets/mostrecentcombo.h"

#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringListModel>
#include <algorithm>

#include "desktop/obj/form.h"
#include "desktop/widgets/uispecpicker.h"

MostRecentCombo::MostRecentCombo(QWidget* parent) : QComboBox(parent) {
  setObjectName(QStringLiteral("mostRecent"));
  setDuplicatesEnabled(false);
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setMaxCount(kRecentCount);
  // updateState() matches with the completer's case sensitivity, and Qt's default combo completer
  // ignores case: without this, "Foo" would count as a repeat of "foo".
  if (completer()) completer()->setCaseSensitivity(Qt::CaseSensitive);
  connect(this, QOverload<int>::of(&QComboBox::activated), this, &MostRecentCombo::handleActivated);
}

QString MostRecentCombo::browseString() const { return tr("Browse..."); }

bool MostRecentCombo::updateState(bool emitActivated) {
  const int rows = count();
  const int most = maxCount();
  const QString text = currentText().trimmed();
  if (text.isEmpty()) {
    if (emitActivated) emit textActivated(QString());
    return false;
  }
  if (!duplicatesEnabled()) {
    const Qt::CaseSensitivity cs = completer() ? completer()->caseSensitivity() : Qt::CaseSensitive;
    for (int i = 0; i < rows; ++i) {
      // With rows Browse..., a, b, c and firstRecent 1, committing c matches row 3, and
      // handleActivated(3) leaves Browse..., c, a, b. No row was added, hence false.
      if (itemText(i).compare(text, cs) != 0) continue;
      handleActivated(i);
      if (emitActivated) emit textActivated(text);
      return false;
    }
  }
  // A full list gives up its last row first: at 15 of 15 rows, row 14 goes.
  if (rows >= most) removeItem(most - 1);
  insertItem(firstRecent, text);
  setCurrentIndex(firstRecent);
  if (emitActivated) emit textActivated(text);
  return true;
}

void MostRecentCombo::handleReturnPressed() { updateState(true); }

void MostRecentCombo::handleActivated(int index) {
  // Reordering during key navigation would shift the rows under the next key press. Row
  // firstRecent is on top already, and lower indexes are fixed entries.
  if (keyNavigated || index <= firstRecent || index >= count()) return;
  const QString text = itemText(index);
  removeItem(index);
  insertItem(firstRecent, text);
  setCurrentIndex(firstRecent);
}

void MostRecentCombo::onActivated(const QString& text) {
  if (text != browseString()) return;
  setEditText(QString());
  browseForSpec();
}

bool MostRecentCombo::reconcileData(const QSet<QString>& texts) {
  QSet<QString> shown;
  for (int i = firstRecent; i < count(); ++i) shown.insert(itemData(i, Qt::DisplayRole).toString());
  // Sets are compared, so a difference in order alone leaves the rows as they are.
  if (shown == texts) return false;
  QStringList sorted(texts.cbegin(), texts.cend());
  std::sort(sorted.begin(), sorted.end());
  const QString current = currentText();
  if (auto* list = qobject_cast<QStringListModel*>(model())) {
    list->setStringList(list->stringList().mid(0, firstRecent) + sorted);
  } else {
    model()->removeRows(firstRecent, count() - firstRecent);
    model()->insertRows(firstRecent, sorted.size());
    for (int i = 0; i < sorted.size(); ++i)
      model()->setData(model()->index(firstRecent + i, modelColumn()), sorted[i], Qt::EditRole);
  }
  if (current.isNull()) {
    setCurrentIndex(-1);
    setEditText(QString());
  } else {
    // Text that is no longer listed gives -1 here, which clears the edit field; the saved text is
    // therefore put back afterwards.
    setCurrentIndex(findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive));
    setEditText(current);
  }
  return true;
}

// Call it once per line edit: a second connection would commit twice on each Return.
void MostRecentCombo::connectLinedit() {
  QLineEdit* edit = lineEdit();
  if (!edit) return;
  if (edit->objectName().isEmpty()) edit->setObjectName(QStringLiteral("lineEdit"));
  if (completer()) completer()->setCaseSensitivity(Qt::CaseSensitive);
  connect(edit, &QLineEdit::returnPressed, this, &MostRecentCombo::handleReturnPressed);
}

void MostRecentCombo::disconnectActivated() {
  disconnect(this, QOverload<int>::of(&QComboBox::activated), this, &MostRecentCombo::handleActivated);
}

void MostRecentCombo::showFormPicker(const ShowPage& page, Shell::Workspace* workspace, const Query& query) {
  if (!workspace) return;
  UISpecPicker* picker = UISpecPicker::CreateFormPicker(page, workspace, query, true, this);
  if (picker) connect(picker, &UISpecPicker::itemsSelected, this, &MostRecentCombo::handleFormSelected);
}

void MostRecentCombo::handleFormSelected(Obj::Form** formList, int size) {
  if (size <= 0 || !formList || !formList[0]) return;
  setEditText(formList[0]->name());
  updateState(true);
}

void MostRecentCombo::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Home:
      case Qt::Key_End:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        // Set before the base class runs, because that moves the current row and emits activated
        // at once.
        keyNavigated = true;
        break;
      default:
        keyNavigated = false;
    }
  }
  QComboBox::keyPressEvent(event);
}

void MostRecentCombo::focusOutEvent(QFocusEvent* event) {
  if (keyNavigated) {
    // Cleared first, since handleActivated() does nothing while the flag is set.
    keyNavigated = false;
    handleActivated(currentIndex());
  }
  QComboBox::focusOutEvent(event);
}
