/*
 * Builds the prompt's widgets in code, wires them up and turns the user's answer into one signal
 * and a dialog result. The line edit holds the working state: the caller's text goes in, Browse
 * may replace it, and OK or Return reads it back. setPromptText is emitted before the dialog ends,
 * so a caller has to connect to it before running the dialog.
 */
#include "desktop/tools/toolsprompt.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "desktop/core/util/platform.h"
#include "desktop/gui/objectnameutil.h"

namespace {
const int kMinimumWidth = 400;
const int kButtonMaximumWidth = 80;
// Keeps the fields at the top when the dialog is made taller.
const int kBottomStretch = 500;
}  // namespace

ToolsPrompt::ToolsPrompt(const QString& text, const QString& caption, const QString& label,
                         bool showBrowse, QWidget* parent, const char* name, Qt::WindowFlags flags)
    : QDialog(parent, flags), title(caption) {
  setObjectName(QString::fromLatin1(name));
  const QString labelText = label.isEmpty() ? tr("Arguments:") : label;

  auto* outer = new QVBoxLayout(this);
  auto* fields = new QWidget(this);
  fields->setObjectName(QStringLiteral("fields"));
  fields->setMinimumWidth(kMinimumWidth);
  auto* column = new QVBoxLayout(fields);
  auto* labelWidget = new QLabel(labelText, fields);
  labelWidget->setObjectName(QStringLiteral("label"));
  column->addWidget(labelWidget);
  lineEdit = new QLineEdit(text, fields);
  lineEdit->setObjectName(QStringLiteral("lineEdit"));
  labelWidget->setBuddy(lineEdit);
  column->addWidget(lineEdit);
  outer->addWidget(fields);

  auto* buttons = new QDialogButtonBox(this);
  // Stays null when no Browse button is wanted; the last connect below tests for that.
  QPushButton* browse = nullptr;
  if (showBrowse) {
    browse = new QPushButton(tr("&Browse"));
    browse->setObjectName(QStringLiteral("browse"));
    // Return goes to OK even while Browse has the focus; an auto-default button would take the key
    // for itself.
    browse->setAutoDefault(false);
    buttons->addButton(browse, QDialogButtonBox::ActionRole);
  }
  // Standard buttons with our own texts, so their names come out as "ok"
  // and "cancel".
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setText(tr("OK"));
  ok->setMaximumWidth(kButtonMaximumWidth);
  ok->setAutoDefault(true);
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setText(tr("Cancel"));
  cancel->setMaximumWidth(kButtonMaximumWidth);
  cancel->setAutoDefault(false);
  ObjectNameUtil::ApplyStandardButtonNames(buttons);
  outer->addWidget(buttons);
  outer->addStretch(kBottomStretch);

  setWindowTitle(title);

  connect(lineEdit, &QLineEdit::returnPressed, this, &ToolsPrompt::okClicked);
  connect(ok, &QPushButton::clicked, this, &ToolsPrompt::okClicked);
  connect(cancel, &QPushButton::clicked, this, &ToolsPrompt::cancelClicked);
  if (browse) connect(browse, &QPushButton::clicked, this, &ToolsPrompt::browseClicked);

  setSizeGripEnabled(true);
}

void ToolsPrompt::okClicked() {
  // The text goes out as it stands, possibly empty. Slots connected directly have finished before
  // done() ends the dialog.
  emit setPromptText(lineEdit->text());
  done(QDialog::Accepted);
}

// setPromptText is not emitted here; a cancel shows in the dialog's result.
void ToolsPrompt::cancelClicked() { done(QDialog::Rejected); }

void ToolsPrompt::browseClicked() {
  const Qt::WindowFlags flags = Platform::ID() == Platform::MacID
                                    ? Qt::WindowFlags(Qt::Sheet)
                                    : Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  QFileDialog dialog(window(), flags);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setWindowTitle(lineEdit->text());
  dialog.setNameFilter(tr("All files (*)"));
  // A cancelled dialog or an empty choice leaves the typed text alone.
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return;
  // The path replaces the whole line rather than being inserted at the cursor. On Windows
  // C:/a/b.txt goes in with backslashes.
  lineEdit->setText(QDir::toNativeSeparators(chosen.first()));
  lineEdit->setFocus();
}
