#include "desktop/gui/filequestiondialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefsvalue.h"

namespace Gui {

const char WARN_ON_OUT_OF_DATE[] = "ApplicationSettings.xml:WarnOnOutOfDateCheckout";

namespace {

bool OnMac() { return Platform::ID() == Platform::MacID; }

QLabel* WarningIcon(QWidget* parent) {
  const QIcon icon = parent->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, parent);
  if (icon.isNull()) return nullptr;
  const int size = parent->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, parent);
  auto* label = new QLabel(parent);
  label->setPixmap(icon.pixmap(size, size));
  return label;
}

DialogButtonBox* StandardButtons(QDialog* dialog, QDialogButtonBox::StandardButtons buttons) {
  auto* box = new DialogButtonBox(buttons, Qt::Horizontal, dialog);
  ObjectNameUtil::ApplyStandardButtonNames(box);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

}  // namespace

QString ImportFilesDialog::Verb(const StringID& command) {
  if (command.id() == CMD_ADD.id()) return tr("add");
  if (command.id() == CMD_DELETE.id()) return tr("delete");
  if (command.id() == CMD_REOPEN.id()) return tr("reopen");
  return tr("check out");
}

ImportFilesDialog::ImportFilesDialog(QWidget* parent, const StringID& command)
    : QDialog(parent, DialogUtil::MessageWindowFlags()) {
  const QString verb = Verb(command);
  setWindowModality(Qt::ApplicationModal);
  setObjectName(QStringLiteral("ImportFilesDialog"));
  if (!OnMac()) setWindowTitle(Platform::ApplicationName());

  auto* grid = new QGridLayout(this);
  if (QLabel* icon = WarningIcon(this)) grid->addWidget(icon, 1, 0);
  grid->addWidget(new QLabel(tr("At least one of the files you selected is imported and cannot be submitted from "
                                "your current workspace."),
                             this),
                  0, 1);
  grid->addWidget(new QLabel(tr("Do you want to %1 the selected files?").arg(verb), this), 1, 1);
  mImportCheckbox = new QCheckBox(tr("Only %1 submittable files, do not %1 imported files").arg(verb), this);
  mImportCheckbox->setObjectName(QStringLiteral("importCheckbox"));
  grid->addWidget(mImportCheckbox, 2, 1);
  grid->addWidget(StandardButtons(this, QDialogButtonBox::Yes | QDialogButtonBox::No), 3, 1);
  DialogUtil::ConstructWithoutSizeGrip(*this);
}

SyncFilesDialog::SyncFilesDialog(QWidget* parent, int count) : QDialog(parent, DialogUtil::MessageWindowFlags()) {
  setModal(true);
  setWindowModality(Qt::WindowModal);
  setObjectName(QStringLiteral("SyncFilesDialog"));
  if (!OnMac()) setWindowTitle(Platform::ApplicationName());
  setMinimumWidth(300);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

  doNotPrompt = new QCheckBox(tr("Don't prompt me to get latest revision"), this);
  const QString message =
      count <= 1 ? tr("You do not have the latest revision of the file.\n\nDo you want to get the latest revision "
                      "before checking it out?")
                 : tr("You do not have the latest revision for all the files selected.\n\nDo you want to get the "
                      "latest revision of those files before checking them out?");

  auto* column = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(message, this);
  label->setObjectName(QStringLiteral("msgLabel"));
  label->setWordWrap(true);
  if (QLabel* icon = WarningIcon(this)) {
    icon->setObjectName(QStringLiteral("warn"));
    row->addWidget(icon, 0, Qt::AlignTop);
  }
  row->addWidget(label, 1);

  buttonBox = new DialogButtonBox(this);
  QPushButton* latest = buttonBox->addButton(tr("&Get Latest"), QDialogButtonBox::AcceptRole);
  latest->setObjectName(QStringLiteral("yes"));
  QPushButton* cancel = buttonBox->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  QPushButton* keep = buttonBox->addButton(tr("&Don't Get Latest"), QDialogButtonBox::AcceptRole);
  keep->setObjectName(QStringLiteral("no"));

  column->addLayout(row);
  column->addWidget(doNotPrompt);
  column->addWidget(buttonBox);

  DialogUtil::SetDefaultButton(*buttonBox, latest);
  latest->setFocus(Qt::OtherFocusReason);
  if (OnMac()) {
    setTabOrder(latest, keep);
    setTabOrder(keep, cancel);
  }
  connect(latest, &QPushButton::clicked, this, &SyncFilesDialog::getLatest);
  connect(keep, &QPushButton::clicked, this, &SyncFilesDialog::keepRevision);
  connect(cancel, &QPushButton::clicked, this, &SyncFilesDialog::cancelSync);
  DialogUtil::ConstructWithoutSizeGrip(*this);
}

void SyncFilesDialog::saveDoNotPrompt() {
  if (doNotPrompt->isChecked()) Prefs::SetValue<bool>(Prefs::FQ(WARN_ON_OUT_OF_DATE), false);
}

void SyncFilesDialog::getLatest() {
  mChoice = GetLatest;
  saveDoNotPrompt();
  accept();
}

void SyncFilesDialog::keepRevision() {
  mChoice = KeepRevision;
  saveDoNotPrompt();
  accept();
}

void SyncFilesDialog::cancelSync() {
  mChoice = CancelSync;
  reject();
}

void SyncFilesDialog::closeEvent(QCloseEvent* event) {
  // QDialog's handler would reject through the box; the window closes as
  // a cancel without touching the setting.
  mChoice = CancelSync;
  event->accept();
}

ChooseOverlayPathDialog::ChooseOverlayPathDialog(QWidget* parent, const Op::QXPath& path,
                                                 const QStringList& locations)
    : QDialog(parent, OnMac() ? Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                              : Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint) {
  const QString base = path.unescapedBasePath();
  const bool folder = base.endsWith(Core::Wildcard::Recurse(), Qt::CaseSensitive);
  const QString name = folder ? Core::Path::StripTrailingDelimiter(Core::Wildcard::StripTrailingWildcard(base))
                              : Core::Path::LastElement(base, Core::Path::Delimiter(base));
  setModal(true);
  setObjectName(QStringLiteral("ChooseOverlayPathDialog"));
  if (!OnMac()) setWindowTitle(Platform::ApplicationName());
  setMinimumWidth(300);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

  const QString message =
      folder ? tr("Choose the location in the depot where the folder \"%1\" will be added:").arg(name)
             : tr("Choose the location in the depot where the file \"%1\" will be added:").arg(name);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(this);
  label->setObjectName(QStringLiteral("msgLabel"));
  // The name is the user's, never markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(message);
  label->setWordWrap(true);
  layout->addWidget(label);

  QStringList items;
  for (const QString& location : locations) {
    const int at = folder ? -1 : location.indexOf(name, 0, Qt::CaseSensitive);
    items << (at >= 1 ? location.left(at) : location);
  }
  mCombo = new QComboBox(this);
  mCombo->setObjectName(QStringLiteral("combo"));
  mCombo->addItems(items);
  mCombo->setEditable(false);
  layout->addWidget(mCombo);
  layout->addWidget(StandardButtons(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
  DialogUtil::ConstructWithoutSizeGrip(*this);
}

}  // namespace Gui
