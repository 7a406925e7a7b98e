/*
 * Builds a modal dialog with an extension or file name, a path field, a list of known applications
 * and an option to keep the choice. The constructor makes the widgets for every mode, and init()
 * then hides or relabels those the mode does not use and fills the list, so it has to run before
 * the dialog is shown. Clicking a row or browsing writes into the path field, which is the single
 * source of the resulting path; its change signal also updates whether Save is enabled.
 */
#include "desktop/gui/applicationpicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include "desktop/core/util/platform.h"
#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/settings/platform.h"

namespace {

// PathColumn carries the full path behind the two visible columns; its cell is what a click
// copies.
enum Column { NameColumn = 0, FolderColumn = 1, PathColumn = 2 };

Qt::WindowFlags PickerFlags() {
  if (Platform::ID() == 1) return Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
  return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
}

}  // namespace

ApplicationPicker::ApplicationPicker(QWidget* parent) : QDialog(parent, PickerFlags()) {
  setWindowModality(Qt::ApplicationModal);
  auto* outer = new QVBoxLayout(this);
  // The dialog is held at its size hint, so it shrinks when init() hides widgets and the user
  // cannot resize it.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  auto* grid = new QGridLayout;
  grid->setSpacing(style()->pixelMetric(QStyle::PM_ButtonMargin));
  outer->addLayout(grid);

  extensionLabel = new QLabel(tr("&Extension:"));
  extensionLabel->setObjectName(QStringLiteral("extensionLabel"));
  grid->addWidget(extensionLabel, 0, 0);
  fileNameLabel = new QLabel(QStringLiteral("filename"));
  fileNameLabel->setObjectName(QStringLiteral("fileName"));
  fileNameLabel->hide();
  grid->addWidget(fileNameLabel, 0, 1);
  extensionCombo = new QComboBox;
  extensionCombo->setObjectName(QStringLiteral("extension"));
  // Has to precede the calls on completer() and lineEdit() below, which are null while the combo
  // is not editable.
  extensionCombo->setEditable(true);
  extensionCombo->setMaximumWidth(80);
  extensionCombo->completer()->setCompletionMode(QCompleter::InlineCompletion);
  // The text ends in ".,", which with KeepEmptyParts gives "." and an empty entry as the last two
  // choices.
  extensionCombo->addItems(QStringLiteral(".bmp,.c,.cc,.cp,.cpp,.css,.doc,.gif,.h,.htm,.html,.ini,.java,.jpeg,.jpg,"
                                          ".png,.tif,.tiff,.txt,.xml,.,")
                               .split(QLatin1Char(','), Qt::KeepEmptyParts));
  extensionLabel->setBuddy(extensionCombo);
  grid->addWidget(extensionCombo, 0, 1);

  auto* appLabel = new QLabel(tr("&Application:"));
  pathField = new QLineEdit;
  pathField->setObjectName(QStringLiteral("applicationPath"));
  pathField->setMinimumWidth(250);
  appLabel->setBuddy(pathField);
  grid->addWidget(appLabel, 1, 0);
  grid->addWidget(pathField, 1, 1);
  auto* browse = new QPushButton(tr("&Browse..."));
  browse->setObjectName(QStringLiteral("browse"));
  grid->addWidget(browse, 1, 2);

  model = new QStandardItemModel(0, 3, this);
  model->setHorizontalHeaderLabels({tr("Application"), tr("In Folder")});
  applications = new QTreeView;
  applications->setObjectName(QStringLiteral("applications"));
  applications->setModel(model);
  applications->setRootIsDecorated(false);
  applications->setEditTriggers(QAbstractItemView::NoEditTriggers);
  applications->setColumnHidden(PathColumn, true);
  applications->setAllColumnsShowFocus(true);
  applications->sortByColumn(NameColumn, Qt::AscendingOrder);
  grid->addWidget(applications, 2, 1);

  alwaysUse = new QCheckBox(tr("Al&ways use the selected application to open files of this type"));
  alwaysUse->setObjectName(QStringLiteral("alwaysUse"));
  grid->addWidget(alwaysUse, 3, 0, 1, 2);

  buttons = new DialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
  ObjectNameUtil::ApplyStandardButtonNames(buttons);
  saveButton = buttons->button(QDialogButtonBox::Save);
  outer->addWidget(buttons);

  connect(pathField, &QLineEdit::textChanged, this, &ApplicationPicker::updateOkButton);
  connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::reject);
  connect(saveButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(applications, &QTreeView::clicked, this, &ApplicationPicker::appSelectionChanged);
  connect(extensionCombo, QOverload<int>::of(&QComboBox::activated), this, &ApplicationPicker::updateOkButton);
  connect(extensionCombo->lineEdit(), &QLineEdit::textChanged, this, &ApplicationPicker::updateOkButton);
  connect(browse, &QPushButton::clicked, this, &ApplicationPicker::chooseApplication);
}

// Meant for one call per dialog: it adds rows without clearing old ones, and nothing shows the
// combo again once it is hidden.
void ApplicationPicker::init(QStringList applicationList, PickerMode pickerMode, QString applicationPath,
                             QString extension, QString fileName, bool alwaysUseFlag) {
  mode = pickerMode;
  if (mode == ChooseForExtension) {
    extensionCombo->setEditText(QLatin1Char('.') + extension);
  } else {
    extensionLabel->setText(tr("File:"));
    saveButton->setText(tr("OK"));
    extensionCombo->hide();
    fileNameLabel->setText(fileName);
    fileNameLabel->show();
    fileExtension = extension;
    if (mode == OpenFiles) alwaysUse->hide();
  }
  for (const QString& app : applicationList) {
    // Each row goes in at the top, so a, b, c is listed as c, b, a.
    model->insertRow(0);
    model->setData(model->index(0, NameColumn), Platform::getAppFilename(app));
    model->setData(model->index(0, FolderColumn), Platform::getAppContainingDirectory(app));
    const QIcon icon = Platform::FileIconProvider()->icon(QFileInfo(app));
    if (!icon.isNull()) model->setData(model->index(0, NameColumn), icon, Qt::DecorationRole);
    model->setData(model->index(0, PathColumn), app);
  }
  pathField->setText(applicationPath);
  // In OpenFiles the box is hidden but still set, so saveAsDefault() returns the flag passed in.
  alwaysUse->setChecked(alwaysUseFlag);
  // Setting an empty path on the empty field sends no textChanged, so the button's state is worked
  // out here as well.
  updateOkButton();
}

QString ApplicationPicker::applicationPath() const { return pathField->text(); }

bool ApplicationPicker::saveAsDefault() const { return alwaysUse->isChecked(); }

QString ApplicationPicker::extension() const {
  if (mode != ChooseForExtension) return fileExtension;
  QString text = extensionCombo->currentText();
  // Only one dot goes: ".tar.gz" gives "tar.gz", "." gives an empty string, and "txt" typed
  // without a dot is kept.
  if (text.startsWith(QLatin1Char('.'))) text.remove(0, 1);
  return text;
}

void ApplicationPicker::updateOkButton() {
  // When init() hid the combo it still holds its first item, ".bmp", so then the path alone
  // decides.
  saveButton->setEnabled(!pathField->text().isEmpty() && !extensionCombo->currentText().isEmpty());
}

void ApplicationPicker::appSelectionChanged(const QModelIndex& index) {
  // Takes the row's path whichever column was clicked; setText then updates the button through
  // textChanged.
  pathField->setText(model->index(index.row(), PathColumn).data().toString());
}

void ApplicationPicker::chooseApplication() {
  QString folder;
  QString filter;
  if (Platform::ID() == 2) {
    folder = qEnvironmentVariable("PROGRAMFILES");
    filter = tr("*.exe *.bat *.cmd");
  } else if (Platform::ID() == 1) {
    folder = QStringLiteral("/Applications");
  } else {
    folder = pathField->text();
  }
  const QString chosen = QFileDialog::getOpenFileName(this, tr("Choose Application"), folder, filter);
  // A cancelled dialog returns a null string and leaves the path as it was.
  if (!chosen.isNull()) pathField->setText(Platform::getAppFullPath(chosen));
}
