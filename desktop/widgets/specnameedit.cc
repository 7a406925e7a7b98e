#include "desktop/widgets/specnameedit.h"

#include <QCoreApplication>
#include <QLineEdit>

#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/showpage.h"
#include "desktop/widgets/uilineedit.h"

namespace {

QString SpecListText(const char* text) { return QCoreApplication::translate("UISpecList", text); }

}  // namespace

SpecNameEdit::SpecNameEdit(Obj::ObjectType t, Shell::Workspace* workspace, QWidget* parent)
    : UIClearableComboBox(parent), type(t), ws(workspace) {
  if (!hasBrowseRow()) {
    editField()->init(true, false, UILineEdit::AcceptFile | UILineEdit::AcceptFolder);
  } else {
    editField()->init(false, false, UILineEdit::AcceptMaskForObjectType(type));
    setMaxCount(maxCount() + 1);
    insertItem(0, browseString());
    setFirstRecentIndex(1);
  }
  addVariableEntry();
  setCurrentIndex(-1);
  connect(editField(), &QLineEdit::returnPressed, this, &MostRecentCombo::handleReturnPressed);
  connect(this, QOverload<int>::of(&QComboBox::activated), this, &SpecNameEdit::onActivated);
  connect(this, &QComboBox::editTextChanged, this, &SpecNameEdit::onEditTextChanged);
}

Obj::Stash* SpecNameEdit::stash() const { return ws ? ws->stash() : nullptr; }

bool SpecNameEdit::variableEntry(QString* name, QString* text) const {
  switch (type) {
    case Obj::USER:
      *name = UserVariable();
      *text = SpecListText("Current User");
      return true;
    case Obj::CLIENT:
      *name = ClientVariable();
      *text = SpecListText("Current workspace");
      return true;
    case Obj::DIRECTORY:
      *name = PathVariable();
      *text = SpecListText("Current depot or workspace tree selection");
      return true;
    default:
      return false;
  }
}

bool SpecNameEdit::offersVariable() const {
  if (type != Obj::CLIENT) return true;
  Obj::Stash* s = stash();
  return s && s->isClientValid();
}

int SpecNameEdit::rowWithData(const QString& name) const {
  for (int i = 0; i < count(); ++i) {
    const QVariant data = itemData(i, Qt::UserRole);
    if (data.isValid() && data.toString() == name) return i;
  }
  return -1;
}

void SpecNameEdit::insertVariableRow(const QString& name, const QString& text) {
  setMaxCount(maxCount() + 1);
  insertItem(firstRecentIndex(), text, name);
  setFirstRecentIndex(firstRecentIndex() + 1);
}

void SpecNameEdit::addVariableEntry() {
  QString name, text;
  if (!variableEntry(&name, &text) || !offersVariable()) return;
  insertVariableRow(name, text);
  setCurrentIndex(rowWithData(name));
}

void SpecNameEdit::removeVariableEntry() {
  QString name, text;
  if (!variableEntry(&name, &text)) return;
  const int row = rowWithData(name);
  if (row < 0) return;
  removeItem(row);
  setFirstRecentIndex(firstRecentIndex() - 1);
  setMaxCount(maxCount() - 1);
}

void SpecNameEdit::setAllowsVariables(bool allows) {
  if (allows == variables) return;
  if (allows) {
    addVariableEntry();
  } else {
    removeVariableEntry();
  }
  variables = allows;
}

void SpecNameEdit::updateVariableMenuItems() {
  if (type != Obj::CLIENT || !offersVariable()) return;
  QString name, text;
  variableEntry(&name, &text);
  const int row = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (row >= 0) {
    if (!itemData(row, Qt::UserRole).isValid()) setItemData(row, name, Qt::UserRole);
    return;
  }
  insertVariableRow(name, text);
  emit specNameEditorMenuUpdated(QStringSet());
}

QString SpecNameEdit::specName() const {
  QString name = currentText();
  if (name == browseString()) name = editField()->text();
  if (name == browseString() || name.isEmpty()) return QString();
  const int row = findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
  const QVariant data = row >= 0 ? itemData(row, Qt::UserRole) : QVariant();
  if (!data.isNull() && data.canConvert<QString>()) return data.toString();
  return name;
}

void SpecNameEdit::setSpecName(const QString& name) {
  if (specName() == name) return;
  if (name.isNull()) {
    clearText();
    return;
  }
  const int variable = rowWithData(name);
  if (variable >= 0) {
    setCurrentIndex(variable);
    return;
  }
  int row = findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (row < 0 && !name.startsWith(QLatin1Char('$'))) {
    addItem(name);
    row = findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
  }
  if (row >= 0) setCurrentIndex(row);
}

void SpecNameEdit::onActivated(int index) {
  if (!hasBrowseRow() || index != 0) return;
  setEditText(QString());
  browseForSpec();
}

void SpecNameEdit::browseForSpec() {
  Query q = query;
  if (type == Obj::CLIENT) q = Obj::FormListFilter::CurrentUserQuery();
  showFormPicker(ShowPage::createFromObjectType(type), ws, q);
}

void SpecNameEdit::onEditTextChanged(const QString&) { emit specNameChanged(specName()); }
