/*
 * Asks the user to accept a server's key fingerprint before connecting. The constructor builds the
 * whole dialog, and its changed flag picks between the wording for an unknown server and the red
 * warning for a fingerprint that differs from the trusted one. Connect accepts and Cancel rejects,
 * and Connect can be pressed only while the trust box is ticked. Nothing is stored here: the
 * outcome is the dialog's result.
 */
#include "desktop/gui/trustdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/gui/objectnameutil.h"

namespace Gui {

namespace {

const int kIconSize = 50;

QLabel* Label(QWidget* parent, const char* name, const QString& text, Qt::TextFormat format) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  // The format is set before the text, so the text is never interpreted under the label's default
  // of guessing between plain and rich.
  label->setTextFormat(format);
  label->setText(text);
  return label;
}

}  // namespace

TrustDialog::TrustDialog(QWidget* parent, const QString& server, const QString& fingerprint, bool changed)
    : QDialog(parent, DialogUtil::MessageWindowFlags()) {
  setObjectName(QStringLiteral("trustDialog"));
  // setModal(true) makes the dialog application modal; the next call narrows that to the parent
  // window, so their order matters.
  setModal(true);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(tr("Vostrell Fingerprint Required"));
  auto* row = new QHBoxLayout(this);
  row->setSpacing(25);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kIconSize, kIconSize));
  icon->setAlignment(Qt::AlignTop);
  row->addWidget(icon);
  auto* column = new QVBoxLayout;
  column->setSpacing(10);
  column->setSizeConstraint(QLayout::SetFixedSize);
  row->addLayout(column);

  // The name is placed in rich text labels, where markup in it would take effect: "a<b>" becomes
  // "a&lt;b&gt;" and is shown as written.
  const QString shownServer = server.toHtmlEscaped();
  if (changed) {
    warningLabel =
        Label(this, "warning",
              QStringLiteral("<B><FONT COLOR=\"RED\">") +
                  tr("***WARNING: It is possible that someone is intercepting your connection.***"),
              Qt::RichText);
    column->addWidget(warningLabel);
    messageLabel = Label(this, "message",
                         QStringLiteral("<B>") +
                             tr("The fingerprint send by the server ( %1 ) does not match the fingerprint you "
                                "previously trusted.")
                                 .arg(shownServer),
                         Qt::RichText);
  } else {
    messageLabel = Label(this, "message",
                         QStringLiteral("<B>") +
                             tr("The authenticity of the server ( %1 ) can't be established.").arg(shownServer),
                         Qt::RichText);
  }
  column->addWidget(messageLabel);
  // Plain text shows the fingerprint literally, which is why it is not escaped, and keeps the line
  // break before it, which rich text would fold into a space.
  fingerprintLabel = Label(this, "fingerprint",
                           tr("The fingerprint of the public key sent by the server is\n%1").arg(fingerprint),
                           Qt::PlainText);
  column->addWidget(fingerprintLabel);
  trustBox = new QCheckBox(changed ? tr("&Trust this fingerprint for future connections") : tr("&Trust this fingerprint"),
                           this);
  trustBox->setObjectName(QStringLiteral("trust"));
  column->addWidget(trustBox);

  auto* buttons = new DialogButtonBox(this);
  connectButton = buttons->addButton(tr("Connect"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  // Cancel is made the default button, so that connecting takes a deliberate choice.
  DialogUtil::SetDefaultButton(*buttons, cancel);
  // Matches the unticked box by hand, because stateChanged fires only when the state changes and
  // not for the initial one.
  connectButton->setEnabled(false);
  ObjectNameUtil::ApplyStandardButtonNames(buttons);
  column->addWidget(buttons);

  connect(connectButton, &QAbstractButton::clicked, this, &QDialog::accept);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(trustBox, &QCheckBox::stateChanged, this, &TrustDialog::trustCheckChanged);
}

// Only the full tick enables Connect; clearing the box disables it again.
void TrustDialog::trustCheckChanged(int state) { connectButton->setEnabled(state == Qt::Checked); }

}  // namespace Gui
