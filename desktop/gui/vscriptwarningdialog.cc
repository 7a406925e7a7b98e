/*
 * Puts a question with four exclusive radio buttons to the user and keeps the answer in the
 * buttons themselves. The Gui class has the Ui class build the widgets in setupUi, which ends by
 * setting texts with %1 and %2 in them; the constructor then replaces these with the server and
 * application names. OK runs through ok() and Cancel goes straight to reject(). The four query
 * methods read the buttons as they stand, even after Cancel, so a caller has to look at the result
 * of exec() first.
 */
#include "desktop/gui/vscriptwarningdialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "desktop/gui/dialogutil.h"
#include "desktop/settings/platform.h"

namespace Ui {

namespace {

// The form class is no QObject and has no tr() of its own, so the translation context is spelled
// out; it must match the one in the translation files.
QString Tr(const char* text) { return QCoreApplication::translate("VScriptWarningDialog", text); }

// A new QSizePolicy starts without the height-for-width flag, so the widget's own flag is carried
// over before the policy is replaced.
void FixedSize(QWidget* widget) {
  QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
  widget->setSizePolicy(policy);
}

QRadioButton* Choice(QDialog* dialog, const char* name) {
  auto* button = new QRadioButton(dialog);
  button->setObjectName(QLatin1String(name));
  FixedSize(button);
  return button;
}

}  // namespace

void VScriptWarningDialog::setupUi(QDialog* dialog) {
  if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("VScriptWarningDialog"));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->resize(345, 200);
  dialog->setMinimumSize(345, 200);
  dialog->setModal(true);
  FixedSize(dialog);

  verticalLayout_2 = new QVBoxLayout(dialog);
  verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
  verticalLayout_2->setSpacing(12);
  // Holds the dialog at the layout's size hint: it grows when the constructor fills in a long
  // server name, and the user cannot resize it.
  verticalLayout_2->setSizeConstraint(QLayout::SetFixedSize);

  descriptionLabel = new QLabel(dialog);
  descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
  // Keeps markup in a server name from being rendered: "<b>x</b>" appears with its tags.
  descriptionLabel->setTextFormat(Qt::PlainText);
  FixedSize(descriptionLabel);
  verticalLayout_2->addWidget(descriptionLabel);

  // Starts without a parent and is handed over by addLayout below. The buttons are children of the
  // dialog, not of this layout.
  verticalLayout = new QVBoxLayout;
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  verticalLayout->setSpacing(5);
  verticalLayout->setSizeConstraint(QLayout::SetFixedSize);
  refuseOnceButton = Choice(dialog, "refuseOnceButton");
  // The preset answer: pressing OK at once refuses for this session and chooses nothing lasting.
  refuseOnceButton->setChecked(true);
  acceptOnceButton = Choice(dialog, "acceptOnceButton");
  acceptOnceButton->setFocusPolicy(Qt::StrongFocus);
  trustButton = Choice(dialog, "trustButton");
  refuseButton = Choice(dialog, "refuseButton");
  refuseButton->setChecked(false);
  buttonGroup = new QButtonGroup(dialog);
  buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
  buttonGroup->setExclusive(true);
  for (QRadioButton* b : {refuseOnceButton, acceptOnceButton, trustButton, refuseButton}) {
    verticalLayout->addWidget(b);
    buttonGroup->addButton(b);
  }
  verticalLayout_2->addLayout(verticalLayout);

  buttonBox = new QDialogButtonBox(dialog);
  buttonBox->setObjectName(QStringLiteral("buttonBox"));
  buttonBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  buttonBox->setOrientation(Qt::Horizontal);
  buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  verticalLayout_2->addWidget(buttonBox);
  // Item 1 is the layout of radio buttons, between the label at 0 and the button box at 2. Adding
  // an item ahead of it would shift the index.
  verticalLayout_2->setStretch(1, 1);

  // Each call places its second widget right after its first, so the chain has to be built from
  // front to back.
  QWidget::setTabOrder(refuseOnceButton, acceptOnceButton);
  QWidget::setTabOrder(acceptOnceButton, trustButton);
  QWidget::setTabOrder(trustButton, refuseButton);
  QWidget::setTabOrder(refuseButton, buttonBox);

  retranslateUi(dialog);
  // Connected by name because a plain QDialog pointer does not know ok(). Renaming the slot would
  // still compile, but the connection would fail at run time.
  QObject::connect(buttonBox, SIGNAL(accepted()), dialog, SLOT(ok()));
  QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QMetaObject::connectSlotsByName(dialog);
}

// Puts the raw texts back, placeholders included, so calling it again would undo the names that
// the constructor filled in.
void VScriptWarningDialog::retranslateUi(QDialog* dialog) {
  dialog->setWindowTitle(Tr("Dialog"));
  descriptionLabel->setText(
      Tr("Accept Vostrell applets from server \"%1\"?\n(Applets modify or add functionality to %2)"));
  refuseOnceButton->setText(Tr("&Refuse applets for this session only"));
  acceptOnceButton->setText(Tr("&Accept applets for this session only"));
  trustButton->setText(Tr("Al&ways accept applets from server \"%1\""));
  refuseButton->setText(Tr("&Never accept applets from server \"%1\""));
}

}  // namespace Ui

namespace Gui {

VScriptWarningDialog::VScriptWarningDialog(QWidget* parent, const QString& server)
    : QDialog(parent, DialogUtil::MessageWindowFlags()), server(server), ui(new Ui::VScriptWarningDialog) {
  setWindowModality(Qt::WindowModal);
  setWindowFlags(DialogUtil::MessageWindowFlags());
  ui->setupUi(this);
  // A busy cursor may be set while the applets load; the question needs
  // the arrow.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  if (Platform::ID() != Platform::MacID) setWindowTitle(Platform::ApplicationName());
  // Both values go into one arg() call, which replaces the markers in a single pass. A server
  // named "a%2b" stays as it is, whereas chained calls would put the application name into it.
  ui->descriptionLabel->setText(ui->descriptionLabel->text().arg(server, Platform::ApplicationName()));
  // A button reads "&" as its shortcut mark; the name shows as written.
  QString shown = server;
  // "R&D" becomes "R&&D", which the button shows as "R&D". Only this copy is changed; the label
  // above uses the name unaltered.
  shown.replace(QLatin1Char('&'), QLatin1String("&&"));
  ui->trustButton->setText(ui->trustButton->text().arg(shown));
  ui->refuseButton->setText(ui->refuseButton->text().arg(shown));
}

// Frees the form object only; the widgets it points to are children of the dialog and go with it.
VScriptWarningDialog::~VScriptWarningDialog() { delete ui; }

bool VScriptWarningDialog::isAcceptOnceServerChecked() const { return ui->acceptOnceButton->isChecked(); }
bool VScriptWarningDialog::isRefuseOnceServerChecked() const { return ui->refuseOnceButton->isChecked(); }
bool VScriptWarningDialog::isRefuseServerChecked() const { return ui->refuseButton->isChecked(); }
bool VScriptWarningDialog::isTrustServerChecked() const { return ui->trustButton->isChecked(); }

// Clicking cannot empty an exclusive group that starts with a checked button, so reject() is just
// the fallback for a form with nothing checked.
void VScriptWarningDialog::ok() {
  if (ui->trustButton->isChecked() || ui->acceptOnceButton->isChecked() || ui->refuseButton->isChecked() ||
      ui->refuseOnceButton->isChecked())
    accept();
  else
    reject();
}

}  // namespace Gui
