/*
 * Builds a dialog around one line of text and keeps its OK button in step with it: each text
 * change runs checkName, OK accepts the dialog and Cancel rejects it. The name stays in the field
 * for the caller to read.
 */
#include "desktop/gui/foldereditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/objectnameutil.h"

FolderEditor::FolderEditor(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  setObjectName(QStringLiteral("folderEditor"));
  setWindowTitle(tr("New Folder"));
  setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);
  // The dialog follows the layout's size hint: a longer prompt set later widens it, and the user
  // cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  label = new QLabel(tr("Enter a name for the new folder:"), this);
  label->setObjectName(QStringLiteral("nameLabel"));
  layout->addWidget(label);
  name = new QLineEdit(this);
  name->setObjectName(QStringLiteral("name"));
  label->setBuddy(name);
  connect(name, &QLineEdit::textChanged, this, &FolderEditor::checkName);
  layout->addWidget(name);

  QHBoxLayout* row = new QHBoxLayout;
  row->addSpacing(150);
  DialogButtonBox* buttons = new DialogButtonBox(this);
  ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &FolderEditor::okClicked);
  QPushButton* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  ObjectNameUtil::ApplyStandardButtonNames(buttons);
  row->addWidget(buttons);
  layout->addLayout(row);

  // No textChanged has come yet, so the empty field must disable OK here, once the button exists.
  checkName();
}

void FolderEditor::okClicked() { accept(); }

void FolderEditor::checkName() { ok->setEnabled(!name->text().isEmpty()); }
