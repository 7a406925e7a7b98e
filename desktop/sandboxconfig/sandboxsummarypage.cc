/*
 * Builds and fills the wizard's closing page of settings. init creates the widgets once and must
 * run before initializePage, which uses them without a null check. initializePage reads the
 * settings from the provider and then hands the count to updateFileSize, first by a direct call
 * with the agent's present state and later through the agent's summary signal. updateFileSize thus
 * alone sets the count, the colour, the command list and the page's completeness, whether or not
 * there is an agent.
 */
#include "desktop/sandboxconfig/sandboxsummarypage.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QProcess>
#include <QVBoxLayout>

#include "desktop/core/util/streamutil.h"
#include "desktop/sandboxconfig/commandstep.h"
#include "desktop/sandboxconfig/pagelayout.h"
#include "desktop/sandboxconfig/sandboxwizardproviders.h"

namespace {

const qint64 kRedLimit = 536870912;  // 512 MiB

QLabel* label(const QString& text, const char* name, QWidget* parent, bool aligned) {
  QLabel* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  if (aligned) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

// A server or path, which may be longer than the row.
ElidedLabel* elidedValue(const char* name, QWidget* parent) {
  // Starts empty; initializePage sets the text. The parent owns the label, as with the other
  // helpers.
  auto* l = new ElidedLabel(parent);
  l->setObjectName(QLatin1String(name));
  return l;
}

QLabel* valueLabel(const char* name, QWidget* parent) {
  QLabel* l = label(QString(), name, parent, false);
  l->setWordWrap(true);
  return l;
}

}  // namespace

SandboxSummaryPage::SandboxSummaryPage(ISandboxSummaryInputProvider* provider, QWidget* parent)
    : QWizardPage(parent), provider(provider) {
  // The entries are compared whole, so QXVQA=1 shows the command list but QXVQA=10 does not. The
  // environment is read here once; init and updateFileSize go by the stored result.
  const QStringList env = QProcess::systemEnvironment();
  hideCommandList = !env.contains(QStringLiteral("QXVDEVELOPER=1")) && !env.contains(QStringLiteral("QXVQA=1"));
  setTitle(tr("Settings Summary"));
}

void SandboxSummaryPage::init() {
  QGridLayout* grid = ScrollingGrid(this);
  grid->setColumnStretch(1, 100);
  QLabel* welcome = label(tr("You have specified the following sandbox settings:"), "welcomeLabel", this, false);
  welcome->setWordWrap(true);
  grid->addWidget(welcome, 0, 0, 1, -1);
  centralServerLabel = label(tr("Central Server:"), "centralServerLabel", this, true);
  centralServerValueLabel = elidedValue("centralServerValueLabel", this);
  grid->addWidget(centralServerLabel, 1, 0);
  grid->addWidget(centralServerValueLabel, 1, 1);
  filesLabel = label(tr("Files to replicate:"), "centralServerFilesSummaryLabel", this, false);
  filesValueLabel = valueLabel("centralServerFilesSummaryValueLabel", this);
  filesDestinationLabel = valueLabel("filesDestinationLabel", this);
  filesDestinationLabel->hide();
  notReplicatedLabel = valueLabel("notReplicatedLabel", this);
  // Without this QLabel guesses the format, and text that looks like markup would be rendered
  // instead of shown as it is.
  notReplicatedLabel->setTextFormat(Qt::PlainText);
  notReplicatedLabel->hide();
  // Three labels share one grid cell; a hidden one takes no room, so the row shrinks to what
  // applies.
  auto* files = new QVBoxLayout;
  files->setContentsMargins(0, 0, 0, 0);
  files->addWidget(filesValueLabel);
  files->addWidget(filesDestinationLabel);
  files->addWidget(notReplicatedLabel);
  grid->addWidget(filesLabel, 2, 0);
  grid->addLayout(files, 2, 1);
  localServerValueLabel = elidedValue("localServerValueLabel", this);
  grid->addWidget(label(tr("Local Server:"), "localServerNameLabel", this, true), 3, 0);
  grid->addWidget(localServerValueLabel, 3, 1);
  sandboxLocationValueLabel = elidedValue("sandboxLocationLabel", this);
  sandboxLocationNameLabel = label(tr("Sandbox Location:"), "sandboxLocationName", this, true);
  grid->addWidget(sandboxLocationNameLabel, 4, 0);
  grid->addWidget(sandboxLocationValueLabel, 4, 1);
  commandList = new QListWidget(this);
  commandList->setObjectName(QStringLiteral("commandList"));
  commandList->setVisible(!hideCommandList);
  grid->addWidget(commandList, 5, 0, 1, -1);
  actionLabel = valueLabel("actionLabel", this);
  actionLabel->setText(QStringLiteral("dummy"));
  grid->addWidget(actionLabel, 6, 0, 1, -1);
}

void SandboxSummaryPage::initializePage() {
  complete = false;
  const QString central = provider->getCentralServerStringPresentation();
  // Without a central server both the caption and the value go, so no caption stands beside an
  // empty field.
  centralServerLabel->setVisible(!central.isEmpty());
  centralServerValueLabel->setVisible(!central.isEmpty());
  centralServerValueLabel->setText(central);
  localServerValueLabel->setText(provider->getLocalServerStringPresentation());
  // The location is the new sandbox's workspace, and the sandbox's own
  // root when one is edited: the row says which.
  sandboxLocationNameLabel->setText(provider->isCreatingNewSandbox() ? tr("Workspace Root:") : tr("Sandbox Root:"));
  sandboxLocationValueLabel->setText(provider->getSandboxLocation());
  commandList->clear();
  // The button text may carry a mnemonic marker: "&Finish" becomes "Finish" in the sentence.
  const QString finish = buttonText(QWizard::FinishButton).remove(QLatin1Char('&'));
  actionLabel->setText(tr("To configure the sandbox as shown, click %1.").arg(finish) + QLatin1Char(' ') +
                       (provider->isCreatingNewSandbox()
                            ? tr("To exit without configuring the sandbox, click Cancel.")
                            : tr("To exit without saving any changes you've made, click Cancel.")));
  const QString notReplicated = provider->getNotReplicatedText();
  notReplicatedLabel->setText(notReplicated);
  notReplicatedLabel->setVisible(!notReplicated.isEmpty());
  const std::shared_ptr<TempFileSizesAgent> agent = provider->getFileSizesAgent();
  if (!agent) {
    // Nothing is counted, but the call still completes the page and fills the command list. It
    // comes before the hiding because it may show filesDestinationLabel again.
    updateFileSize(TempFileSizesAgent::st_Done, 0, 0);
    filesLabel->hide();
    filesValueLabel->hide();
    filesDestinationLabel->hide();
    return;
  }
  // The count may have advanced or ended before the page opened, and the signal would not repeat
  // that, so the present state is shown first.
  updateFileSize(agent->state(), agent->fileCount(), agent->size());
  filesLabel->show();
  filesValueLabel->show();
  // A finished count has nothing more to report. The unique connection keeps a second visit with
  // the same agent from running the slot twice per report.
  if (agent->state() != TempFileSizesAgent::st_Done)
    connect(agent.get(), &TempFileSizesAgent::summary, this, &SandboxSummaryPage::updateFileSize,
            Qt::UniqueConnection);
}

// While counting goes on this is the partial figure of the last report, and 0 before the first.
int SandboxSummaryPage::files() const { return unknown ? -1 : fileCount; }

QColor SandboxSummaryPage::SizeColor(qint64 size) {
  // Clamping keeps both channels within 0 to 128. For 100 MiB, 104857600 * 128 / 536870912 gives
  // 25, so the colour is (25, 103, 0); 0 gives (0, 128, 0), and 512 MiB or more gives (128, 0, 0).
  const qint64 s = qBound<qint64>(0, size, kRedLimit);
  const int red = static_cast<int>(s * 128 / kRedLimit);
  return QColor(red, 128 - red, 0);
}

void SandboxSummaryPage::updateFileSize(TempFileSizesAgent::ESummaryType type, quint32 mCount, qint64 mSize) {
  fileCount = static_cast<int>(mCount);
  unknown = false;
  // Set for every kind of report, so Finish does not wait for the count to end or to succeed.
  complete = true;
  if (!hideCommandList) {
    commandList->clear();
    QString all;
    int i = 0;
    for (const QStringList& step : provider->getCommandList()) {
      // The number goes in first and the step last, so a percent sign followed by a digit in a
      // step is not taken for a placeholder.
      const QString line = QStringLiteral("%1: %2").arg(++i).arg(step.join(QLatin1Char(' ')));
      commandList->addItem(line);
      all += line + QLatin1Char('\n');
    }
    // Every report replaces the clipboard's content, not just the first.
    QApplication::clipboard()->setText(all, QClipboard::Clipboard);
  }
  // An edit's folders reach the mirror stream alone: the user is told
  // where they go and how they go further.
  bool intoMirror = false, intoLocal = false;
  for (const QStringList& step : provider->getCommandList()) {
    const CommandStep::ServerCommand c = CommandStep::ParseServer(step);
    // Only server steps that copy and have a second argument, the target, matter here. A target
    // //streams/mirror/src/... sets intoMirror; the closing slash of the prefix keeps out a stream
    // such as //streams/mirror2.
    if (CommandStep::Kind(step) != CommandStep::ServerKind || c.command != QLatin1String("copy") || c.args.size() < 2)
      continue;
    // Files left out follow the target.
    const QString& target = c.args.at(1);
    intoMirror = intoMirror || target.startsWith(QLatin1String("//streams/mirror/"));
    intoLocal = intoLocal || target.startsWith(QLatin1String("//streams/local/"));
  }
  filesDestinationLabel->setText(tr("They are copied into the mirror stream //streams/mirror only: \"qx mergedown\" "
                                    "brings them into the local stream //streams/local and the workspace."));
  // When some step also copies into the local stream, "only" would be untrue, so the hint stays
  // hidden.
  filesDestinationLabel->setVisible(intoMirror && !intoLocal);
  QPalette palette(Qt::white);
  const QColor colour = SizeColor(mSize);
  palette.setBrush(QPalette::All, QPalette::Text, colour);
  palette.setBrush(QPalette::All, QPalette::WindowText, colour);
  filesValueLabel->setPalette(palette);
  switch (type) {
    case TempFileSizesAgent::st_Unknown: {
      // The signal carries no reason for a failure, so it is asked of the agent; without an agent
      // or a reason the text is plain "Unknown".
      const std::shared_ptr<TempFileSizesAgent> agent = provider->getFileSizesAgent();
      const QString why = agent ? agent->failureText() : QString();
      filesValueLabel->setText(why.isEmpty() ? tr("Unknown") : tr("Unknown: %1").arg(why));
      // Replaces the colour by size set above, which would show a failed count of size 0 in green.
      // This red is brighter than the darkest size colour, (128, 0, 0).
      palette.setBrush(QPalette::All, QPalette::Text, QColor(255, 0, 0));
      palette.setBrush(QPalette::All, QPalette::WindowText, QColor(255, 0, 0));
      filesValueLabel->setPalette(palette);
      unknown = true;
      break;
    }
    case TempFileSizesAgent::st_Calculating:
      // Until the first figures arrive there is no "0 Files" to mistake for a result.
      filesValueLabel->setText(mCount == 0 && mSize == 0 ? tr("Calculating...")
                                                         : tr("Calculating ... %1 Files (%2)")
                                                               .arg(mCount)
                                                               .arg(ToByteCountString(static_cast<quint64>(mSize))));
      break;
    case TempFileSizesAgent::st_Done:
      filesValueLabel->setText(
          tr("%1 Files (%2)").arg(mCount).arg(ToByteCountString(static_cast<quint64>(mSize))));
      break;
  }
  // QWizard asks isComplete again only on this signal; without it the Finish button would keep its
  // earlier state.
  emit completeChanged();
}
