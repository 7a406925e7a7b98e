/*
 * Builds a window-modal prompt with one masked field and an OK and Cancel pair. Edits run through
 * textChanged, which switches the OK button, while Return runs through tryAccept. Both end in the
 * usual QDialog result, and the typed text stays in the field, where text() reads it after the
 * dialog has closed.
 */
#include "desktop/gui/passworddialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>

#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/gui/objectnameutil.h"

namespace Gui {

PasswordDialog::PasswordDialog(const QString& prompt, QWidget* parent)
    : QDialog(parent, DialogUtil::MessageWindowFlags()) {
  setObjectName(QStringLiteral("passwordDialog"));
  // setModal(true) on its own means application modal. The next call narrows that to the parent's
  // window, so it has to come second.
  setModal(true);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(tr("Vostrell Password Required"));
  auto* column = new QVBoxLayout(this);
  // Ties the dialog to its size hint: it grows with a long prompt, and the user cannot resize it.
  column->setSizeConstraint(QLayout::SetFixedSize);

  promptLabel = new QLabel(this);
  promptLabel->setObjectName(QStringLiteral("prompt"));
  promptLabel->setTextFormat(Qt::RichText);
  promptLabel->setText(prompt);
  column->addWidget(promptLabel);

  passwordField = new QLineEdit(this);
  passwordField->setObjectName(QStringLiteral("password"));
  passwordField->setEchoMode(QLineEdit::Password);
  column->addWidget(passwordField);

  auto* buttons = new DialogButtonBox(this);
  okButton = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  // Both buttons get the larger width and the larger height. Hints of 60x24 and 80x22 give 80x24
  // for the pair.
  const QSize a = okButton->sizeHint();
  const QSize b = cancel->sizeHint();
  const QSize same(std::max(a.width(), b.width()), std::max(a.height(), b.height()));
  okButton->setFixedSize(same);
  cancel->setFixedSize(same);
  ObjectNameUtil::ApplyStandardButtonNames(buttons);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(2);
  auto* inner = new QHBoxLayout;
  inner->setSpacing(8);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(buttons);
  row->addLayout(inner);
  column->addLayout(row);

  connect(passwordField, &QLineEdit::returnPressed, this, &PasswordDialog::tryAccept);
  connect(passwordField, &QLineEdit::textChanged, this, &PasswordDialog::textChanged);
  connect(okButton, &QAbstractButton::clicked, this, &QDialog::accept);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
}

QString PasswordDialog::text() const { return passwordField->text(); }

void PasswordDialog::tryAccept() {
  if (!passwordField->text().isEmpty()) accept();
}

// A validator set on the field decides alone, and an Intermediate result disables OK. Without one,
// a single character is enough.
void PasswordDialog::textChanged(const QString& text) {
  if (const QValidator* v = passwordField->validator()) {
    // validate takes its text and cursor position by non-const reference and may change them, so
    // it works on copies and the field stays as typed.
    QString copy = text;
    int at = passwordField->cursorPosition();
    okButton->setEnabled(v->validate(copy, at) == QValidator::Acceptable);
    return;
  }
  okButton->setEnabled(!text.isEmpty());
}

}  // namespace Gui
