/*
 * Lays out the error, the command line and the buttons in one grid. Both constructors end in
 * construct, which creates the widgets as children of the dialog; they differ in where the text
 * comes from and whether the box may appear. The box is the one widget kept in a member, since
 * showAgain reads it after the dialog has closed.
 */
#include "desktop/gui/errordialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextEdit>

#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/settings/platform.h"

namespace Gui {

namespace {

// The error text takes what room the dialog is given.
const int kErrorRowStretch = 500;

}  // namespace

ErrorDialog::ErrorDialog(const Op::Operation* operation, const QString& error, QWidget* parent, Qt::WindowFlags flags,
                         const QString& heading)
    : QDialog(parent, flags), mHeading(heading) {
  construct(operation, error, NoCheckbox);
}

ErrorDialog::ErrorDialog(const Op::Operation* operation, const Op::Message& message, QWidget* parent,
                         Qt::WindowFlags flags, const QString& heading)
    : QDialog(parent, flags), mHeading(heading) {
  construct(operation, message.formatted(), ShowCheckbox);
}

// The rows are fixed: 0 icon and text, 1 label, 2 command line, 3 gap, 4 box, 5 buttons. Rows left
// out stay empty and take no widget space, so the buttons can keep row 5 in each variant.
void ErrorDialog::construct(const Op::Operation* operation, const QString& error, ShowCheckboxType type) {
  setObjectName(QStringLiteral("errorDialog"));
  setModal(true);
  setWindowTitle(Platform::ApplicationName());
  setSizeGripEnabled(true);
  auto* grid = new QGridLayout(this);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(1, 1);

  auto* icon = new QLabel(this);
  icon->setPixmap(QMessageBox::standardIcon(QMessageBox::Warning));
  icon->setAlignment(Qt::AlignTop);
  grid->addWidget(icon, 0, 0);

  auto* text = new QTextEdit(this);
  text->setObjectName(QStringLiteral("error"));
  text->setReadOnly(true);
  // The test is for null, so an empty but non-null heading still puts two line breaks above the
  // error.
  text->setPlainText(mHeading.isNull() ? error : mHeading + QStringLiteral("\n\n") + error);
  grid->addWidget(text, 0, 1);
  // Row 1 has a stretch of 1, so nearly all spare height goes to the text.
  grid->setRowStretch(0, kErrorRowStretch);

  if (operation) {
    auto* label = new QLabel(tr("Vostrell command run:"), this);
    label->setObjectName(QStringLiteral("commandLineLabel"));
    grid->addWidget(label, 1, 1);
    auto* line = new QLineEdit(operation->commandLine(), this);
    line->setObjectName(QStringLiteral("commandLine"));
    line->setReadOnly(true);
    grid->addWidget(line, 2, 1);
    if (type == ShowCheckbox) {
      grid->addItem(new QSpacerItem(10, 15, QSizePolicy::Minimum, QSizePolicy::Minimum), 3, 1);
      ignoreBox = new QCheckBox(tr("&Ignore additional errors for this command"), this);
      ignoreBox->setObjectName(QStringLiteral("ignoreErrors"));
      // Starts from the operation's present setting; the dialog never writes the answer back, that
      // is left to the caller.
      ignoreBox->setChecked(operation->suppressErrorDialog());
      grid->addWidget(ignoreBox, 4, 1);
    }
  }

  auto* buttons = new DialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
  if (Platform::ID() != Platform::MacID) buttons->setCenterButtons(true);
  ObjectNameUtil::ApplyStandardButtonNames(buttons);
  connect(buttons->button(QDialogButtonBox::Ok), &QAbstractButton::clicked, this, &QDialog::accept);
  grid->addWidget(buttons, 5, 0, 1, 2);
}

// Without an operation, or in the plain string variant, there is no box and the answer is false.
bool ErrorDialog::showAgain() const { return ignoreBox && ignoreBox->checkState() == Qt::Checked; }

}  // namespace Gui
