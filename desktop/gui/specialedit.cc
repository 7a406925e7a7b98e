#include "desktop/gui/specialedit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>

#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/obj/stash.h"

namespace Gui {

namespace {

using Obj::ViewEntry;

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  return edit;
}

QRadioButton* Radio(QWidget* parent, const char* name) {
  auto* button = new QRadioButton(parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

QSpacerItem* Spacer(int width, QSizePolicy::Policy horizontal) {
  return new QSpacerItem(width, 20, horizontal, QSizePolicy::Minimum);
}

}  // namespace

SpecialEdit::SpecialEdit(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags | Qt::Dialog) {
  setObjectName(QStringLiteral("SpecialEdit"));
  auto* grid = new QGridLayout(this);

  auto* states = new QWidget(this);
  states->setObjectName(QStringLiteral("states"));
  auto* stateRow = new QHBoxLayout(states);
  stateRow->setContentsMargins(0, 0, 0, 0);
  stateRow->setSpacing(0);
  includeButton = Radio(states, "include");
  excludeButton = Radio(states, "exclude");
  stateRow->addWidget(includeButton);
  stateRow->addWidget(excludeButton);
  grid->addWidget(states, 0, 0, 1, 2);

  depotPathLabel = new QLabel(this);
  depotPathEdit = Edit(this, "depotPath");
  depotPathEdit->setEnabled(false);
  depotPathEdit->setReadOnly(true);
  grid->addWidget(depotPathLabel, 1, 0);
  grid->addWidget(depotPathEdit, 1, 1, 1, 2);

  clientPathLabel = new QLabel(this);
  clientPathLabel->setObjectName(QStringLiteral("clientPathLabel"));
  clientPathEdit = Edit(this, "clientPath");
  grid->addWidget(clientPathLabel, 2, 0);
  grid->addWidget(clientPathEdit, 2, 1, 1, 2);

  auto* kinds = new QGroupBox(this);
  kinds->setObjectName(QStringLiteral("kinds"));
  kinds->setAlignment(Qt::AlignRight);
  auto* kindGrid = new QGridLayout(kinds);
  kindGrid->setAlignment(Qt::AlignTop);
  treeButton = Radio(kinds, "tree");
  filesButton = Radio(kinds, "files");
  fileButton = Radio(kinds, "file");
  fileExtButton = Radio(kinds, "fileExt");
  expressionButton = Radio(kinds, "expression");
  fileHint = new QLabel(kinds);
  extensionHint = new QLabel(kinds);
  expressionHint = new QLabel(kinds);
  fileNameEdit = Edit(kinds, "fileName");
  extensionEdit = Edit(kinds, "extension");
  depotExpressionEdit = Edit(kinds, "depotExpression");
  clientExpressionEdit = Edit(kinds, "clientExpression");

  kindGrid->addWidget(treeButton, 0, 0);
  kindGrid->addItem(Spacer(230, QSizePolicy::Expanding), 0, 1);
  kindGrid->addWidget(filesButton, 1, 0);
  kindGrid->addItem(Spacer(191, QSizePolicy::Expanding), 1, 1);
  kindGrid->addWidget(fileButton, 2, 0);
  kindGrid->addWidget(fileHint, 2, 1);
  auto* fileRow = new QHBoxLayout;
  fileRow->addItem(Spacer(120, QSizePolicy::Fixed));
  fileRow->addWidget(fileNameEdit);
  kindGrid->addLayout(fileRow, 3, 1);
  kindGrid->addWidget(fileExtButton, 4, 0);
  kindGrid->addWidget(extensionHint, 4, 1);
  auto* extensionRow = new QHBoxLayout;
  extensionRow->addItem(Spacer(120, QSizePolicy::Fixed));
  extensionRow->addWidget(extensionEdit);
  kindGrid->addLayout(extensionRow, 5, 1);
  kindGrid->addWidget(expressionButton, 6, 0);
  kindGrid->addWidget(expressionHint, 6, 1);
  auto* expressionRow = new QHBoxLayout;
  expressionRow->addItem(new QSpacerItem(21, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
  expressionRow->addWidget(depotExpressionEdit);
  expressionRow->addWidget(clientExpressionEdit);
  kindGrid->addLayout(expressionRow, 7, 0, 1, 2);
  grid->addWidget(kinds, 3, 0, 1, 3);

  auto* box = new DialogButtonBox(this);
  saveButton = box->addButton(QString(), QDialogButtonBox::AcceptRole);
  saveButton->setObjectName(QStringLiteral("save"));
  cancelButton = box->addButton(QString(), QDialogButtonBox::RejectRole);
  cancelButton->setObjectName(QStringLiteral("cancel"));
  ObjectNameUtil::ApplyStandardButtonNames(box);
  grid->addWidget(box, 4, 2);

  languageChange();
  resize(minimumSizeHint().expandedTo(QSize(431, 390)));

  connect(fileButton, &QRadioButton::clicked, this, &SpecialEdit::fileButtonClicked);
  connect(fileExtButton, &QRadioButton::clicked, this, &SpecialEdit::fileExtButtonClicked);
  connect(expressionButton, &QRadioButton::clicked, this, &SpecialEdit::expressionButtonClicked);
  connect(treeButton, &QRadioButton::clicked, this, &SpecialEdit::treeButtonClicked);
  connect(filesButton, &QRadioButton::clicked, this, &SpecialEdit::starButtonClicked);
  connect(cancelButton, &QPushButton::clicked, this, &SpecialEdit::reject);
  connect(saveButton, &QPushButton::clicked, this, &SpecialEdit::saveClicked);

  setTabOrder(includeButton, excludeButton);
  setTabOrder(excludeButton, fileButton);
  setTabOrder(fileButton, fileNameEdit);
  setTabOrder(fileNameEdit, fileExtButton);
  setTabOrder(fileExtButton, extensionEdit);
  setTabOrder(extensionEdit, expressionButton);
  setTabOrder(expressionButton, depotExpressionEdit);
  setTabOrder(depotExpressionEdit, clientExpressionEdit);
  setTabOrder(clientExpressionEdit, saveButton);
  setTabOrder(saveButton, cancelButton);
}

SpecialEdit::~SpecialEdit() = default;

void SpecialEdit::languageChange() {
  setWindowTitle(tr("Special Edit of View Map"));
  includeButton->setText(tr("Include"));
  excludeButton->setText(tr("Exclude"));
  depotPathLabel->setText(tr("Depot Path"));
  if (!entry) depotPathEdit->setText(QStringLiteral("//depot/files"));
  clientPathLabel->setText(tr("Workspace Path"));
  treeButton->setText(tr("Tree       '...'"));
  filesButton->setText(tr("Files      '*'"));
  fileButton->setText(tr("File"));
  fileHint->setText(tr("Enter a specific filename (for example, \"name.doc\")"));
  fileExtButton->setText(tr("File Extension"));
  extensionHint->setText(tr("Enter an extension (for example, \"html\")"));
  expressionButton->setText(tr("Expression"));
  expressionHint->setText(tr("Enter an expression"));
  saveButton->setText(tr("Save"));
  cancelButton->setText(tr("Cancel"));
}

void SpecialEdit::init(Ptr<Obj::ViewEntry> viewEntry, bool isClientView) {
  entry = viewEntry;
  clientView = isClientView;
  if (!entry) return;
  depotPathEdit->setText(entry->depotBasePath());
  if (clientView) {
    clientPathEdit->setText(entry->clientBasePath());
  } else {
    clientPathLabel->hide();
    clientPathEdit->hide();
    clientExpressionEdit->hide();
  }
  const ViewEntry::State state = entry->mEntryState;
  (state == ViewEntry::Included || state == ViewEntry::ImplicitlyIncluded ? includeButton : excludeButton)
      ->setChecked(true);

  const QString depot = entry->depotExpression();
  switch (entry->mEntryType) {
    case ViewEntry::AllFilesType:
      filesButton->setChecked(true);
      starButtonClicked();
      break;
    case ViewEntry::DirectoryType:
      treeButton->setChecked(true);
      treeButtonClicked();
      break;
    case ViewEntry::ExtensionType: {
      QString extension = depot;
      if (extension.startsWith(QLatin1Char('*'))) extension.remove(0, 1);
      if (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
      extensionEdit->setText(extension);
      fileExtButton->setChecked(true);
      fileExtButtonClicked();
      break;
    }
    case ViewEntry::FileType:
      fileNameEdit->setText(depot);
      fileButton->setChecked(true);
      fileButtonClicked();
      break;
    default: {
      depotExpressionEdit->setText(depot);
      QString client = entry->clientExpression();
      if (client.startsWith(QLatin1Char('/'))) client.remove(0, 1);
      clientExpressionEdit->setText(client);
      expressionButton->setChecked(true);
      expressionButtonClicked();
      break;
    }
  }
  // Only a tree entry can stay one.
  if (entry->mEntryType != ViewEntry::DirectoryType) treeButton->hide();
}

QString SpecialEdit::refusal() const {
  if (fileButton->isChecked() || fileExtButton->isChecked()) {
    const QString text = (fileButton->isChecked() ? fileNameEdit : extensionEdit)->text();
    if (text.isEmpty()) return tr("Please enter a valid text string");
    if (text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('%')) || text.contains(QLatin1String("...")))
      return tr("No wildcards are allowed!");
  } else if (expressionButton->isChecked() && clientView) {
    if (depotExpressionEdit->text().isEmpty() || clientExpressionEdit->text().isEmpty())
      return tr("Both fields must contain text");
  }
  return QString();
}

void SpecialEdit::saveClicked() {
  const QString refused = refusal();
  if (!refused.isEmpty()) {
    PMessageBox::warning(this, tr("Error"), refused, QMessageBox::Ok);
    return;
  }
  if (!entry) {
    accept();
    return;
  }
  ViewEntry::Type type = ViewEntry::ExpressionType;
  if (treeButton->isChecked())
    type = ViewEntry::DirectoryType;
  else if (filesButton->isChecked())
    type = ViewEntry::AllFilesType;
  else if (fileButton->isChecked())
    type = ViewEntry::FileType;
  else if (fileExtButton->isChecked())
    type = ViewEntry::ExtensionType;
  entry->mEntryType = type;
  entry->mEntryState = includeButton->isChecked() ? ViewEntry::Included : ViewEntry::Excluded;

  QString client = clientPathEdit->text();
  if (!client.endsWith(QLatin1Char('/'))) client += QLatin1Char('/');
  QString depot;
  switch (type) {
    case ViewEntry::AllFilesType: depot = QStringLiteral("*"); break;
    case ViewEntry::DirectoryType: depot = QStringLiteral("..."); break;
    case ViewEntry::ExtensionType: {
      const QString extension = extensionEdit->text();
      depot = QLatin1Char('*') + (extension.startsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) +
              extension;
      break;
    }
    case ViewEntry::FileType: depot = fileNameEdit->text(); break;
    default:
      depot = depotExpressionEdit->text();
      client += clientExpressionEdit->text();
      break;
  }
  if (type != ViewEntry::ExpressionType) client += depot;
  entry->setDepotExpression(depot);
  entry->setClientExpression(client);
  accept();
}

void SpecialEdit::treeButtonClicked() { buttonClicked(false, false, false); }
void SpecialEdit::starButtonClicked() { buttonClicked(false, false, false); }
void SpecialEdit::fileButtonClicked() { buttonClicked(true, false, false); }
void SpecialEdit::fileExtButtonClicked() { buttonClicked(false, true, false); }
void SpecialEdit::expressionButtonClicked() { buttonClicked(false, false, true); }

void SpecialEdit::buttonClicked(bool file, bool fileExt, bool exp) {
  fileNameEdit->setEnabled(file);
  extensionEdit->setEnabled(fileExt);
  depotExpressionEdit->setEnabled(exp);
  clientExpressionEdit->setEnabled(exp);
}

}  // namespace Gui
