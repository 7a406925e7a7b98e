#include "desktop/sandboxconfig/sandboxactionpage.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QVariant>
#include <memory>

#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/stringutil.h"
#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "desktop/sandboxconfig/pagelayout.h"
#include "desktop/sandboxconfig/sandboxwizardproviders.h"
#include "desktop/sandboxconfig/serverwait.h"
#include "desktop/sandboxconfig/wizardmessage.h"
#include "desktop/settings/platform.h"

namespace {

// How much of a sandbox's root the closed list shows at least.
constexpr int kLocationCharacters = 24;

// The wizard's name for itself in the page texts.
QString WhatAmI() { return SandboxActionPage::tr("Assistant"); }

// What the broker's check of a sandbox's central server was asked of.
QString CentralCheckKey(const SandboxInfo& sandbox, const QString& address, const QString& user) {
  return QStringList{sandbox.root, QString::number(sandbox.brokerPort), address, user}.join(QLatin1Char('\n'));
}

QString NotEditableText(const QString& reason) {
  return SandboxActionPage::tr(
             "QXSandbox configuration tool can not be used to edit this QXSandbox.\n%1\nPlease "
             "use the command line interface for this purpose.")
      .arg(reason);
}

}  // namespace

SandboxActionPage::SandboxActionPage(ISandboxActionOutputProvider* provider, QWidget* parent)
    : HackWizardPage(parent), provider(provider) {
  qRegisterMetaType<SandboxInfo>("SandboxInfo");
  setControlsVisible(true);
}

bool SandboxActionPage::init(EAction action, const QString& location) {
  locationLabel = new QLabel(tr("Sandbox Location:"), this);
  locationLabel->setObjectName(QStringLiteral("locationLabel"));
  locationCombo = new QComboBox(this);
  locationCombo->setObjectName(QStringLiteral("locationLineEdit"));
  // A long root is no reason for a wider window: the list shows it whole.
  locationCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  locationCombo->setMinimumContentsLength(kLocationCharacters);

  QList<SandboxInfo> list;
  SBError error;
  if (!QXSandboxExecutor::sandboxes(Platform::QXSandboxPath(), list, error)) {
    showError(tr("Failed to obtain information for the existing sandboxes.\n") + error.message);
    if (error.code == SBError::BrokerUnusable) return false;
    action = eCreate;
    list.clear();
  }
  const Qt::CaseSensitivity cs =
      CoreStringUtil::ToCaseSensitivity(Platform::AreLocalFilesCaseSensitive());
  bool found = false;
  for (const SandboxInfo& sandbox : list) {
    locationCombo->addItem(QIcon(), sandbox.root, QVariant::fromValue(sandbox));
    if (QString::compare(location, sandbox.root, cs) == 0) {
      locationCombo->setCurrentIndex(locationCombo->findText(sandbox.root, Qt::MatchExactly));
      found = true;
    }
  }
  if (!found && action == eEdit) {
    showError(tr("The specified sandbox location %1 is not in the list of the existing ones.")
                  .arg(location));
    action = eCreate;
  }
  sandboxesListed = !list.isEmpty();

  QLabel* welcome = new QLabel(tr("The %1 enables you to create or configure a sandbox. For existing "
                                  "sandboxes, you can add folders and files and change the "
                                  "replication schedule.")
                                   .arg(WhatAmI()),
                               this);
  welcome->setObjectName(QStringLiteral("welcomeMessageLabel"));
  welcome->setWordWrap(true);
  createButton = new QRadioButton(tr("Create a sandbox"), this);
  createButton->setObjectName(QStringLiteral("createRadioButton"));
  createButton->setChecked(action == eCreate);
  editButton = new QRadioButton(tr("Edit an existing sandbox"), this);
  editButton->setObjectName(QStringLiteral("editRadioButton"));
  editButton->setChecked(action == eEdit);
  connect(editButton, &QRadioButton::toggled, this, &SandboxActionPage::editSandboxToggled);
  QButtonGroup* group = new QButtonGroup(this);
  group->addButton(createButton);
  group->addButton(editButton);
  locationLabel->setEnabled(editButton->isChecked());
  locationCombo->setEnabled(editButton->isChecked());

  grid = ScrollingGrid(this);
  grid->setColumnStretch(2, 100);
  // Indents the location row under the radio buttons' text.
  grid->setColumnMinimumWidth(0, editButton->iconSize().width() +
                                     style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing) - 2 -
                                     grid->horizontalSpacing());
  grid->addWidget(welcome, 0, 0, 1, -1);
  grid->addWidget(createButton, 1, 0, 1, -1);
  grid->addWidget(editButton, 2, 0, 1, -1);
  grid->addWidget(locationLabel, 3, 1);
  grid->addWidget(locationCombo, 3, 2);
  return true;
}

SandboxActionPage::EAction SandboxActionPage::action() const {
  if (createButton->isChecked()) return eCreate;
  if (editButton->isChecked()) return eEdit;
  return eNoAction;
}

QString SandboxActionPage::depot() const {
  return depotName.isEmpty() ? QStringLiteral("remote") : depotName;
}

SandboxInfo SandboxActionPage::sandboxInfo() const {
  if (!locationCombo) return SandboxInfo();
  const QVariant data = locationCombo->currentData(Qt::UserRole);
  return data.canConvert<SandboxInfo>() ? data.value<SandboxInfo>() : SandboxInfo();
}

void SandboxActionPage::setControlsVisible(bool visible) {
  controlsShown = visible;
  setTitle(visible ? tr("Welcome to the Sandbox Setup %1").arg(WhatAmI()) : QString());
  HackWizardPage::setControlsVisible(grid, visible);
}

void SandboxActionPage::editSandboxToggled(bool checked) {
  if (!checked || locationCombo->count() > 0) {
    locationLabel->setEnabled(checked);
    locationCombo->setEnabled(checked);
    return;
  }
  showError(tr("There are no existing sandboxes to be edited."));
  createButton->setChecked(true);
}

bool SandboxActionPage::validatePage() {
  if (!editButton->isChecked()) {
    depotName.clear();
    // A later Edit of the same sandbox must load it again over the reset.
    validatedLocation.clear();
    provider->resetReplication();
    provider->resetProperties();
    return true;
  }
  QString error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = validate(error);
  QApplication::restoreOverrideCursor();
  // A wizard cancelled meanwhile, or a sandbox removed on the user's word,
  // says nothing more.
  if (!ok && !error.isEmpty() && !ServerWait::IsCancelled()) showError(error);
  return ok;
}

bool SandboxActionPage::validate(QString& error) {
  SandboxInfo sandbox = sandboxInfo();
  const QString program = Platform::QXSandboxPath();
  if (sandbox.root == validatedLocation && !validatedLocation.isEmpty()) {
    // What was read of it holds only while the sandbox is there.
    if (!QXSandboxExecutor::isGone(program, sandbox.root)) return true;
    validatedLocation.clear();
    error = QXSandboxExecutor::goneText(sandbox.root);
    return false;
  }
  QString message;
  bool portTaken = false;
  if (!QXSandboxExecutor::test(program, sandbox, message, &portTaken)) {
    if (!portTaken) {
      error = tr("The Vostrell Sandbox instance not initialized successfully:\n") + message;
      return false;
    }
    if (!provider->brokerPortTaken(sandbox, message, error)) return false;
    // Moved: the list shows it at its new port.
    locationCombo->setItemData(locationCombo->currentIndex(), QVariant::fromValue(sandbox));
  }
  // What follows reads the sandbox as its cut set-up, once settled, left it.
  if (!provider->settleSetUp(sandbox, error)) return false;
  const QString user = provider->sandboxUser();
  std::shared_ptr<RemoteServer> remote;
  QString branch;
  if (!QXSandboxExecutor::remoteServers(sandbox, remote, branch, message, user)) {
    error = NotEditableText(message);
    return false;
  }
  bool changed = false;
  depotName.clear();
  if (!remote) {
    if (!QXSandboxExecutor::hasChanges(sandbox, changed, message, user)) {
      error = tr("Can not obtain modification status of the qxsandbox.\n") + message;
      return false;
    }
  } else if (!remote->mirrored) {
    // No copy yet: the remote's own depot is the one the copies read.
    depotName = remote->depot;
  } else {
    // A sandbox linked before the wizard recorded it, or whose record
    // cannot be read, has no workspace of the user's to show.
    QString unread;
    if (!QXSandboxExecutor::centralWorkspace(sandbox, remote->workspace, unread, user)) remote->workspace.clear();
    QStringList view;
    if (!QXSandboxExecutor::view(sandbox, branch, view, message, user)) {
      error = NotEditableText(message);
      return false;
    }
    for (const QString& line : view) {
      const int slash = line.indexOf(QLatin1Char('/'));
      // A line without a depot path cannot name the one depot either.
      const QString name = slash < 0 ? QString() : Core::Path::ToDepotName(line.mid(slash));
      if (name.isEmpty() || (!depotName.isEmpty() && depotName != name)) {
        error = tr("QXSandbox configuration tool can not be used to edit this QXSandbox.\nThe "
                   "remote depot is not unique\nPlease use the command line interface for this "
                   "purpose.");
        return false;
      }
      depotName = name;
    }
  }
  // Passed on the way to a later start page, the page is where the check
  // of the central server waits: it says so, naming the server.
  if (remote && !controlsShown)
    setTitle(tr("Checking the central server %1 for %2...").arg(remote->address, remote->user));
  const bool reached = provider->updateSandboxCentralServer(remote.get(), changed, message);
  // A server that took the connection and then said nothing is no network
  // fault: its words name it and the wait (the broker's check would wait
  // on it again, past the deadline the user was given).
  if (!reached && provider->centralServerUnanswered()) {
    error = message;
    return false;
  }
  // Central as the broker knows it, by the check each of its contacts
  // makes: another server at the address, or one restored older, is
  // refused in its words before anything is edited against it. Asked
  // again only of another sandbox, central or user: a refusal is asked
  // again, as its cure may have been run since.
  if (remote) {
    const QString asked = CentralCheckKey(sandbox, remote->address, user);
    if (asked != centralTaken) {
      bool answered = false;
      const QString other = QXSandboxExecutor::otherCentralText(sandbox, user, &answered);
      if (!other.isEmpty()) {
        error = other;
        return false;
      }
      if (answered) centralTaken = asked;
    }
  }
  if (!reached) {
    error = tr("Can not connect to the selected sandbox central server. Please check your network "
               "settings and try again.\n") +
            message;
    return false;
  }
  if (remote && !provider->updateReplication(sandbox, branch, error)) return false;
  if (!provider->updateProperties(sandbox, error)) return false;
  validatedLocation = sandbox.root;
  return true;
}

void SandboxActionPage::showError(const QString& text) {
  ShowWizardError(wizard() ? static_cast<QWidget*>(wizard()) : this, text);
}
