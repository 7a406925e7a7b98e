#include "desktop/applets/proxyprompt.h"

#include <QAuthenticator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/objectnameutil.h"

QXProxyPromptDialog::QXProxyPromptDialog(const QNetworkProxy& proxy, const QAuthenticator* authenticator,
                                         QWidget* parent)
    : QDialog(parent), userEdit(new QLineEdit(this)), passwordEdit(new QLineEdit(this)) {
  setWindowTitle(tr("Authentication Required"));
  auto* layout = new QVBoxLayout(this);

  // The proxy chooses the realm: it is shown as text, never as markup.
  const QString realm = authenticator ? authenticator->realm() : QString();
  auto* message = new QLabel(tr("The server %1:%2 at %3 requires a username and password.")
                                 .arg(proxy.hostName(), QString::number(proxy.port()), realm),
                             this);
  message->setObjectName(QStringLiteral("message"));
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  // Wide enough that the wrapped message stays a few lines.
  message->setMinimumWidth(message->fontMetrics().averageCharWidth() * 48);
  layout->addWidget(message);

  auto* grid = new QGridLayout;
  auto* userLabel = new QLabel(tr("User Name:"), this);
  userLabel->setBuddy(userEdit);
  userEdit->setObjectName(QStringLiteral("user"));
  auto* passwordLabel = new QLabel(tr("Password:"), this);
  passwordLabel->setBuddy(passwordEdit);
  passwordEdit->setObjectName(QStringLiteral("password"));
  passwordEdit->setEchoMode(QLineEdit::Password);
  grid->addWidget(userLabel, 0, 0);
  grid->addWidget(userEdit, 0, 1);
  grid->addWidget(passwordLabel, 1, 0);
  grid->addWidget(passwordEdit, 1, 1);
  layout->addLayout(grid);

  auto* row = new QWidget(this);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 10, 0, 5);
  auto* buttons = new DialogButtonBox(row);
  buttons->addButton(QDialogButtonBox::Cancel);
  buttons->addButton(QDialogButtonBox::Ok);
  rowLayout->addWidget(buttons, 500);
  ObjectNameUtil::ApplyStandardButtonNames(buttons);
  layout->addWidget(row);

  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QXProxyPromptDialog::onOk);
  connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QXProxyPromptDialog::onCancel);
}

QString QXProxyPromptDialog::user() const { return userEdit->text(); }

QString QXProxyPromptDialog::password() const { return passwordEdit->text(); }

void QXProxyPromptDialog::onOk() { accept(); }

void QXProxyPromptDialog::onCancel() { reject(); }
