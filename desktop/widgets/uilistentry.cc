/*
 * Turns a name typed or picked for one spec into an entrySelected signal. Return leads to
 * validate, which either makes a form from the name at once or asks the stash's list and finishes
 * in isInlistCallback. The browse button leads to a picker, whose first form is taken without that
 * check. Both ways read the workspace and type that init supplies, so init comes before user
 * input.
 */
#include "desktop/widgets/uilistentry.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "desktop/gui/pmessagebox.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/obj/form.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/widgets/uispecpicker.h"

UIListEntry::UIListEntry(UILineEdit* edit, QPushButton* browse, QWidget* parent, QLabel* caption, const char* name,
                         bool title)
    : QObject(parent), label(caption), lineEdit(edit), browseButton(browse), titleLabel(title) {
  setObjectName(QLatin1String(name));
  connect(lineEdit, &QLineEdit::returnPressed, this, &UIListEntry::handleReturnPressed);
  if (browseButton) connect(browseButton, &QPushButton::clicked, this, &UIListEntry::showList);
}

void UIListEntry::init(Shell::Workspace* ws, Obj::ObjectType type, const Query& q, bool inList,
                       unsigned long acceptMask) {
  workspace = ws;
  objectType = type;
  query = q;
  checkInList = inList;
  lineEdit->init(false, false, acceptMask);
  if (titleLabel && label) label->setText(tr("%1: ").arg(Gui::Form::FormTitle(type)));
}

QString UIListEntry::currentText() const { return lineEdit->text().simplified(); }

void UIListEntry::setCurrentText(const QString& text) { lineEdit->setText(text); }

void UIListEntry::setEnabled(bool enabled) {
  if (label) label->setEnabled(enabled);
  lineEdit->setEnabled(enabled);
  if (browseButton) browseButton->setEnabled(enabled);
}

void UIListEntry::showList() {
  auto* owner = qobject_cast<QWidget*>(parent());
  UISpecPicker* picker = UISpecPicker::CreateFormPicker(UISpecList::ObjFormToFormType(objectType), workspace, query,
                                                        false, owner ? owner->window() : nullptr);
  if (picker) connect(picker, &UISpecPicker::itemsSelected, this, &UIListEntry::handleSelectedItem);
}

void UIListEntry::handleSelectedItem(Obj::Form** forms, int count) {
  if (count <= 0 || !forms || !forms[0]) return;
  // setText emits no returnPressed, so a pick is announced once and does not pass through
  // validate.
  lineEdit->setText(forms[0]->name());
  emit entrySelected(forms[0]);
}

void UIListEntry::handleReturnPressed() { validate(); }

// With validation off nothing is emitted, not even null, so listeners of entrySelected hear
// nothing of Return.
void UIListEntry::validate() {
  if (!inputValidation) return;
  const QString text = currentText();
  if (text.isEmpty()) {
    emit entrySelected(nullptr);
    return;
  }
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  Ptr<Obj::FormList> list = stash ? stash->formListForType(objectType) : Ptr<Obj::FormList>();
  if (!list) {
    emit entrySelected(nullptr);
    return;
  }
  if (!checkInList) {
    // No lookup by name: the form is made for whatever was typed. The local Ptr holds it while
    // directly connected slots run; the signal itself passes a bare pointer.
    Ptr<Obj::Form> form = list->newFormWithID(text);
    emit entrySelected(form.get());
    return;
  }
  // Found by name: the list answers through a signal of its own.
  list->inList(text, stash, this, SLOT(isInlistCallback(bool)));
}

// Bound by name through SLOT in validate, so a changed name or signature fails at run time, not at
// compile time. The answer brings just a bool, so the text and the list are fetched again here.
void UIListEntry::isInlistCallback(bool found) {
  const QString text = currentText();
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  Ptr<Obj::FormList> list = stash ? stash->formListForType(objectType) : Ptr<Obj::FormList>();
  if (found && list) {
    Ptr<Obj::Form> form = list->formForID(text);
    emit entrySelected(form.get());
    return;
  }
  // The name is what the user typed: never read as markup.
  PMessageBox::plainWarning(nullptr, QCoreApplication::applicationName(),
                            tr("%1 does not exist.").arg(Gui::Form::FormCaption(objectType, text)));
  emit entrySelected(nullptr);
}
