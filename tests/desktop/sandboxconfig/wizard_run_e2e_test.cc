// The wizard from its arguments to its printed options against the real
// broker, a new local server and the central qxd (testutil_wizard.h):
// dev, who needs a password on the central server, makes a sandbox linked
// to it that replicates his workspace's view, edits it to take one more
// folder, and cancels a second one, which is rolled back.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QMap>
#include <QProcessEnvironment>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <signal.h>
#include <sys/resource.h>
#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

#include "desktop/obj/directory.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/sandboxexecutor.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "desktop/sandboxconfig/sandboxactionpage.h"
#include "desktop/sandboxconfig/sandboxcentralserverpage.h"
#include "desktop/sandboxconfig/commandstep.h"
#include "desktop/sandboxconfig/hostandport.h"
#include "desktop/sandboxconfig/pagelayout.h"
#include "desktop/sandboxconfig/sandboxconfigprogram.h"
#include "desktop/sandboxconfig/sandboxdirectoryview.h"
#include "desktop/sandboxconfig/sandboxexecutedialog.h"
#include "desktop/sandboxconfig/sandboxpropertiespage.h"
#include "desktop/sandboxconfig/sandboxreplicationpage.h"
#include "desktop/sandboxconfig/sandboxsummarypage.h"
#include "desktop/sandboxconfig/serverwait.h"
#include "desktop/sandboxconfig/setuprecord.h"
#include "desktop/sandboxconfig/tempfilesizesagent.h"
#include "desktop/sandboxconfig/uisandboxconfigurationwizard.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/connectionmap.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/views/speclistview.h"
#include "desktop/widgets/uilistwidget.h"
#include "desktop/widgets/uispecpicker.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/sandboxconfig/testutil_centralpage.h"
#include "tests/desktop/sandboxconfig/testutil_heldport.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"
#include "tests/desktop/sandboxconfig/testutil_wizard.h"
#include "tests/support/freeport.h"

namespace {

using Wizard = UISandboxConfigurationWizard;
const char kPassword[] = "Secret123";
constexpr int kWaitMs = 120000;

// Answers the boxes shown while it lives (Yes where asked, else the
// default) and records their texts; the step dialog itself is left to
// run, or cancelled once its label names cancelAt.
class Answers {
 public:
  explicit Answers(const QString& cancelAt = QString())
      : watch([this](QWidget* modal) {
          if (auto* dialog = qobject_cast<UISandboxConfigExecuteDialog*>(modal)) {
            this->dialog = dialog;
            return;
          }
          auto* box = qobject_cast<QMessageBox*>(modal);
          if (!box) {
            auto* errors = qobject_cast<UIMessageErrorsBox*>(modal);
            texts << (errors ? errors->windowTitle() + ": " + errors->messages().join('|')
                             : QString::fromLatin1(modal->metaObject()->className()));
            static_cast<QDialog*>(modal)->accept();
            return;
          }
          if (onBox) onBox(box);
          texts << box->text();
          if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
            yes->click();
          } else {
            box->accept();
          }
        }) {
    if (cancelAt.isEmpty()) return;
    QObject::connect(&poll, &QTimer::timeout, [this, cancelAt] {
      if (!dialog || cancelled) return;
      auto* label = dialog->findChild<QLabel*>("commandLabel");
      if (label && label->text().contains(cancelAt)) {
        cancelled = true;
        labelAtCancel = label->text();
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
      }
    });
    poll.start(5);
  }
  QStringList texts;
  QString labelAtCancel;
  // Sees each message box before it is answered.
  std::function<void(QMessageBox*)> onBox;

 private:
  QPointer<UISandboxConfigExecuteDialog> dialog;
  bool cancelled = false;
  QTimer poll;
  GuiTest::ModalWatch watch;
};

// Settings of the wizard's own for the case, its program key, and the
// prompter that gives dev's password.
class WizardRun {
 public:
  // Without answering, the program's own login dialog asks.
  explicit WizardRun(bool answering = true) {
    if (answering) prompters = std::make_unique<ScopedAnsweringPrompters>(QString::fromLatin1(kPassword));
    XMLManager::setConfigDir(settings.path());
    Prefs::pRawManager = new Prefs::Manager;
    appKey = Platform::getAppKey();
    Platform::SetApplication(Platform::QXSandboxConfigAppKey);
  }
  ~WizardRun() {
    Platform::SetApplication(appKey);
    delete Prefs::pRawManager;
    Prefs::pRawManager = nullptr;
    XMLManager::unloadModule(QLatin1String(Shell::CONNECTIONMAPMODULE));
    XMLManager::setConfigDir(QString());
  }

 private:
  QTemporaryDir settings;
  Platform::AppKey appKey = Platform::NoAppKey;
  std::unique_ptr<ScopedAnsweringPrompters> prompters;
};

SandboxReplicationPage* Replication(Wizard& w) {
  return static_cast<SandboxReplicationPage*>(w.page(Wizard::ReplicationPageId));
}
SandboxPropertiesPage* Properties(Wizard& w) {
  return static_cast<SandboxPropertiesPage*>(w.page(Wizard::PropertiesPageId));
}
SandboxSummaryPage* Summary(Wizard& w) { return static_cast<SandboxSummaryPage*>(w.page(Wizard::SummaryPageId)); }

// The properties page proposes the broker's first port, 1666 on a machine
// without sandboxes, where a central server may already listen: each run
// takes a port nothing listens on, as a user whose proposal is taken would.
QString TakeFreePort(Wizard& w) {
  QLineEdit* edit = Properties(w)->findChild<QLineEdit*>(QStringLiteral("portLineEdit"));
  if (!edit) return QString();
  edit->setText(QString::number(FreeLocalPort()));
  return Properties(w)->getPort();
}

// Whether the summary shows the final count of the files to copy.
bool CountDone(Wizard& w) {
  const std::shared_ptr<TempFileSizesAgent> agent = w.getFileSizesAgent();
  return Summary(w)->isComplete() && agent && agent->state() == TempFileSizesAgent::st_Done;
}

// The checked rows of the replication tree, as paths.
QStringList CheckedPaths(SandboxReplicationPage* page) {
  QStringList paths;
  SandboxDirectoryView* tree = page->tree();
  if (!tree || !tree->model()) return paths;
  for (const Ptr<Obj::Object>& o : tree->objectsWithCheckState(Qt::Checked, tree->model()->index(0, 0), false))
    paths << SandboxDirectoryModel::getPath(o.get());
  paths.sort();
  return paths;
}

int LineCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

std::string Labels(const QList<QStringList>& steps) {
  std::string text;
  for (const QStringList& s : steps) text += Str(s.join(' ')) + "\n";
  return text;
}

// Every file below root of less than a megabyte that holds the text.
QStringList FilesHolding(const QString& root, const QByteArray& text) {
  QStringList found;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (QFileInfo(path).size() < (1 << 20) && f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
      found << path;
  }
  return found;
}

// The roots the broker lists.
QStringList ListedRoots() {
  QList<SandboxInfo> listed;
  SBError failure;
  QStringList roots;
  if (!QXSandboxExecutor::sandboxes(Platform::QXSandboxPath(), listed, failure)) return {"list failed: " + failure.message};
  for (const SandboxInfo& s : listed) roots << s.root;
  return roots;
}

// The broker's init with the arguments after "init", its local server
// program folder/qxd killing the init once the init has recorded what it
// made (the sandbox listed, its local server left running), as an init
// cut short leaves it; asserts that the init was killed.
void RunInitKilledAfterItsRecord(const QString& folder, const std::string& bin, const QStringList& args) {
  const QString pidFile = folder + "/init.pid";
  const QString server = folder + "/qxd";
  {
    QFile script(server);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(("#!/bin/bash\n"
                  "if [ \"$1\" = -p ]; then\n"
                  "  until [ -s '" + pidFile + "' ]; do sleep 0.05; done\n"
                  "  kill -KILL \"$(cat '" + pidFile + "')\"\n"
                  "fi\n"
                  "exec '" + QString::fromStdString(bin) + "/qxsandbox-qxd' \"$@\"\n")
                     .toUtf8());
  }
  ASSERT_TRUE(QFile::setPermissions(server, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QProcess init;
  init.setProcessChannelMode(QProcess::MergedChannels);
  init.start(Platform::QXSandboxPath(), QStringList{"init"} + args + QStringList{"-D", server});
  ASSERT_TRUE(init.waitForStarted(kWaitMs));
  {
    // Written whole before the script reads it: renamed into place.
    QFile pid(pidFile + ".new");
    ASSERT_TRUE(pid.open(QIODevice::WriteOnly | QIODevice::Truncate));
    pid.write(QByteArray::number(static_cast<qint64>(init.processId())) + "\n");
    pid.close();
    ASSERT_TRUE(QFile::rename(pidFile + ".new", pidFile));
  }
  ASSERT_TRUE(init.waitForFinished(kWaitMs));
  ASSERT_EQ(init.exitStatus(), QProcess::CrashExit) << Str(QString::fromUtf8(init.readAll()));
}

// Answers each message box with the button named so, where it has one
// (else accepts it), keeping its text and its buttons' texts; any other
// dialog is rejected.
std::function<void(QWidget*)> ClickingIn(const QString& button, QStringList* told, QStringList* offered) {
  return [button, told, offered](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) return static_cast<QDialog*>(modal)->reject();
    *told << box->text();
    for (QAbstractButton* b : box->buttons()) *offered << b->text();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == button) return b->click();
    box->accept();
  };
}

// A new sandbox of dev's from the command line ("-c ws" unless other
// options are given), walked to its summary with a port nothing listens
// on; false when a page refused.
bool ToSummary(Wizard& wizard, const std::string& central, QString& port, QString& location,
               const QStringList& replicate = {"-c", "ws"}) {
  if (!wizard.init(QStringList{"qxsandbox-config", "-p", QString::fromStdString(central), "-u", "dev"} + replicate))
    return false;
  wizard.show();
  if (!QTest::qWaitForWindowExposed(&wizard)) return false;
  if (!QxTest::WaitUntil([&] { return wizard.currentId() == Wizard::ReplicationPageId; }, kWaitMs)) return false;
  if (!QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs)) return false;
  wizard.next();
  if (wizard.currentId() != Wizard::PropertiesPageId) return false;
  port = TakeFreePort(wizard);
  location = Properties(wizard)->getSandboxLocation();
  wizard.next();
  return wizard.currentId() == Wizard::SummaryPageId && QxTest::WaitUntil([&] { return CountDone(wizard); }, kWaitMs);
}

QxOptions AsDev() {
  QxOptions o = As("dev");
  o.client = "ws";
  return o;
}

TEST_F(WizardSandboxTest, TheWizardLinksANewSandboxEditsItAndRollsBackACancelledOne) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  // By name, as a user types it: the login stores the ticket under the
  // numeric address, which the local server's remote depot must still find.
  const std::string numeric = CentralServerPort();
  const std::string central = "localhost" + numeric.substr(numeric.rfind(':'));
  // What dev's view takes, whatever other cases added to //depot/main.
  const int viewFiles = LineCount(Central({"files", "//depot/main/...", "//depot/rel/*"}).out);
  ASSERT_GE(viewFiles, 5);
  WizardRun run;

  // A new sandbox linked to the central server.
  QString port, location;
  std::unique_ptr<RemovedAtEnd> removed;
  {
    Wizard wizard(0);
    Answers answers;
    ASSERT_TRUE(wizard.init({"qxsandbox-config", "-p", QString::fromStdString(central), "-u", "dev", "-c", "ws"}))
        << Str(answers.texts.join('|'));
    EXPECT_EQ(wizard.startPage(), Wizard::ReplicationPageId);
    wizard.show();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.currentId() == Wizard::ReplicationPageId; }, kWaitMs))
        << wizard.currentId() << " " << Str(answers.texts.join('|'));
    SandboxReplicationPage* replication = Replication(wizard);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return replication->isComplete(); }, kWaitMs));
    EXPECT_EQ(CheckedPaths(replication), (QStringList{"//depot/main/...", "//depot/rel/*"}));
    EXPECT_EQ(replication->getPaths(), (QStringList{"//depot/main/...", "//depot/rel/*"}));
    QComboBox* interval = replication->intervalBox();
    int six = -1;
    for (int i = 0; i < interval->count(); ++i)
      if (interval->itemData(i).isValid() && interval->itemData(i).toString() == "6") six = i;
    ASSERT_GE(six, 0);
    interval->setCurrentIndex(six);
    wizard.next();
    ASSERT_EQ(wizard.currentId(), Wizard::PropertiesPageId);
    port = TakeFreePort(wizard);
    ASSERT_FALSE(port.isEmpty());
    location = Properties(wizard)->getSandboxLocation();
    // The suite's later cases list the sandboxes: it goes however this one ends.
    removed = std::make_unique<RemovedAtEnd>(Str(QXSandboxExecutor::qxsandboxRootDirectory(location)), Str(location));
    EXPECT_EQ(Properties(wizard)->getUser(), "dev");
    EXPECT_EQ(Properties(wizard)->getWorkspaceName(), "ws");
    wizard.next();
    ASSERT_EQ(wizard.currentId(), Wizard::SummaryPageId) << Str(answers.texts.join('|'));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return CountDone(wizard); }, kWaitMs));
    EXPECT_EQ(Summary(wizard)->files(), viewFiles);
    EXPECT_EQ(wizard.visitedIds(), (QList<int>{0, 1, 2, 3, 4}));
    const QList<QStringList> listed = wizard.getCommandList();
    ASSERT_EQ(listed.size(), 9) << Labels(listed);
    QStringList labels;
    for (const QStringList& s : listed) labels << s.first();
    EXPECT_EQ(labels, (QStringList{"Initializing...", "Setup polling...", "Setup remote...",
                                   "Recording the central workspace...", "Integrating //depot/main/...",
                                   "Integrating //depot/rel/*", "Integrating local...", "stop...", "delete..."}));
    EXPECT_EQ(Labels(listed).find(kPassword), std::string::npos);

    ASSERT_TRUE(wizard.button(QWizard::FinishButton)->isEnabled());
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted) << Str(answers.texts.join('|'));
    EXPECT_EQ(answers.texts, QStringList());
    Op::Configuration config;
    QString error;
    ASSERT_TRUE(wizard.getSandboxConfig(config, error)) << Str(error);
    EXPECT_EQ(SandboxConfigProgram::Options(config), (" -p localhost:" + port + " -u dev -c ws").toUtf8());
  }
  const QString root = QXSandboxExecutor::qxsandboxRootDirectory(location);
  StopAtEnd(Str(root));
  const std::string local = "localhost:" + Str(port);

  QxResult r = At(local, {"files", "//streams/local/..."}, AsDev());
  EXPECT_EQ(LineCount(r.out), viewFiles) << r.out << r.err;
  r = At(local, {"print", "-q", "//streams/local/depot/main/sub/m3.txt"}, AsDev());
  EXPECT_EQ(r.out, "central main/sub/m3.txt\n") << r.err;
  EXPECT_EQ(At(local, {"counter", "qxsandbox_schedule_copy"}, AsDev()).out, "6\n");
  r = At(local, {"remotes"}, AsDev());
  EXPECT_NE(r.out.find(central), std::string::npos) << r.out << r.err;
  const std::string tickets = ReadHomeFile(".tickets");
  EXPECT_NE(tickets.find(local + "=dev:"), std::string::npos) << tickets;
  EXPECT_EQ(tickets.find(kPassword), std::string::npos);
  EXPECT_EQ(FilesHolding(root, kPassword), QStringList());
  WriteHomeFile("empty-tickets", "");
  r = At(local, {"counter", "qxsandbox_schedule_copy"}, AsDev(), {"QXTICKETS=" + Home() + "/empty-tickets"});
  EXPECT_NE(r.status, 0) << r.out;

  // "-d" edits it: straight to the replication page, the view's rows
  // fixed, one more folder taken.
  {
    Wizard wizard(0);
    Answers answers;
    // "-p" with "-d" is the local server's, and the sandbox's own values win.
    ASSERT_TRUE(wizard.init({"qxsandbox-config", "-d", root + "/", "-p", "h:1"})) << Str(answers.texts.join('|'));
    EXPECT_EQ(wizard.startPage(), Wizard::ReplicationPageId);
    // The sandbox's settings are read on the walk, once the window shows.
    wizard.show();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.currentId() == Wizard::ReplicationPageId; }, kWaitMs));
    auto* centralPage = static_cast<SandboxCentralServerPage*>(wizard.page(Wizard::CentralServerPageId));
    EXPECT_EQ(Str(centralPage->getHost() + ":" + centralPage->getPort()), central);
    EXPECT_EQ(Properties(wizard)->getHost(), "localhost");
    EXPECT_EQ(Properties(wizard)->getPort(), port);
    EXPECT_EQ(Properties(wizard)->getSandboxLocation(), root);
    EXPECT_FALSE(wizard.isPropertiesEditable());
    EXPECT_FALSE(wizard.isCentralServerEditable());
    SandboxReplicationPage* replication = Replication(wizard);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return replication->isComplete(); }, kWaitMs));
    EXPECT_EQ(CheckedPaths(replication), (QStringList{"//depot/main/...", "//depot/rel/*"}));
    EXPECT_EQ(replication->getPaths(), QStringList());
    SandboxDirectoryModel* model = replication->tree()->sandboxModel();
    QModelIndexList files;
    ASSERT_TRUE(QxTest::WaitUntil(
        [&] { return !(files = model->match(QModelIndex(), 0, "//depot/rel/*", 1, Qt::MatchExactly)).isEmpty(); },
        kWaitMs));
    EXPECT_FALSE(model->flags(files.first()) & Qt::ItemIsEnabled);
    EXPECT_EQ(replication->intervalBox()->currentData().toString(), "6");
    Obj::Stash* stash = wizard.getWorkspace()->stash();
    replication->tree()->setCheckState(Ptr<Obj::Object>(stash->createDirectory("//depot/other")), Qt::Checked, 0);
    EXPECT_EQ(replication->getPaths(), QStringList{"//depot/other/..."});
    wizard.next();
    ASSERT_EQ(wizard.currentId(), Wizard::SummaryPageId);
    EXPECT_EQ(wizard.visitedIds(), (QList<int>{0, 2, 4}));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return CountDone(wizard); }, kWaitMs));
    EXPECT_EQ(Summary(wizard)->files(), 1);
    const QStringList qxc{"qx", "-p", "localhost:" + port, "-u", "dev"};
    EXPECT_EQ(wizard.getCommandList(),
              (QList<QStringList>{QStringList{"Setup polling..."} + qxc +
                                      QStringList{"counter", "-f", "qxsandbox_schedule_copy", "6"},
                                  QStringList{"Integrating //depot/other/..."} + qxc +
                                      QStringList{"-c", "ws", "copy", "//remote/depot/other/...",
                                                  "//streams/mirror/depot/other/..."}}));
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted) << Str(answers.texts.join('|'));
    EXPECT_EQ(answers.texts, QStringList());
  }
  r = At(local, {"files", "//streams/mirror/depot/other/..."}, AsDev());
  EXPECT_EQ(r.out.find("//streams/mirror/depot/other/o1.txt"), 0u) << r.out << r.err;
  EXPECT_EQ(LineCount(r.out), 1);
  EXPECT_EQ(LineCount(At(local, {"files", "//streams/local/..."}, AsDev()).out), viewFiles);

  // A second new sandbox, cancelled while it copies, is taken away again.
  QString secondRoot, secondLocation;
  {
    Wizard wizard(0);
    Answers answers("Integrating //depot/main/...");
    ASSERT_TRUE(wizard.init({"qxsandbox-config", "-p", QString::fromStdString(central), "-u", "dev", "-c", "ws"}));
    wizard.show();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.currentId() == Wizard::ReplicationPageId; }, kWaitMs));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
    wizard.next();
    ASSERT_EQ(wizard.currentId(), Wizard::PropertiesPageId);
    EXPECT_NE(Properties(wizard)->getPort(), port);
    ASSERT_FALSE(TakeFreePort(wizard).isEmpty());
    secondLocation = Properties(wizard)->getSandboxLocation();
    secondRoot = QXSandboxExecutor::qxsandboxRootDirectory(secondLocation);
    EXPECT_NE(secondRoot, root);
    wizard.next();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return Summary(wizard)->isComplete(); }, kWaitMs));
    StopAtEnd(Str(secondRoot));
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    EXPECT_TRUE(answers.labelAtCancel.contains("Integrating //depot/main/...")) << Str(answers.labelAtCancel);
    EXPECT_EQ(answers.texts, QStringList({"Do you really want to cancel this process?",
                                          "The sandbox " + secondRoot + " was removed. Its workspace folder " +
                                              secondLocation + " was removed too."}));
  }
  EXPECT_FALSE(QFileInfo::exists(secondRoot));
  // The workspace folder the run made goes with it, so a next run may propose it again.
  EXPECT_FALSE(QFileInfo::exists(secondLocation)) << Str(secondLocation);
  QDir(secondLocation).removeRecursively();
  QList<SandboxInfo> listed;
  SBError failure;
  ASSERT_TRUE(QXSandboxExecutor::sandboxes(Platform::QXSandboxPath(), listed, failure)) << Str(failure.message);
  QStringList roots;
  for (const SandboxInfo& s : listed) roots << s.root;
  EXPECT_FALSE(roots.contains(secondRoot)) << Str(roots.join(' '));
  EXPECT_TRUE(roots.contains(root)) << Str(roots.join(' '));
  EXPECT_EQ(At(local, {"counter", "qxsandbox_schedule_copy"}, AsDev()).out, "6\n");
}

// "-d" takes the sandbox's root, or the workspace folder holding it, alike.
TEST_F(WizardSandboxTest, DashDTakesTheSandboxRootOrTheWorkspaceFolderHoldingIt) {
  WizardRun run;
  const QString root = Sandbox().root;
  QStringList results;
  for (const QString& given : {root, QFileInfo(root).path()}) {
    Wizard wizard(0);
    Answers answers;
    const bool started = wizard.init({"qxsandbox-config", "-d", given});
    results << QStringLiteral("%1 %2 %3")
                   .arg(started)
                   .arg(started ? Properties(wizard)->getSandboxLocation() : QString(), answers.texts.join('|'));
  }
  EXPECT_EQ(results.value(1), results.value(0));
  EXPECT_TRUE(results.value(0).contains(root)) << Str(results.value(0));
}

// A folder the central server stops giving dev between the summary and
// Done, beside another folder or as the set-up's only one: the other
// steps run, then the run fails naming it and the central server's
// refusal, and Yes takes the half-made sandbox away.
TEST_F(WizardSandboxTest, AFolderTheCentralServerRefusesFailsTheRunNamingIt) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  QxResult r = Central({"client", "-i", "-f"}, "Client: wsone\nOwner: dev\nRoot: " + Home() +
                                                "/devone\nView:\n\t//depot/other/... //wsone/other/...\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const struct Case {
    const char* name;
    const char* workspace;
    const char* refused;  // the folder dev may no longer read
  } cases[] = {{"one of two", "ws", "//depot/rel/*"}, {"the only one", "wsone", "//depot/other/..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WizardRun run;
    QString port, location;
    Wizard wizard(0);
    Answers answers;
    ASSERT_TRUE(ToSummary(wizard, CentralServerPort(), port, location, {"-c", c.workspace}))
        << Str(answers.texts.join('|'));
    const QString root = QXSandboxExecutor::qxsandboxRootDirectory(location);
    StopAtEnd(Str(root));
    const std::string folder = c.refused;
    // Every user keeps all rights but dev those of the folder.
    r = Central({"protect", "-i"}, "Protections:\n\tsuper user * * //...\n\tlist user dev * -" +
                                       folder.substr(0, folder.rfind('/')) + "/...\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    wizard.button(QWizard::FinishButton)->click();
    r = Central({"protect", "-i"}, "Protections:\n\tsuper user * * //...\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    ASSERT_EQ(answers.texts.size(), 3) << Str(answers.texts.join('|'));
    EXPECT_TRUE(answers.texts[0].startsWith("These folders were not copied into the sandbox:\nStep "))
        << Str(answers.texts[0]);
    // In the central server's words, not as a folder that is empty.
    EXPECT_TRUE(answers.texts[0].contains(": Integrating " + QString(c.refused) + ": the central server " +
                                          QString::fromStdString(CentralServerPort()) + " does not let dev read it: " +
                                          c.refused + " - protected namespace - access denied."))
        << Str(answers.texts[0]);
    EXPECT_EQ(answers.texts[1], "The sandbox was not set up completely. Remove it again?");
    EXPECT_TRUE(answers.texts[2].startsWith("The sandbox " + root + " was removed.")) << Str(answers.texts[2]);
    EXPECT_FALSE(QFileInfo::exists(root));
    QDir(location).removeRecursively();
  }
}

// The set-up of a new linked sandbox cut after each of its steps, as a
// wizard killed there leaves it (its broker finishes a step under way),
// then edited with "-d": asked to finish exactly when the mirror holds
// files the local stream never got, or when the remote is there and no
// copy made a mirror; Finish gives the local stream the mirror's files and
// the workspace the local stream's, each with the server's content (with
// no mirror, after the user picked the central workspace again on the
// central server page, whose server she cannot change, and kept the
// folders it proposes); Remove takes the sandbox away and leaves the
// workspace folder; nothing else is said but what is so. CI cuts after
// the remote, after the first mirror copy and after the last step;
// QX_WIZARD_SWEEP=1 cuts after every step, answers Finish and Remove, and
// prints the table.
TEST_F(WizardSandboxTest, ASetUpCutAfterAnyStepIsFinishedOrRemovedAtTheNextEdit) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  const std::string central = CentralServerPort();
  QxResult r = At(central, {"login"}, As("dev", std::string(kPassword) + "\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const bool whole = qEnvironmentVariableIsSet("QX_WIZARD_SWEEP");
  const QStringList centralAddress = toHostAndPort(QString::fromStdString(central));
  struct Cut {
    int after;           // steps run before the cut
    const char* answer;  // to the question, when it comes
  };
  std::vector<Cut> cuts = {{3, "Finish the Copies"}, {4, "Finish the Copies"}, {6, "Finish the Copies"}};
  if (whole) {
    cuts.clear();
    for (int after = 1; after <= 6; ++after)
      for (const char* answer : {"Finish the Copies", "Remove the Sandbox"}) cuts.push_back({after, answer});
  }
  QStringList table;
  WizardRun run;
  int n = 0;
  for (const Cut& cut : cuts) {
    ++n;
    SCOPED_TRACE(QStringLiteral("cut after step %1, %2").arg(cut.after).arg(cut.answer).toStdString());
    Wizard::StepValues v;
    v.linked = true;
    v.centralUser = "dev";
    v.centralHost = centralAddress.value(0);
    v.centralPort = centralAddress.value(1);
    v.interval = QString("");
    v.paths = QStringList{"//depot/main/...", "//depot/rel/*"};
    v.files = 5;
    v.port = QString::number(FreeLocalPort());
    v.user = "dev";
    v.workspace = QStringLiteral("devcut%1").arg(n);
    v.location = QString::fromStdString(Home()) + QStringLiteral("/sweep%1/ws").arg(n);
    QList<QStringList> steps, rollback;
    Wizard::BuildCommands(v, steps, rollback);
    ASSERT_EQ(steps.size(), 6) << Labels(steps);
    const QString root = QXSandboxExecutor::qxsandboxRootDirectory(v.location);
    StopAtEnd(Str(root));
    {
      UISandboxConfigExecuteDialog dialog;
      dialog.init(steps.mid(0, cut.after), {}, root, "localhost:" + v.port, QString());
      GuiTest::ModalWatch boxes([](QWidget* modal) {
        if (!qobject_cast<UISandboxConfigExecuteDialog*>(modal)) static_cast<QDialog*>(modal)->accept();
      });
      ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    }
    const std::string local = "localhost:" + Str(v.port);
    QxOptions dev = As("dev");
    dev.client = Str(v.workspace);
    const int mirrorFiles = LineCount(At(local, {"files", "-e", "//streams/mirror/..."}, dev).out);
    const bool localMade = At(local, {"streams", "//streams/local"}, dev).out.find("//streams/local ") != std::string::npos;
    const bool halfMade = mirrorFiles > 0 && !localMade;
    const std::string remotes = At(local, {"remotes"}, dev).out;
    const bool linked = remotes.find(central.substr(central.rfind(':'))) != std::string::npos;
    const bool mirrorMade =
        At(local, {"streams", "//streams/mirror"}, dev).out.find("//streams/mirror ") != std::string::npos;
    const bool unmirrored = linked && !mirrorMade;
    const bool asked = halfMade || unmirrored;
    const bool finishing = asked && QString(cut.answer) == "Finish the Copies";

    Wizard wizard(0);
    QStringList told;
    QString question;
    GuiTest::ModalWatch answers([&](QWidget* modal) {
      if (qobject_cast<UISandboxConfigExecuteDialog*>(modal)) return;
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return;
      if (box->text().startsWith("The set-up of the sandbox")) {
        question = box->text();
        for (QAbstractButton* b : box->buttons())
          if (b->text() == cut.answer) b->click();
        return;
      }
      told << box->text();
      box->accept();
    });
    const bool started = wizard.init({"qxsandbox-config", "-d", root});
    if (started) {
      wizard.show();
      ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.startPage() <= 0 || !wizard.isVisible(); }, kWaitMs));
      QTest::qWait(50);
    }
    QStringList ran;
    if (halfMade && finishing && started) {
      // The folders the mirror holds show checked; one whose copy the cut
      // skipped shows unchecked, to be picked again.
      ASSERT_EQ(wizard.currentId(), Wizard::ReplicationPageId) << Str(told.join('|'));
      ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
      EXPECT_EQ(CheckedPaths(Replication(wizard)), v.paths.mid(0, cut.after - 3));
      EXPECT_EQ(Replication(wizard)->getPaths(), QStringList());
    }
    if (unmirrored && finishing && started) {
      ASSERT_EQ(wizard.currentId(), Wizard::CentralServerPageId) << Str(told.join('|'));
      QWidget* page = wizard.page(Wizard::CentralServerPageId);
      for (const char* name : {"hostLineEdit", "portLineEdit", "userLineEdit"}) {
        auto* edit = page->findChild<QLineEdit*>(name);
        ASSERT_TRUE(edit) << name;
        EXPECT_FALSE(edit->isEnabled()) << name;
      }
      EXPECT_EQ(page->findChild<QLineEdit*>("hostLineEdit")->text(), v.centralHost);
      EXPECT_EQ(page->findChild<QLineEdit*>("userLineEdit")->text(), "dev");
      EXPECT_FALSE(page->findChild<QRadioButton*>("localRadioButton")->isEnabled());
      auto* workspace = page->findChild<QLineEdit*>("workspaceLineEdit");
      EXPECT_EQ(workspace->text(), "");
      workspace->setText("ws");
      wizard.next();
      ASSERT_EQ(wizard.currentId(), Wizard::ReplicationPageId) << Str(told.join('|'));
      ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
      EXPECT_EQ(CheckedPaths(Replication(wizard)), v.paths);
      wizard.next();
      ASSERT_EQ(wizard.currentId(), Wizard::SummaryPageId);
      ASSERT_TRUE(QxTest::WaitUntil([&] { return CountDone(wizard); }, kWaitMs));
      for (const QStringList& step : wizard.getCommandList()) ran << step.first();
      EXPECT_EQ(ran, (QStringList{"Setup polling...", "Recording the central workspace...",
                                  "Integrating //depot/main/...", "Integrating //depot/rel/*", "Integrating local..."}));
      wizard.button(QWizard::FinishButton)->click();
      EXPECT_EQ(wizard.result(), QDialog::Accepted) << Str(told.join('|'));
    }
    const bool removed = !ListedRoots().contains(root);
    const int localFiles = LineCount(At(local, {"files", "-e", "//streams/local/..."}, dev).out);
    const int workspaceFiles = LineCount(At(local, {"have"}, dev).out);
    const int mirrored = LineCount(At(local, {"files", "-e", "//streams/mirror/..."}, dev).out);
    EXPECT_EQ(!question.isEmpty(), asked) << Str(question);
    if (unmirrored) {
      EXPECT_TRUE(question.contains("cut short before its first copy, or found nothing to copy")) << Str(question);
      EXPECT_TRUE(question.contains(v.centralHost + ":" + v.centralPort)) << Str(question);
    }
    if (finishing) {
      // With no mirror before, the copies made it of the central view.
      if (unmirrored) {
        EXPECT_EQ(mirrored, LineCount(Central({"files", "//depot/main/...", "//depot/rel/*"}).out));
      }
      EXPECT_GT(mirrored, 0);
      EXPECT_EQ(localFiles, mirrored);
      EXPECT_EQ(workspaceFiles, mirrored);
      // What the workspace holds is the server's.
      const std::string have = At(local, {"have"}, dev).out;
      for (size_t at = 0, end; (end = have.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = have.substr(at, end - at);
        const std::string file = line.substr(line.find(" - ") + 3);
        const std::string depot = line.substr(0, line.find('#'));
        EXPECT_EQ(ReadHomeFile(file.substr(Home().size() + 1)), At(local, {"print", "-q", depot}, dev).out) << file;
      }
    }
    if (asked && QString(cut.answer) == "Remove the Sandbox") {
      EXPECT_TRUE(removed);
      EXPECT_TRUE(QFileInfo::exists(v.location));
      EXPECT_EQ(told, QStringList{"The sandbox " + root + " was removed. Its workspace keeps the files it holds."});
    } else {
      EXPECT_FALSE(removed);
    }
    if (!asked || finishing) {
      EXPECT_TRUE(started);
      EXPECT_EQ(told, QStringList());
    }
    table << QStringLiteral("%1 | %2 | %3 | %4 | mirror %5 (%6 before) local %7 workspace %8 | %9")
                 .arg(cut.after)
                 .arg(CommandStep::Label(steps.value(cut.after - 1)))
                 .arg(question.isEmpty() ? QStringLiteral("not asked") : QString(cut.answer))
                 .arg(removed ? QStringLiteral("removed") : QStringLiteral("kept"))
                 .arg(mirrored)
                 .arg(mirrorFiles)
                 .arg(localFiles)
                 .arg(workspaceFiles)
                 .arg(told.join(QStringLiteral(" / ")));
    if (wizard.isVisible()) wizard.reject();
    if (!removed) RemoveSandbox(Str(root), Str(v.location));
    QDir(QFileInfo(v.location).path()).removeRecursively();
  }
  if (whole) {
    std::cout << "cut after | step | question | sandbox | files | told\n";
    for (const QString& row : table) std::cout << Str(row) << "\n";
  }
}

// A new sandbox of a development stream with nothing submitted: the
// summary counts no file, no copy is made, and the sandbox is made,
// linked to the central server.
TEST_F(WizardSandboxTest, ASandboxOfAStreamWithoutFilesIsMadeWithoutCopies) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  for (const char* spec : {"Stream: //streams/main5\nOwner: dev\nName: main5\nParent: none\nType: mainline\n"
                           "Paths:\n\tshare ...\n",
                           "Stream: //streams/dev5\nOwner: dev\nName: dev5\nParent: //streams/main5\n"
                           "Type: development\nPaths:\n\tshare ...\n"}) {
    const QxResult r = Central({"stream", "-i"}, spec);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  WizardRun run;
  QString port, location;
  // The suite's later cases list the sandboxes: it goes however this one ends.
  std::unique_ptr<RemovedAtEnd> removed;
  {
    Wizard wizard(0);
    Answers answers;
    ASSERT_TRUE(ToSummary(wizard, CentralServerPort(), port, location, {"-S", "//streams/dev5"}))
        << Str(answers.texts.join('|'));
    EXPECT_EQ(Replication(wizard)->getPaths(), QStringList{"//streams/dev5/..."});
    EXPECT_EQ(Summary(wizard)->files(), 0);
    StopAtEnd(Str(QXSandboxExecutor::qxsandboxRootDirectory(location)));
    removed = std::make_unique<RemovedAtEnd>(Str(QXSandboxExecutor::qxsandboxRootDirectory(location)), Str(location));
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted) << Str(answers.texts.join('|'));
    EXPECT_EQ(answers.texts, QStringList());
    Op::Configuration config;
    QString error;
    EXPECT_TRUE(wizard.getSandboxConfig(config, error)) << Str(error);
  }
  const std::string local = "localhost:" + Str(port);
  const QxResult remotes = At(local, {"remotes"}, AsDev());
  EXPECT_NE(remotes.out.find(CentralPort().substr(CentralPort().rfind(':'))), std::string::npos)
      << remotes.out << remotes.err;
}

// The program itself: its wizard walked through by a user who keeps every
// proposal, then what it prints and its exit code.
TEST_F(WizardSandboxTest, TheProgramPrintsTheNewSandboxsOptionsAndExitsWithZero) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  WizardRun run;
  QString port, location;
  bool finishing = false;
  QElapsedTimer clock;
  clock.start();
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (finishing || QApplication::activeModalWidget()) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* wizard = qobject_cast<Wizard*>(w);
      if (!wizard || !wizard->isVisible()) continue;
      // A page that keeps refusing ends the run.
      if (clock.elapsed() > kWaitMs) {
        ADD_FAILURE() << "the wizard did not get on from page " << wizard->currentId();
        wizard->reject();
      } else if (wizard->currentId() == Wizard::ReplicationPageId && Replication(*wizard)->isComplete()) {
        wizard->next();
      } else if (wizard->currentId() == Wizard::PropertiesPageId) {
        port = TakeFreePort(*wizard);
        location = Properties(*wizard)->getSandboxLocation();
        wizard->next();
      } else if (wizard->currentId() == Wizard::SummaryPageId && CountDone(*wizard)) {
        finishing = true;
        wizard->button(QWizard::FinishButton)->click();
      }
    }
  });
  user.start(20);
  QByteArray printed;
  int code = -100;
  QStringList boxes;
  {
    Answers answers;
    QBuffer out(&printed);
    out.open(QIODevice::WriteOnly);
    code = SandboxConfigProgram::Run(
        {"qxsandbox-config", "-p", QString::fromStdString(CentralServerPort()), "-u", "dev", "-c", "ws"}, out);
    boxes = answers.texts;
  }
  qInstallMessageHandler(nullptr);
  Obj::SandboxExecutor::SetInstance(nullptr);
  ASSERT_FALSE(location.isEmpty()) << Str(boxes.join('|'));
  StopAtEnd(Str(QXSandboxExecutor::qxsandboxRootDirectory(location)));
  // The suite's later cases list the sandboxes: it goes however this one ends.
  const RemovedAtEnd removed(Str(QXSandboxExecutor::qxsandboxRootDirectory(location)), Str(location));
  EXPECT_EQ(code, 0) << Str(boxes.join('|'));
  EXPECT_EQ(printed, (" -p localhost:" + port + " -u dev -c ws").toUtf8());
  // The test's bin folder holds no image file: the compiled-in images serve.
  EXPECT_EQ(boxes, QStringList());
  ASSERT_TRUE(finishing);
  EXPECT_EQ(LineCount(At("localhost:" + Str(port), {"files", "//streams/local/..."}, AsDev()).out),
            LineCount(Central({"files", "//depot/main/...", "//depot/rel/*"}).out));
}

// The summary page before Done, in a real window, on a harness of its own.



// The child's part in a cut case: a user who walks the wizard from the
// command line (the central server and what QX_WIZARD_CUT_CHILD gives
// after it, one per line) to Done, keeping every proposal, and says where
// the sandbox goes and each step the step dialog shows, one "CUT" line
// each, until the parent kills the process.
void PlayTheUserUntilKilled() {
  const QStringList given = qEnvironmentVariable("QX_WIZARD_CUT_CHILD").split('\n');
  WizardRun run;
  Wizard wizard(0);
  Answers answers;
  QString port, location;
  if (!ToSummary(wizard, Str(given.value(0)), port, location, given.mid(1))) {
    std::cout << "CUT FAILED " << Str(answers.texts.join('|')) << std::endl;
    return;
  }
  std::cout << "CUT LOCATION " << Str(location) << "\nCUT PORT " << Str(port) << std::endl;
  QString shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = wizard.findChild<UISandboxConfigExecuteDialog*>();
    auto* label = dialog ? dialog->findChild<QLabel*>("commandLabel") : nullptr;
    if (!label || label->text() == shown) return;
    shown = label->text();
    std::cout << "CUT STEP " << Str(shown) << std::endl;
  });
  poll.start(1);
  wizard.button(QWizard::FinishButton)->click();
  std::cout << "CUT ENDED " << wizard.result() << " " << Str(answers.texts.join('|')) << std::endl;
}

// What an edit that finishes a cut-short set-up was asked and told: the
// question, a picture of it, and every other box's text.
struct FinishingEdit {
  QString question, grabbed;
  QStringList told;
  std::unique_ptr<GuiTest::ModalWatch> watch;
};

// "-d root" in a real window, the cut-short question answered with Finish
// and every other box accepted, walked to its start page; false when the
// wizard did not start or get there.
bool EditToFinish(Wizard& wizard, const QString& root, FinishingEdit& e) {
  e.watch = std::make_unique<GuiTest::ModalWatch>([&e](QWidget* modal) {
    if (qobject_cast<UISandboxConfigExecuteDialog*>(modal)) return;
    if (auto* errors = qobject_cast<UIMessageErrorsBox*>(modal)) {
      e.told << errors->windowTitle() + ": " + errors->messages().join('|');
      errors->accept();
      return;
    }
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) return;
    if (box->text().startsWith("The set-up of the sandbox")) {
      e.question = box->text();
      e.grabbed = GuiTest::SaveGrab(box, "question");
      for (QAbstractButton* b : box->buttons())
        if (b->text() == "Finish the Copies") b->click();
      return;
    }
    e.told << box->text();
    box->accept();
  });
  if (!wizard.init({"qxsandbox-config", "-d", root})) return false;
  SandboxConfigProgram::Show(wizard);
  return QTest::qWaitForWindowExposed(&wizard) && QxTest::WaitUntil([&] { return wizard.startPage() <= 0; }, kWaitMs);
}

// Where a cut case's set-up went.
struct CutSandbox {
  QString location, root;
  std::string local;
  QxOptions dev;
};

// What the broker prints for its command line, and its exit code.
struct BrokerRun {
  int code = -1;
  QString said;
};

BrokerRun RunBroker(const QStringList& args) {
  QProcess broker;
  broker.setProcessChannelMode(QProcess::MergedChannels);
  broker.start(Platform::QXSandboxPath(), args);
  BrokerRun r;
  if (!broker.waitForFinished(kWaitMs)) return r;
  r.code = broker.exitCode();
  r.said = QString::fromUtf8(broker.readAll());
  return r;
}

// A sandbox of dev's linked to central by its remote, nothing copied yet:
// where a set-up cut after its remote step stands.
struct LinkedSandbox {
  std::string central, local;
  QString ws, root;
  QxOptions dev;
};

class WizardSandboxScreenTest : public WizardSandboxTest {
 protected:
  // Starts this case again as a child that plays the user
  // (PlayTheUserUntilKilled) with the options after "-p central -u dev",
  // on the broker of the bin folder, with the further environment; what
  // it prints is appended to *said.
  void StartPlayingChild(QProcess& child, const QStringList& replicate, const QString& bin,
                         const QMap<QString, QString>& more, QString* said) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QX_WIZARD_CUT_CHILD", (QStringList{QString::fromStdString(CentralServerPort())} + replicate).join('\n'));
    env.insert("QX_WIZARD_BIN", bin);
    for (auto it = more.begin(); it != more.end(); ++it) env.insert(it.key(), it.value());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QObject::connect(&child, &QProcess::readyReadStandardOutput,
                     [&child, said] { *said += QString::fromUtf8(child.readAllStandardOutput()); });
    child.start(QFileInfo("/proc/self/exe").symLinkTarget(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(child.waitForStarted(kWaitMs));
  }
  // The rest of the child's first line that begins with start.
  static QString SaidLine(const QString& said, const QString& start) {
    for (const QString& line : said.split('\n'))
      if (line.startsWith(start)) return line.mid(start.size());
    return QString();
  }

  // The wizard of dev's new sandbox run by a child of this case (the same
  // case, as PlayTheUserUntilKilled) with the options after "-p central
  // -u dev", and killed (SIGKILL) while the broker runs the copy whose
  // step label ends with cutLabel: the central server is stopped
  // (SIGSTOP) as that step shows, the child is killed once the broker's
  // audit log has the copy's source, and the central server goes on, so
  // that the broker finishes that copy and no later step is ever sent.
  // Returns once the mirror holds mirrorFiles files.
  void CutDuring(const QStringList& replicate, const QString& cutLabel, const QString& source, int mirrorFiles,
                 CutSandbox* cut) {
    QProcess child;
    QString said;
    ASSERT_NO_FATAL_FAILURE(StartPlayingChild(child, replicate, QString::fromStdString(BinDir()), {}, &said));
    const auto saidLine = [&](const QString& start) { return SaidLine(said, start); };
    bool paused = false;
    cut->location = [&] {
      EXPECT_TRUE(QxTest::WaitUntil([&] {
        if (!paused && said.contains(QRegularExpression("CUT STEP Step \\d+ of \\d+: " + QRegularExpression::escape(cutLabel) + "\n"))) {
          PauseCentral();
          paused = true;
        }
        return paused || child.state() == QProcess::NotRunning;
      }, kWaitMs)) << Str(said);
      return saidLine("CUT LOCATION ");
    }();
    cut->root = QXSandboxExecutor::qxsandboxRootDirectory(cut->location);
    if (!cut->root.isEmpty()) StopAtEnd(Str(cut->root));
    const QString audit = cut->root + "/qxsandbox.audit.log";
    const bool requested = QxTest::WaitUntil([&] {
      QFile f(audit);
      return f.open(QIODevice::ReadOnly) && f.readAll().contains(("copy " + source).toUtf8());
    }, kWaitMs);
    if (child.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished(kWaitMs);
    ResumeCentral();
    ASSERT_TRUE(paused) << Str(said);
    ASSERT_TRUE(requested) << "the broker never had the copy of " << Str(source) << ": " << Str(said);
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << Str(said);
    cut->local = "localhost:" + Str(saidLine("CUT PORT "));
    cut->dev = As("dev");
    cut->dev.client = Str(replicate.value(replicate.indexOf("-c") + 1));
    // The broker ends the copy under way.
    ASSERT_TRUE(QxTest::WaitUntil(
        [&] { return LineCount(At(cut->local, {"files", "-e", "//streams/mirror/..."}, cut->dev).out) >= mirrorFiles; },
        kWaitMs))
        << At(cut->local, {"files", "-e", "//streams/mirror/..."}, cut->dev).out;
  }

  // The wizard of dev's new sandbox run by a child of this case, as in
  // CutDuring, on the broker with the test seams (tests/sandbox/app/
  // qxsandbox_seam.cc) in the bin folder it finds, armed to stop the
  // sandbox's process that sends the request "name" (its first) before
  // it leaves, or once its reply is in. Once it is stopped there the child is killed (so the
  // wizard sends nothing more), then that process's group, the broker's:
  // the cut. It must land: the process stopped at that request and the
  // broker's port refuses afterwards.
  void CutBrokerAt(const QStringList& replicate, const QString& name, bool after, CutSandbox* cut) {
    const std::filesystem::path seamBin = std::filesystem::path(BinDir()).parent_path() / "seam";
    std::error_code ec;
    std::filesystem::create_directories(seamBin, ec);
    for (const auto& [from, to] : {std::pair<const char*, const char*>{"qxsandbox-seam", "qxsandbox"},
                                   {"qxsandbox-qxd", "qxsandbox-qxd"}}) {
      if (std::filesystem::exists(seamBin / to)) continue;
      std::filesystem::create_hard_link(std::filesystem::path(BinDir()) / from, seamBin / to, ec);
      ASSERT_FALSE(ec) << (seamBin / to).string() << ": " << ec.message();
    }
    const QString cuts = QString::fromStdString(Home()) + "/cuts-" + name.section(':', -1);
    ASSERT_TRUE(QDir().mkpath(cuts));
    QFile::remove(cuts + "/stopped");
    {
      QFile arm(cuts + "/arm");
      ASSERT_TRUE(arm.open(QIODevice::WriteOnly | QIODevice::Truncate));
      arm.write(QStringLiteral("1 %1 0 0 %2 0 0\n").arg(after ? "after" : "before", name).toUtf8());
    }
    QProcess child;
    QString said;
    ASSERT_NO_FATAL_FAILURE(StartPlayingChild(child, replicate, QString::fromStdString(seamBin.string()),
                                              {{"QXSANDBOX_CUTS", cuts}}, &said));
    const auto stateOf = [](pid_t pid) {
      QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
      if (!stat.open(QIODevice::ReadOnly)) return '-';
      const QByteArray line = stat.readAll();
      const int close = line.lastIndexOf(')');
      return close < 0 || close + 2 >= line.size() ? '-' : line.at(close + 2);
    };
    pid_t stopped = 0;
    QxTest::WaitUntil([&] {
      QFile f(cuts + "/stopped");
      if (f.open(QIODevice::ReadOnly)) stopped = static_cast<pid_t>(f.readAll().trimmed().toInt());
      return (stopped > 0 && stateOf(stopped) == 'T') || child.state() == QProcess::NotRunning;
    }, kWaitMs);
    QFile::remove(cuts + "/arm");
    if (child.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished(kWaitMs);
    const auto saidLine = [&](const QString& start) { return SaidLine(said, start); };
    cut->location = saidLine("CUT LOCATION ");
    cut->root = QXSandboxExecutor::qxsandboxRootDirectory(cut->location);
    if (!cut->root.isEmpty()) StopAtEnd(Str(cut->root));
    const int port = saidLine("CUT PORT ").toInt();
    const bool landed = stopped > 0 && stateOf(stopped) == 'T';
    if (landed) {
      const pid_t group = getpgid(stopped);
      if (group > 0 && group != getpgrp()) ::kill(-group, SIGKILL);
      ::kill(stopped, SIGKILL);
    }
    ASSERT_TRUE(landed) << "no process of the sandbox stopped at its request " << Str(name) << ": " << Str(said);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !PortAnswers(port) && QString("-Z").contains(stateOf(stopped)); },
                                  kWaitMs))
        << "the broker stopped at " << Str(name) << " outlived its kill";
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << Str(said);
    cut->local = "localhost:" + std::to_string(port);
    cut->dev = As("dev");
    cut->dev.client = Str(replicate.value(replicate.indexOf("-c") + 1));
  }

  // The client the broker keeps on the central server for the sandbox's
  // mirror, as the sandbox's remote names it ("... as dev@CLIENT for ...").
  static QString BrokersCentralClient(const std::string& local, const QxOptions& dev) {
    const std::string said = At(local, {"remotes"}, dev).out;
    const size_t at = said.find(" as dev@");
    if (at == std::string::npos) return QString();
    return QString::fromStdString(said.substr(at + 8, said.find(' ', at + 8) - at - 8));
  }

  void Link(const std::string& folder, const std::string& client, LinkedSandbox* s) {
    ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
    s->central = CentralServerPort();
    QxResult r = At(s->central, {"login"}, As("dev", std::string(kPassword) + "\n"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    s->ws = QString::fromStdString(Home() + "/" + folder + "/ws");
    s->root = QString::fromStdString(Home() + "/" + folder + "/.qxsandbox");
    ASSERT_TRUE(QDir().mkpath(s->ws));
    const QString port = QString::number(FreeLocalPort());
    const BrokerRun init = RunBroker(
        {"init", "-p", port, "-u", "dev", "-c", QString::fromStdString(client), "-r", s->root, "-R", s->ws, "-C", "none"});
    ASSERT_EQ(init.code, 0) << Str(init.said);
    StopAtEnd(Str(s->root));
    s->local = "localhost:" + Str(port);
    s->dev = As("dev");
    s->dev.client = client;
    ASSERT_EQ((r = At(s->local, {"remote", "-u", "dev", "-p", s->central}, s->dev)).status, 0) << r.out << r.err;
  }
  // The linked sandbox's mirror and local stream filled from
  // //depot/main and its workspace synced, as a whole set-up leaves them.
  void CopyMain(const LinkedSandbox& s) {
    QxResult r;
    for (const auto& copy :
         {std::vector<std::string>{"copy", "//remote/depot/main/...", "//streams/mirror/depot/main/..."},
          std::vector<std::string>{"copy", "//streams/mirror/...", "//streams/local/..."}})
      ASSERT_EQ((r = At(s.local, copy, s.dev)).status, 0) << r.out << r.err;
    if (LineCount(At(s.local, {"have"}, s.dev).out) == 0) {
      ASSERT_EQ((r = At(s.local, {"sync"}, s.dev)).status, 0) << r.out << r.err;
    }
  }
};

// A set-up cut short as a wizard killed during its copies leaves it: the
// sandbox made, its remote and its mirror copied, the local copy never run
// (the first mirror copy took the empty local stream away). Editing it
// ("-d", then an edit chosen on the first page) asks to finish its copies
// or remove it: Finish makes the local stream and fills the workspace;
// once the workspace is emptied again, Remove takes the sandbox away and
// leaves the workspace folder.
TEST_F(WizardSandboxScreenTest, OnScreenAnInterruptedSetUpIsFinishedOrRemovedWhenItIsEdited) {
  LinkedSandbox s;
  ASSERT_NO_FATAL_FAILURE(Link("cut", "devcut", &s));
  const std::string& local = s.local;
  const QString& ws = s.ws;
  const QString& root = s.root;
  const QxOptions& dev = s.dev;
  QxResult r;
  ASSERT_EQ((r = At(local, {"copy", "//remote/depot/main/...", "//streams/mirror/depot/main/..."}, dev)).status, 0)
      << r.out << r.err;
  const int mirrored = LineCount(At(local, {"files", "//streams/mirror/..."}, dev).out);
  ASSERT_GE(mirrored, 3);
  ASSERT_EQ(LineCount(At(local, {"files", "//streams/local/..."}, dev).out), 0);

  WizardRun run;
  struct Case {
    const char* name;
    QStringList arguments;
    const char* button;
    const char* asked;  // how the question describes the sandbox
  } cases[] = {
      {"-d, finish", {"qxsandbox-config", "-d", root}, "Finish the Copies", "was never made"},
      {"edit, remove", {"qxsandbox-config"}, "Remove the Sandbox", "has none of them"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (QString(c.button) == "Remove the Sandbox") {
      // The workspace emptied again, as a sync cut short leaves it.
      ASSERT_EQ((r = At(local, {"sync", "//...#none"}, dev)).status, 0) << r.out << r.err;
    }
    Wizard wizard(0);
    QString question, grabbed;
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return;
      if (box->text().startsWith("The set-up of the sandbox")) {
        question = box->text();
        grabbed = GuiTest::SaveGrab(box, QString(c.button).section(' ', 0, 0).toLower());
        for (QAbstractButton* b : box->buttons())
          if (b->text() == c.button) b->click();
        return;
      }
      box->accept();
    });
    ASSERT_TRUE(wizard.init(c.arguments));
    SandboxConfigProgram::Show(wizard);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    if (c.arguments.size() == 1) {
      auto* combo = wizard.page(Wizard::ActionPageId)->findChild<QComboBox*>("locationLineEdit");
      ASSERT_TRUE(combo);
      wizard.page(Wizard::ActionPageId)->findChild<QRadioButton*>("editRadioButton")->setChecked(true);
      combo->setCurrentIndex(combo->findText(root));
      ASSERT_GE(combo->currentIndex(), 0);
      wizard.next();
    }
    if (QString(c.button) == "Finish the Copies") {
      ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.currentId() == Wizard::ReplicationPageId; }, kWaitMs))
          << Str(question);
      EXPECT_EQ(LineCount(At(local, {"files", "//streams/local/..."}, dev).out), mirrored);
      EXPECT_EQ(LineCount(At(local, {"have"}, dev).out), mirrored);
      EXPECT_TRUE(QFileInfo::exists(ws + "/depot/main/m1.txt"));
      wizard.reject();
    } else {
      ASSERT_TRUE(QxTest::WaitUntil([&] { return !wizard.isVisible(); }, kWaitMs)) << Str(question);
      EXPECT_EQ(wizard.result(), QDialog::Rejected);
      EXPECT_FALSE(ListedRoots().contains(root)) << Str(ListedRoots().join(' '));
      EXPECT_FALSE(QFileInfo::exists(root));
      EXPECT_TRUE(QFileInfo::exists(ws));
    }
    EXPECT_TRUE(question.contains(c.asked)) << Str(question);
    EXPECT_TRUE(question.contains(root)) << Str(question);
    EXPECT_FALSE(grabbed.isEmpty());
  }
}

// A workspace view that leaves one file out, its set-up killed while the
// broker copies its last folder into the mirror: edited with "-d" in a
// window, the sandbox's view lines (one of them the file left out) are
// read back as what they are, so the edit asks to finish the copies
// rather than refusing to load the sandbox; Finish gives the local stream
// and the workspace every file of the view and not the one left out.
TEST_F(WizardSandboxScreenTest, OnScreenASetUpOfAViewLeavingAFileOutIsFinishedAfterAKill) {
  if (CutChild()) return PlayTheUserUntilKilled();
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  const std::vector<std::string> files = {"big/f1.txt", "big/f2.txt", "big/f3.txt", "big/f4.txt", "big/sub/s.txt"};
  if (Central({"files", "//depot/big/f1.txt"}).out.find("//depot/big/f1.txt") != 0) {
    ASSERT_NO_FATAL_FAILURE(CentralAdd(files, "a folder with a file left out"));
  }
  QxResult r = Central({"client", "-i", "-f"}, "Client: wsxcut\nOwner: dev\nRoot: " + Home() +
                                                   "/devwsxcut\nView:\n\t//depot/big/... //wsxcut/big/...\n"
                                                   "\t-//depot/big/f1.txt //wsxcut/big/f1.txt\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  CutSandbox cut;
  ASSERT_NO_FATAL_FAILURE(
      CutDuring({"-c", "wsxcut"}, "Integrating //depot/big/sub/...", "//remote/depot/big/sub/...", 4, &cut));
  const std::string mirror = At(cut.local, {"files", "-e", "//streams/mirror/..."}, cut.dev).out;
  ASSERT_EQ(mirror.find("f1.txt"), std::string::npos) << mirror;
  ASSERT_EQ(LineCount(At(cut.local, {"files", "-e", "//streams/local/..."}, cut.dev).out), 0);

  WizardRun run;
  Wizard wizard(0);
  FinishingEdit edit;
  ASSERT_TRUE(EditToFinish(wizard, cut.root, edit));
  const QString& question = edit.question;
  const QString& grabbed = edit.grabbed;
  const QStringList& told = edit.told;
  EXPECT_EQ(told, QStringList());
  EXPECT_TRUE(question.contains(cut.root)) << Str(question);
  EXPECT_FALSE(grabbed.isEmpty());
  ASSERT_EQ(wizard.currentId(), Wizard::ReplicationPageId) << Str(told.join('|'));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
  EXPECT_FALSE(GuiTest::SaveGrab(&wizard, "replication").isEmpty());
  // The folder's files row stands for the files the view takes in; the
  // one left out is no part of what it replicates.
  const QStringList checked = CheckedPaths(Replication(wizard));
  EXPECT_TRUE(checked.contains("//depot/big/*")) << Str(checked.join(' '));
  SandboxDirectoryModel* model = Replication(wizard)->tree()->sandboxModel();
  const QModelIndexList row = model->match(QModelIndex(), 0, "//depot/big/*", 1, Qt::MatchExactly);
  ASSERT_FALSE(row.isEmpty());
  auto* item = static_cast<Obj::ObjectTreeItem*>(row.first().internalPointer());
  EXPECT_EQ(SandboxDirectoryModel::LeftOutFiles(item->rawObject()), QStringList{"//depot/big/f1.txt"});
  wizard.reject();
  for (const char* stream : {"//streams/local/...", "//streams/mirror/..."}) {
    const std::string listed = At(cut.local, {"files", "-e", stream}, cut.dev).out;
    EXPECT_EQ(LineCount(listed), 4) << stream << ": " << listed;
    EXPECT_EQ(listed.find("f1.txt"), std::string::npos) << listed;
  }
  EXPECT_EQ(LineCount(At(cut.local, {"have"}, cut.dev).out), 4);
  EXPECT_FALSE(QFileInfo::exists(cut.location + "/depot/big/f1.txt"));
  EXPECT_EQ(ReadHomeFile(Str(cut.location.mid(QString::fromStdString(Home()).size() + 1)) + "/depot/big/sub/s.txt"),
            "central big/sub/s.txt\n");
  EXPECT_TRUE(RemoveSandbox(Str(cut.root), Str(cut.location)));
}

// A set-up of two folders killed while the broker copies the first: the
// edit ("-d", in a window) names the second folder as not yet copied, and
// Finish copies it too, so the mirror, the local stream and the workspace
// hold both, and the replication page shows both as replicated.
TEST_F(WizardSandboxScreenTest, OnScreenASetUpCutBetweenTwoFoldersCopiesBothWhenFinished) {
  if (CutChild()) return PlayTheUserUntilKilled();
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  constexpr int kFirst = 30, kSecond = 120;
  if (Central({"files", "//depot/two/a/f0.txt"}).out.find("//depot/two/a/f0.txt") != 0) {
    std::vector<std::string> files;
    for (int i = 0; i < kFirst; ++i) files.push_back("two/a/f" + std::to_string(i) + ".txt");
    for (int i = 0; i < kSecond; ++i) files.push_back("two/b/g" + std::to_string(i) + ".txt");
    ASSERT_NO_FATAL_FAILURE(CentralAdd(files, "two folders"));
  }
  QxResult r = Central({"client", "-i", "-f"}, "Client: wstwo\nOwner: dev\nRoot: " + Home() +
                                                   "/devwstwo\nView:\n\t//depot/two/a/... //wstwo/a/...\n"
                                                   "\t//depot/two/b/... //wstwo/b/...\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  CutSandbox cut;
  ASSERT_NO_FATAL_FAILURE(
      CutDuring({"-c", "wstwo"}, "Integrating //depot/two/a/...", "//remote/depot/two/a/...", kFirst, &cut));
  ASSERT_EQ(LineCount(At(cut.local, {"files", "-e", "//streams/mirror/..."}, cut.dev).out), kFirst);

  WizardRun run;
  Wizard wizard(0);
  FinishingEdit edit;
  ASSERT_TRUE(EditToFinish(wizard, cut.root, edit));
  const QString& question = edit.question;
  const QString& grabbed = edit.grabbed;
  const QStringList& told = edit.told;
  EXPECT_EQ(told, QStringList());
  EXPECT_FALSE(grabbed.isEmpty());
  EXPECT_TRUE(question.contains("//depot/two/b/...")) << Str(question);
  EXPECT_FALSE(question.contains("//depot/two/a/...")) << Str(question);
  ASSERT_EQ(wizard.currentId(), Wizard::ReplicationPageId);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
  EXPECT_FALSE(GuiTest::SaveGrab(&wizard, "replication").isEmpty());
  EXPECT_EQ(CheckedPaths(Replication(wizard)), (QStringList{"//depot/two/a/...", "//depot/two/b/..."}));
  EXPECT_EQ(Replication(wizard)->getPaths(), QStringList());
  wizard.reject();
  for (const char* stream : {"//streams/mirror/...", "//streams/local/..."})
    EXPECT_EQ(LineCount(At(cut.local, {"files", "-e", stream}, cut.dev).out), kFirst + kSecond) << stream;
  EXPECT_EQ(LineCount(At(cut.local, {"have"}, cut.dev).out), kFirst + kSecond);
  // Nothing is left to finish.
  EXPECT_FALSE(QFileInfo::exists(cut.root + ".setup"));
  EXPECT_TRUE(RemoveSandbox(Str(cut.root), Str(cut.location)));
}

// A set-up whose broker was killed while it made the first mirror: the
// mirror is left half made, its record in the sandbox root, before its
// files came or once they had. The edit ("-d", in a window) names what
// is not yet copied, and Finish has the broker finish the mirror, copies
// the rest and syncs the workspace, telling what the broker finished as
// information, never as a failure; nothing is left to finish, neither
// the wizard's record nor the broker's.
TEST_F(WizardSandboxScreenTest, OnScreenAFirstMirrorCutWithItsBrokerIsFinishedWhenItIsEdited) {
  if (CutChild()) return PlayTheUserUntilKilled();
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  QxResult r = Central({"client", "-i", "-f"}, "Client: wsfm\nOwner: dev\nRoot: " + Home() +
                                                   "/devwsfm\nView:\n\t//depot/main/... //wsfm/main/...\n"
                                                   "\t//depot/rel/* //wsfm/rel/*\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const int central = LineCount(Central({"files", "//depot/main/...", "//depot/rel/*"}).out);
  ASSERT_GT(central, 0);
  const QStringList notes{"qxsandbox.firstmirror.*.note"};
  struct Cut {
    const char* name;
    bool after;
    const char* asked;  // a folder the question names
  } cuts[] = {
      // Its record, branch and stream written, nothing copied into it.
      {"sand_p:populate", false, "//depot/main/..."},
      // Its files copied, what follows the copy not done.
      {"sand_p:populate", true, "//depot/rel/*"},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(QStringLiteral("broker killed %1 %2").arg(c.after ? "after" : "before", c.name).toStdString());
    CutSandbox cut;
    CutBrokerAt({"-c", "wsfm"}, c.name, c.after, &cut);
    const RemovedAtEnd removed(Str(cut.root), Str(cut.location));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(QDir(cut.root).entryList(notes, QDir::Files | QDir::Hidden).size(), 1);

    WizardRun run;
    Wizard wizard(0);
    FinishingEdit edit;
    ASSERT_TRUE(EditToFinish(wizard, cut.root, edit));
    EXPECT_TRUE(edit.question.contains(c.asked)) << Str(edit.question);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.currentId() == Wizard::ReplicationPageId; }, kWaitMs))
        << Str(edit.told.join('|'));
    wizard.reject();
    // Told once, as what was done, in the wizard's words.
    ASSERT_EQ(edit.told.size(), 1) << Str(edit.told.join('|'));
    EXPECT_EQ(edit.told[0], "The mirror stream //streams/mirror, which a cut-short first copy had left half made, "
                            "was finished.")
        << Str(edit.told[0]);
    for (const char* stream : {"//streams/mirror/...", "//streams/local/..."})
      EXPECT_EQ(LineCount(At(cut.local, {"files", "-e", stream}, cut.dev).out), central) << stream;
    EXPECT_EQ(LineCount(At(cut.local, {"have"}, cut.dev).out), central);
    EXPECT_FALSE(QFileInfo::exists(cut.root + ".setup"));
    EXPECT_EQ(QDir(cut.root).entryList(notes, QDir::Files | QDir::Hidden), QStringList());
  }
}

// A set-up cut between its remote and its first copy: the remote depot
// names no central workspace, and nothing is in the mirror. Edited from
// the first page, it is said to be so; Finish opens the central server
// page with the sandbox's server and user fixed and no workspace, and the
// workspace picked again there gives the copies of a new sandbox, into the
// mirror, the local stream and the workspace folder.
TEST_F(WizardSandboxScreenTest, OnScreenASetUpCutBeforeItsFirstCopyIsFinishedFromTheCentralServerPage) {
  LinkedSandbox s;
  ASSERT_NO_FATAL_FAILURE(Link("unmirrored", "devnomirror", &s));
  const std::string& central = s.central;
  const std::string& local = s.local;
  const QString& ws = s.ws;
  const QString& root = s.root;
  const QxOptions& dev = s.dev;
  QxResult r;
  const int viewFiles = LineCount(Central({"files", "//depot/main/...", "//depot/rel/*"}).out);
  ASSERT_GE(viewFiles, 5);

  WizardRun run;
  Wizard wizard(0);
  QString question, grabbed;
  QStringList told;
  GuiTest::ModalWatch watch([&](QWidget* modal) {
    if (qobject_cast<UISandboxConfigExecuteDialog*>(modal)) return;
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) return;
    if (box->text().startsWith("The set-up of the sandbox")) {
      question = box->text();
      grabbed = GuiTest::SaveGrab(box, "question");
      for (QAbstractButton* b : box->buttons())
        if (b->text() == "Finish the Copies") b->click();
      return;
    }
    told << box->text();
    box->accept();
  });
  ASSERT_TRUE(wizard.init({"qxsandbox-config"}));
  SandboxConfigProgram::Show(wizard);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  auto* combo = wizard.page(Wizard::ActionPageId)->findChild<QComboBox*>("locationLineEdit");
  ASSERT_TRUE(combo);
  wizard.page(Wizard::ActionPageId)->findChild<QRadioButton*>("editRadioButton")->setChecked(true);
  combo->setCurrentIndex(combo->findText(root));
  ASSERT_GE(combo->currentIndex(), 0);
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::CentralServerPageId) << Str(told.join('|'));
  EXPECT_TRUE(question.contains(root)) << Str(question);
  EXPECT_TRUE(question.contains("cut short before its first copy")) << Str(question);
  EXPECT_FALSE(grabbed.isEmpty());
  QWidget* page = wizard.page(Wizard::CentralServerPageId);
  const QString address = QString::fromStdString(central);
  EXPECT_EQ(page->findChild<QLineEdit*>("hostLineEdit")->text() + ":" + page->findChild<QLineEdit*>("portLineEdit")->text(),
            address);
  for (const char* name : {"hostLineEdit", "portLineEdit", "userLineEdit"})
    EXPECT_FALSE(page->findChild<QLineEdit*>(name)->isEnabled()) << name;
  auto* workspace = page->findChild<QLineEdit*>("workspaceLineEdit");
  EXPECT_TRUE(workspace->isEnabled());
  EXPECT_EQ(workspace->text(), "");
  EXPECT_FALSE(GuiTest::SaveGrab(&wizard, "central").isEmpty());
  workspace->setText("ws");
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::ReplicationPageId) << Str(told.join('|'));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
  EXPECT_EQ(CheckedPaths(Replication(wizard)), (QStringList{"//depot/main/...", "//depot/rel/*"}));
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::SummaryPageId);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return CountDone(wizard); }, kWaitMs));
  EXPECT_EQ(Summary(wizard)->files(), viewFiles);
  wizard.button(QWizard::FinishButton)->click();
  EXPECT_EQ(wizard.result(), QDialog::Accepted) << Str(told.join('|'));
  EXPECT_EQ(told, QStringList());
  EXPECT_EQ(LineCount(At(local, {"files", "-e", "//streams/mirror/..."}, dev).out), viewFiles);
  EXPECT_EQ(LineCount(At(local, {"files", "-e", "//streams/local/..."}, dev).out), viewFiles);
  EXPECT_EQ(LineCount(At(local, {"have"}, dev).out), viewFiles);
  EXPECT_EQ(ReadHomeFile("unmirrored/ws/depot/main/m1.txt"), "central main/m1.txt\n");
  // The sandbox is linked as before: one remote, now with its mirror.
  const QxResult remotes = At(local, {"remotes"}, dev);
  EXPECT_EQ(LineCount(remotes.out), 1) << remotes.out;
  EXPECT_TRUE(RemoveSandbox(Str(root), Str(ws)));
}

// The central server goes away between the summary and Done: the remote
// step fails after init made the sandbox, the user is asked, and Yes takes
// the half-made sandbox away with its processes and the folders the run
// made.
TEST_F(WizardSandboxScreenTest, OnScreenAFailedRemoteStepOffersToRemoveTheHalfMadeSandbox) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  WizardRun run;
  Wizard wizard(0);
  QString port, location;
  QString shownLabel, grabbed;
  {
    Answers answers;
    ASSERT_TRUE(ToSummary(wizard, CentralServerPort(), port, location)) << Str(answers.texts.join('|'));
    ASSERT_FALSE(QFileInfo::exists(location)) << Str(location);
    const QString root = QXSandboxExecutor::qxsandboxRootDirectory(location);
    StopAtEnd(Str(root));
    const size_t processes = SandboxProcessCount();
    const std::vector<int> localPorts = LocalServerPorts();
    StopCentral();
    // While the question is open: what the step dialog shows.
    answers.onBox = [&](QMessageBox* box) {
      if (box->text() != "The sandbox was not set up completely. Remove it again?") return;
      if (auto* dialog = wizard.findChild<UISandboxConfigExecuteDialog*>()) {
        shownLabel = dialog->findChild<QLabel*>("commandLabel")->text();
        grabbed = GuiTest::SaveGrab(dialog);
      }
    };
    wizard.button(QWizard::FinishButton)->click();
    StartCentral();
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    ASSERT_EQ(answers.texts.size(), 3) << Str(answers.texts.join('|'));
    EXPECT_TRUE(answers.texts[0].startsWith("Command Step 3 of ")) << Str(answers.texts[0]);
    EXPECT_TRUE(answers.texts[0].contains("Setup remote...")) << Str(answers.texts[0]);
    EXPECT_EQ(answers.texts[1], "The sandbox was not set up completely. Remove it again?");
    EXPECT_EQ(answers.texts[2],
              "The sandbox " + root + " was removed. Its workspace folder " + location + " was removed too.");
    EXPECT_FALSE(grabbed.isEmpty());
    EXPECT_TRUE(shownLabel.endsWith("Setup remote...")) << Str(shownLabel);
    EXPECT_FALSE(ListedRoots().contains(root)) << Str(ListedRoots().join(' '));
    EXPECT_FALSE(PortAnswers(port.toInt()));
    // The removed sandbox's last processes end moments after its delete.
    EXPECT_TRUE(QxTest::WaitUntil([&] { return SandboxProcessCount() == processes; }, 20000))
        << SandboxProcessCount() << " processes, " << processes << " before";
    EXPECT_EQ(LocalServerPorts(), localPorts);
    EXPECT_FALSE(QFileInfo::exists(root)) << Str(root);
    EXPECT_FALSE(QFileInfo::exists(location)) << Str(location);
    // The default root's sandbox folder, which the run made, goes too.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(location).path())) << Str(location);
  }
  QDir(QFileInfo(location).path()).removeRecursively();
}

// Cancel confirmed while the last step writes a few hundred files into
// the workspace: the sandbox goes, and so do those files and every folder
// the run made, up to the default root's own sandbox folder.
TEST_F(WizardSandboxScreenTest, OnScreenACancelDuringTheLastStepLeavesNoFilesBehind) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  constexpr int kMany = 400;
  std::vector<std::string> add{"add"};
  for (int i = 0; i < kMany; ++i) {
    const std::string f = "many/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt";
    WriteHomeFile("cws/" + f, "many " + f + "\n");
    add.push_back(f);
  }
  QxResult r = Central(add);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ((r = Central({"submit", "-d", "many files"})).status, 0) << r.out << r.err;
  ASSERT_EQ((r = Central({"client", "-i", "-f"}, "Client: wsmany\nOwner: dev\nRoot: " + Home() +
                                                    "/devmany\nView:\n\t//depot/many/... //wsmany/many/...\n"))
                .status,
            0)
      << r.out << r.err;
  WizardRun run;
  Wizard wizard(0);
  QString port, location, shownLabel, grabbed;
  Answers answers("Integrating local...");
  answers.onBox = [&](QMessageBox* box) {
    if (box->text() != "Do you really want to cancel this process?") return;
    if (auto* dialog = wizard.findChild<UISandboxConfigExecuteDialog*>()) {
      shownLabel = dialog->findChild<QLabel*>("commandLabel")->text();
      grabbed = GuiTest::SaveGrab(dialog);
    }
  };
  ASSERT_TRUE(wizard.init({"qxsandbox-config", "-p", QString::fromStdString(CentralServerPort()), "-u", "dev", "-c",
                           "wsmany"}))
      << Str(answers.texts.join('|'));
  wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::PropertiesPageId);
  port = TakeFreePort(wizard);
  location = Properties(wizard)->getSandboxLocation();
  wizard.next();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return CountDone(wizard); }, kWaitMs));
  EXPECT_EQ(Summary(wizard)->files(), kMany);
  // The default root: a sandbox folder of its own under $HOME/sandboxes.
  const QString sandboxFolder = QFileInfo(location).path();
  ASSERT_EQ(QFileInfo(sandboxFolder).path(), QString::fromStdString(Home()) + "/sandboxes");
  ASSERT_FALSE(QFileInfo::exists(sandboxFolder));
  const QString root = QXSandboxExecutor::qxsandboxRootDirectory(location);
  StopAtEnd(Str(root));
  const size_t processes = SandboxProcessCount();
  wizard.button(QWizard::FinishButton)->click();
  EXPECT_EQ(wizard.result(), QDialog::Rejected);
  EXPECT_EQ(answers.texts, QStringList({"Do you really want to cancel this process?",
                                        "The sandbox " + root + " was removed. Its workspace folder " + location +
                                            " was removed too."}));
  EXPECT_TRUE(shownLabel.endsWith("Integrating local...")) << Str(shownLabel);
  EXPECT_FALSE(grabbed.isEmpty());
  EXPECT_FALSE(ListedRoots().contains(root)) << Str(ListedRoots().join(' '));
  EXPECT_FALSE(PortAnswers(port.toInt()));
  EXPECT_TRUE(QxTest::WaitUntil([&] { return SandboxProcessCount() == processes; }, 20000))
      << SandboxProcessCount() << " processes, " << processes << " before";
  QStringList left;
  for (QDirIterator it(location, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
       it.hasNext();)
    left << it.next();
  EXPECT_FALSE(QFileInfo::exists(location)) << left.size() << " left: " << Str(left.mid(0, 5).join(' '));
  EXPECT_FALSE(QFileInfo::exists(sandboxFolder)) << Str(sandboxFolder);
  QDir(sandboxFolder).removeRecursively();
}

// The CPU time of this process, all its threads, in milliseconds.
qint64 CpuMs() {
  struct rusage used;
  getrusage(RUSAGE_SELF, &used);
  return (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1000 +
         (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1000;
}

// The program started for dev's workspace, or on dev's linked sandbox
// ("-d"), mirrored or linked only, while the central server hangs
// (stopped, its port still taking connections): the window shows at once,
// the check sleeps while it waits, and it ends at its deadline with a word
// naming the server and the wait (no network advice: the server took the
// connection), or at once at Cancel, and the program with it. The wizard's
// wait is the first on central: the broker's check would wait its own.
TEST_F(WizardSandboxScreenTest, OnScreenAStoppedCentralServerIsAwaitedAsleepUntilItsDeadlineOrCancel) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  WizardRun run;
  LinkedSandbox linked;
  ASSERT_NO_FATAL_FAILURE(Link("silentedit", "devsilent", &linked));
  ASSERT_NO_FATAL_FAILURE(CopyMain(linked));
  // Linked, but no copy made yet: the edit picks the central workspace.
  LinkedSandbox unmirrored;
  ASSERT_NO_FATAL_FAILURE(Link("silentlink", "devsilentlink", &unmirrored));
  constexpr int kLimitMs = 4000;
  constexpr qint64 kGiveUpMs = 60000;
  const QStringList create{"qxsandbox-config", "-p", QString::fromStdString(CentralServerPort()), "-u", "dev",
                           "-c", "ws"};
  const QStringList edit{"qxsandbox-config", "-d", linked.root};
  const QStringList editUnmirrored{"qxsandbox-config", "-d", unmirrored.root};
  struct Case {
    const char* name;
    int limitMs;  // 0: the usual deadline
    bool cancel;
    QStringList args;
    int page;  // where the deadline's word is shown
  } cases[] = {{"deadline", kLimitMs, false, create, Wizard::CentralServerPageId},
               {"cancel", 0, true, create, -1},
               {"deadline at an edit", kLimitMs, false, edit, Wizard::ActionPageId},
               {"cancel at an edit", 0, true, edit, -1},
               {"deadline at an edit of a remote not yet copied", kLimitMs, false, editUnmirrored,
                Wizard::ActionPageId},
               {"cancel at an edit of a remote not yet copied", 0, true, editUnmirrored, -1}};
  PauseCentral();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerWait::SetLimitMsForTesting(c.limitMs);
    QElapsedTimer clock;
    clock.start();
    qint64 shownAt = -1, cpuAtShow = 0, waitingAt = -1, boxAt = -1, cpuAtBox = 0, cancelAt = -1, cpuAtCancel = 0;
    int pageAtBox = -2;
    QStringList boxes;
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (boxAt < 0) {
          boxAt = clock.elapsed();
          cpuAtBox = CpuMs();
        }
        boxes << box->text();
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* wizard = qobject_cast<Wizard*>(w)) pageAtBox = wizard->currentId();
      }
      static_cast<QDialog*>(modal)->accept();
    });
    QTimer user;
    bool gaveUp = false;
    QObject::connect(&user, &QTimer::timeout, [&] {
      // A wait without end is let go by the server coming back.
      if (!gaveUp && clock.elapsed() > kGiveUpMs) {
        gaveUp = true;
        ResumeCentral();
      }
      if (QApplication::activeModalWidget()) return;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* wizard = qobject_cast<Wizard*>(w);
        if (!wizard) continue;
        if (shownAt < 0 && wizard->isVisible()) {
          shownAt = clock.elapsed();
          cpuAtShow = CpuMs();
        }
        // The central server's wait, not the broker's an edit reads first.
        if (waitingAt < 0 && ServerWait::InProgress() &&
            ServerWait::WaitingFor() == QString::fromStdString(CentralServerPort()))
          waitingAt = clock.elapsed();
        if (!wizard->isVisible() || cancelAt >= 0) continue;
        const bool cancelNow = c.cancel ? waitingAt >= 0 && clock.elapsed() > waitingAt + 1500 : boxAt >= 0;
        if (cancelNow || clock.elapsed() > kGiveUpMs) {
          cancelAt = clock.elapsed();
          cpuAtCancel = CpuMs();
          wizard->reject();
        }
      }
    });
    user.start(20);
    QByteArray printed;
    QBuffer out(&printed);
    out.open(QIODevice::WriteOnly);
    const int code = SandboxConfigProgram::Run(c.args, out);
    const qint64 endedAt = clock.elapsed();
    user.stop();
    if (gaveUp) PauseCentral();
    qInstallMessageHandler(nullptr);
    Obj::SandboxExecutor::SetInstance(nullptr);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(printed, QByteArray());
    // The window shows before any answer could come: while the check
    // waits, before its deadline's word.
    EXPECT_GE(shownAt, 0);
    EXPECT_GE(waitingAt, shownAt);
    ASSERT_GE(cancelAt, 0);
    EXPECT_FALSE(gaveUp) << "the check never ended";
    if (c.cancel) {
      EXPECT_EQ(boxes, QStringList());
      // At once: before the deadline it would otherwise have waited for.
      EXPECT_LT(endedAt - waitingAt, ServerWait::LimitMs()) << "ended " << endedAt - cancelAt << " ms after Cancel";
      // Asleep while it waits: a small share of one core.
      EXPECT_LT(cpuAtCancel - cpuAtShow, (cancelAt - shownAt) / 4)
          << cpuAtCancel - cpuAtShow << " ms of CPU in " << cancelAt - shownAt << " ms";
    } else {
      EXPECT_EQ(boxes, QStringList{ServerWait::TimeoutText(QString::fromStdString(CentralServerPort()), kLimitMs)});
      EXPECT_EQ(pageAtBox, c.page);
      EXPECT_LT(shownAt, boxAt);
      EXPECT_GE(boxAt, kLimitMs);
      EXPECT_LT(boxAt, kLimitMs + 8000);
      EXPECT_LT(cpuAtBox - cpuAtShow, (boxAt - shownAt) / 4)
          << cpuAtBox - cpuAtShow << " ms of CPU in " << boxAt - shownAt << " ms";
    }
  }
  ServerWait::SetLimitMsForTesting(0);
  ResumeCentral();
  EXPECT_TRUE(RemoveSandbox(Str(linked.root), Str(linked.ws)));
  EXPECT_TRUE(RemoveSandbox(Str(unmirrored.root), Str(unmirrored.ws)));
}

// The central server stopped (SIGSTOP) while the steps copy its first
// folder: the step waits no longer than the pages would, which is the wait
// it states, names the server it waits for meanwhile, says which server
// did not answer and offers to remove the half-made sandbox; or Cancel
// ends the wait at once, and the rollback removes the sandbox, stops what
// the broker still ran for it, and says so.
TEST_F(WizardSandboxScreenTest, OnScreenAStoppedCentralServerDuringTheStepsEndsAtItsDeadlineOrAtCancel) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  WizardRun run;
  constexpr int kLimitMs = 4000;
  struct Case {
    const char* name;
    int limitMs;  // 0: the usual deadline
    bool cancel;
    const char* pauseAt;  // the step during which the central server stops
  } cases[] = {{"cancel", 0, true, "Integrating //depot/main/..."},
               {"cancel at the remote", 0, true, "Setup remote..."},
               {"deadline", kLimitMs, false, "Integrating //depot/main/..."},
               {"deadline at the remote", kLimitMs, false, "Setup remote..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wizard wizard(0);
    QString port, location;
    {
      Answers quiet;
      ASSERT_TRUE(ToSummary(wizard, CentralServerPort(), port, location)) << Str(quiet.texts.join('|'));
    }
    const QString root = QXSandboxExecutor::qxsandboxRootDirectory(location);
    StopAtEnd(Str(root));
    const size_t processes = SandboxProcessCount();
    ServerWait::SetLimitMsForTesting(c.limitMs);
    QElapsedTimer clock;
    qint64 pausedAt = -1, cancelAt = -1, firstBoxAt = -1;
    QStringList texts;
    // What the dialog says under the step while it waits.
    QString waitShown;
    QString grabbed;
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      if (qobject_cast<UISandboxConfigExecuteDialog*>(modal)) return;
      if (firstBoxAt < 0) firstBoxAt = clock.elapsed();
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) {
        texts << QString::fromLatin1(modal->metaObject()->className());
        static_cast<QDialog*>(modal)->accept();
        return;
      }
      texts << box->text();
      if (texts.size() == 1) grabbed = GuiTest::SaveGrab(box, c.name);
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
        yes->click();
      } else {
        box->accept();
      }
    });
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      auto* dialog = wizard.findChild<UISandboxConfigExecuteDialog*>();
      auto* label = dialog ? dialog->findChild<QLabel*>("commandLabel") : nullptr;
      if (!label || !dialog->isVisible()) return;
      auto* wait = dialog->findChild<QLabel*>("waitLabel");
      if (wait && wait->isVisible() && waitShown.isEmpty()) waitShown = wait->text();
      if (pausedAt < 0 && label->text().contains(c.pauseAt)) {
        PauseCentral();
        pausedAt = clock.elapsed();
      }
      if (c.cancel && pausedAt >= 0 && cancelAt < 0 && clock.elapsed() > pausedAt + 1500) {
        cancelAt = clock.elapsed();
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
      }
      // A wait without end is let go by the server coming back.
      if (pausedAt >= 0 && clock.elapsed() > pausedAt + 90000) ResumeCentral();
    });
    user.start(5);
    clock.start();
    wizard.button(QWizard::FinishButton)->click();
    const qint64 endedAt = clock.elapsed();
    user.stop();
    ResumeCentral();
    ServerWait::SetLimitMsForTesting(0);
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    ASSERT_GE(pausedAt, 0) << Str(texts.join('|'));
    const QString removed =
        "The sandbox " + root + " was removed. Its workspace folder " + location + " was removed too.";
    if (c.cancel) {
      EXPECT_EQ(texts, (QStringList{"Do you really want to cancel this process?", removed}));
      // At once, and the rollback waits for no server: sooner than the
      // deadline of any wait.
      EXPECT_LT(endedAt - cancelAt, ServerWait::LimitMs()) << "ended " << endedAt - cancelAt << " ms after Cancel";
    } else {
      ASSERT_EQ(texts.size(), 3) << Str(texts.join('|'));
      EXPECT_TRUE(texts[0].contains(c.pauseAt)) << Str(texts[0]);
      EXPECT_TRUE(texts[0].contains(ServerWait::TimeoutText(QString::fromStdString(CentralServerPort()), kLimitMs)))
          << Str(texts[0]);
      EXPECT_EQ(texts[1], "The sandbox was not set up completely. Remove it again?");
      EXPECT_EQ(texts[2], removed);
      // The wait it states, from the server's stop: never more, but for
      // the time events take.
      EXPECT_GE(firstBoxAt, kLimitMs);
      EXPECT_LT(firstBoxAt - pausedAt, kLimitMs + 3000) << firstBoxAt - pausedAt << " ms";
      // Told once a third of the limit has passed without a word.
      const QRegularExpression told("^No word of this step for ([0-9]+) s: waiting for the server " +
                                    QRegularExpression::escape(QString::fromStdString(CentralServerPort())) +
                                    " to answer\\.$");
      const QRegularExpressionMatch said = told.match(waitShown);
      ASSERT_TRUE(said.hasMatch()) << Str(waitShown);
      EXPECT_GE(said.captured(1).toInt(), kLimitMs / 3 / 1000) << Str(waitShown);
      // The rollback waits for no server: sooner than the deadline of any
      // wait.
      EXPECT_LT(endedAt - firstBoxAt, ServerWait::LimitMs()) << "the rollback took " << endedAt - firstBoxAt << " ms";
    }
    EXPECT_FALSE(grabbed.isEmpty());
    EXPECT_FALSE(ListedRoots().contains(root)) << Str(ListedRoots().join(' '));
    EXPECT_FALSE(PortAnswers(port.toInt()));
    EXPECT_TRUE(QxTest::WaitUntil([&] { return SandboxProcessCount() == processes; }, 20000))
        << SandboxProcessCount() << " processes, " << processes << " before";
    EXPECT_FALSE(QFileInfo::exists(location));
    QDir(QFileInfo(location).path()).removeRecursively();
  }
}

// The central server stopped (SIGSTOP) as the replication page is left:
// the summary's count of the files to copy waits no longer than the
// pages would, then says it is unknown and which server did not answer,
// and Done stays open with the copies kept.
TEST_F(WizardSandboxScreenTest, OnScreenAStoppedCentralServerLeavesTheSummarysCountUnknownAtItsDeadline) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  WizardRun run;
  constexpr int kLimitMs = 3000;
  Wizard wizard(0);
  Answers answers;
  ASSERT_TRUE(wizard.init({"qxsandbox-config", "-p", QString::fromStdString(CentralServerPort()), "-u", "dev", "-c",
                           "ws"}));
  SandboxConfigProgram::Show(wizard);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.currentId() == Wizard::ReplicationPageId; }, kWaitMs));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
  ServerWait::SetLimitMsForTesting(kLimitMs);
  PauseCentralWholly();
  QElapsedTimer clock;
  clock.start();
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::PropertiesPageId) << Str(answers.texts.join('|'));
  ASSERT_FALSE(TakeFreePort(wizard).isEmpty());
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::SummaryPageId) << Str(answers.texts.join('|'));
  const bool ended = QxTest::WaitUntil([&] { return Summary(wizard)->files() < 0; }, 2 * kLimitMs + 20000);
  const qint64 endedAt = clock.elapsed();
  const QString shown = GuiTest::TextOf(Summary(wizard), "centralServerFilesSummaryValueLabel");
  const QString grabbed = GuiTest::SaveGrab(&wizard);
  ResumeCentralWholly();
  ServerWait::SetLimitMsForTesting(0);
  ASSERT_TRUE(ended) << Str(shown);
  EXPECT_GE(endedAt, kLimitMs);
  EXPECT_EQ(shown, "Unknown: " + ServerWait::TimeoutText(QString::fromStdString(CentralServerPort()), kLimitMs));
  EXPECT_FALSE(grabbed.isEmpty());
  EXPECT_TRUE(wizard.button(QWizard::FinishButton)->isEnabled());
  QStringList labels;
  for (const QStringList& step : wizard.getCommandList()) labels << CommandStep::Label(step);
  EXPECT_TRUE(labels.contains("Integrating //depot/main/...")) << Str(labels.join('|'));
  EXPECT_EQ(answers.texts, QStringList());
  wizard.reject();
}

// The sandbox's broker killed (SIGKILL) while it copies the first folder
// for the steps, its central server stopped meanwhile: what it forked ends
// with it, so the step fails instead of the set-up being told a success,
// in words; the sandbox kept on the user's word starts again at its edit,
// which finishes the copies.
TEST_F(WizardSandboxScreenTest, OnScreenABrokerKilledDuringTheStepsTakesItsWorkersAlong) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  WizardRun run;
  const int viewFiles = LineCount(Central({"files", "//depot/main/...", "//depot/rel/*"}).out);
  QString port, location, root;
  std::vector<pid_t> killed;
  QStringList texts;
  {
    Wizard wizard(0);
    {
      Answers quiet;
      ASSERT_TRUE(ToSummary(wizard, CentralServerPort(), port, location)) << Str(quiet.texts.join('|'));
    }
    root = QXSandboxExecutor::qxsandboxRootDirectory(location);
    StopAtEnd(Str(root));
    QString grabbed;
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      if (qobject_cast<UISandboxConfigExecuteDialog*>(modal)) return;
      if (auto* errors = qobject_cast<UIMessageErrorsBox*>(modal)) {
        texts << errors->windowTitle() + ": " + errors->messages().join('|');
        grabbed = GuiTest::SaveGrab(errors, "errors");
        errors->accept();
        return;
      }
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return;
      texts << box->text();
      // The sandbox is kept, for its edit.
      if (QAbstractButton* no = box->button(QMessageBox::No)) {
        no->click();
      } else {
        box->accept();
      }
    });
    bool paused = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      auto* dialog = wizard.findChild<UISandboxConfigExecuteDialog*>();
      auto* label = dialog ? dialog->findChild<QLabel*>("commandLabel") : nullptr;
      if (!killed.empty() || !label || !label->text().contains("Integrating //depot/main/...")) return;
      if (!paused) PauseCentral();
      paused = true;
      // Once the broker has the copy, with the worker that serves it.
      QFile audit(root + "/qxsandbox.audit.log");
      if (!audit.open(QIODevice::ReadOnly) || !audit.readAll().contains("copy //remote/depot/main/...")) return;
      killed = BrokerProcessesOf(Str(root));
      if (!killed.empty()) ::kill(killed.front(), SIGKILL);
      ResumeCentral();
    });
    user.start(2);
    wizard.button(QWizard::FinishButton)->click();
    user.stop();
    ResumeCentral();
    EXPECT_EQ(wizard.result(), QDialog::Rejected) << Str(texts.join('|'));
    ASSERT_GE(killed.size(), 2u) << "the accepting broker and the worker of the copy";
    EXPECT_FALSE(grabbed.isEmpty());
  }
  ASSERT_EQ(texts.size(), 3) << Str(texts.join('|'));
  // Once, as the sandbox's broker's going, with its cure: whether it was
  // seen stopped or only gone from the step's connection is the race of
  // its workers' end.
  const QString step = "Command Step 5 of 7: Integrating //depot/main/...: ";
  const QString cure = " If you keep the sandbox, \"qxsandbox-config -d " + root +
                       "\" starts it again and finishes its set-up.";
  const QString broker = "The sandbox's broker at localhost:" + port;
  EXPECT_TRUE(texts[0] == step + broker + " stopped during this step." + cure ||
              texts[0] == step + broker + " ended this step's connection." + cure)
      << Str(texts[0]);
  EXPECT_EQ(texts[1], "The sandbox was not set up completely. Remove it again?");
  EXPECT_TRUE(texts[2].startsWith("The sandbox " + root + " was left as it is")) << Str(texts[2]);
  // Nothing the killed broker forked is left.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return BrokerProcessesOf(Str(root)).empty(); }, 20000))
      << BrokerProcessesOf(Str(root)).size() << " left";
  EXPECT_FALSE(PortAnswers(port.toInt()));

  // Its edit starts it again and finishes what the record names.
  Wizard wizard(0);
  FinishingEdit edit;
  ASSERT_TRUE(EditToFinish(wizard, root, edit));
  const QString& question = edit.question;
  const QStringList& told = edit.told;
  EXPECT_EQ(told, QStringList());
  EXPECT_TRUE(question.contains("//depot/rel/*")) << Str(question);
  EXPECT_EQ(wizard.currentId(), Wizard::ReplicationPageId);
  wizard.reject();
  const std::string local = "localhost:" + Str(port);
  EXPECT_EQ(LineCount(At(local, {"files", "-e", "//streams/local/..."}, AsDev()).out), viewFiles);
  EXPECT_EQ(LineCount(At(local, {"have"}, AsDev()).out), viewFiles);
  EXPECT_TRUE(RemoveSandbox(Str(root), Str(location)));
}

// A workspace whose view maps depot folders and a stream's path, less one
// file: the tree offers the depot's folders, and both the replication page
// and the summary say, before Done, that the stream's path is not copied
// and why, rather than leaving it out without a word.
TEST_F(WizardSandboxScreenTest, OnScreenAStreamPathOfAWorkspaceViewIsSaidToBeLeftOut) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  const std::string central = CentralServerPort();
  if (Central({"files", "//streams/s4/a.txt"}).out.find("//streams/s4/a.txt") != 0) {
    QxResult r = Central({"stream", "-i"}, "Stream: //streams/s4\nOwner: alice\nName: s4\nParent: none\n"
                                           "Type: mainline\nPaths:\n\tshare ...\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Home() + "/s4ws")));
    r = Central({"client", "-i"}, "Client: s4ws\nOwner: alice\nRoot: " + Home() + "/s4ws\nStream: //streams/s4\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    QxOptions inStream;
    inStream.client = "s4ws";
    inStream.dir = "s4ws";
    for (const char* f : {"a.txt", "b.txt"}) WriteHomeFile(std::string("s4ws/") + f, std::string("stream ") + f + "\n");
    ASSERT_EQ((r = At(central, {"add", "a.txt", "b.txt"}, inStream)).status, 0) << r.out << r.err;
    ASSERT_EQ((r = At(central, {"submit", "-d", "stream files"}, inStream)).status, 0) << r.out << r.err;
  }
  QxResult r = Central({"client", "-i", "-f"}, "Client: wsmixed\nOwner: dev\nRoot: " + Home() +
                                                   "/devwsmixed\nView:\n\t//depot/main/... //wsmixed/main/...\n"
                                                   "\t//streams/s4/... //wsmixed/s4/...\n"
                                                   "\t-//depot/main/m1.txt //wsmixed/main/m1.txt\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  WizardRun run;
  Wizard wizard(0);
  Answers answers;
  ASSERT_TRUE(wizard.init({"qxsandbox-config", "-p", QString::fromStdString(central), "-u", "dev", "-c", "wsmixed"}));
  SandboxConfigProgram::Show(wizard);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.currentId() == Wizard::ReplicationPageId; }, kWaitMs));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
  QTest::qWait(100);
  EXPECT_FALSE(GuiTest::SaveGrab(&wizard, "replication").isEmpty());
  auto* note = Replication(wizard)->findChild<QLabel*>("notReplicatedLabel");
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(note->text().startsWith("Not replicated: //streams/s4/... (")) << Str(note->text());
  EXPECT_EQ(CheckedPaths(Replication(wizard)).filter("streams"), QStringList());
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::PropertiesPageId);
  ASSERT_FALSE(TakeFreePort(wizard).isEmpty());
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::SummaryPageId);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return CountDone(wizard); }, kWaitMs));
  QTest::qWait(100);
  EXPECT_FALSE(GuiTest::SaveGrab(&wizard, "summary").isEmpty());
  EXPECT_EQ(GuiTest::TextOf(Summary(wizard), "notReplicatedLabel"), note->text());
  EXPECT_TRUE(Summary(wizard)->findChild<QLabel*>("notReplicatedLabel")->isVisible());
  EXPECT_EQ(answers.texts, QStringList());
  wizard.reject();
}

// The port the properties page found free is taken before Done by another
// program's connection (its end bound there): the init cannot listen and
// makes nothing, and the wizard, leaving nothing either, goes back to the
// properties page naming the port, with every other choice kept; another
// port then makes the sandbox.
TEST_F(WizardSandboxScreenTest, OnScreenAPortTakenAfterItsCheckLeadsBackToThePropertiesPage) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  WizardRun run;
  Wizard wizard(0);
  QString port, location;
  Answers answers;
  ASSERT_TRUE(ToSummary(wizard, CentralServerPort(), port, location)) << Str(answers.texts.join('|'));
  const QString root = QXSandboxExecutor::qxsandboxRootDirectory(location);
  StopAtEnd(Str(root));
  // Once it can be: the broker's check of the port listened there just
  // before.
  QTcpSocket other;
  ASSERT_TRUE(QxTest::WaitUntil(
      [&] {
        return other.bind(QHostAddress::LocalHost, static_cast<quint16>(port.toInt()), QAbstractSocket::DontShareAddress);
      },
      kWaitMs));
  const QStringList central = toHostAndPort(QString::fromStdString(CentralServerPort()));
  other.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(central.value(1).toInt()));
  ASSERT_TRUE(other.waitForConnected(kWaitMs));
  wizard.button(QWizard::FinishButton)->click();
  EXPECT_TRUE(wizard.isVisible());
  ASSERT_EQ(wizard.currentId(), Wizard::PropertiesPageId) << Str(answers.texts.join('|'));
  EXPECT_EQ(answers.texts, QStringList{"Another program holds the port " + port +
                                       ", so the sandbox was not made: nothing of it was left. Choose another port."});
  // Not even the default root's sandbox folder, which the run's record made.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(location).path())) << Str(location);
  QTest::qWait(100);
  EXPECT_FALSE(GuiTest::SaveGrab(&wizard, "properties").isEmpty());
  auto* edit = Properties(wizard)->findChild<QLineEdit*>(QStringLiteral("portLineEdit"));
  EXPECT_EQ(wizard.focusWidget(), edit);
  EXPECT_EQ(edit->selectedText(), port);
  EXPECT_EQ(Properties(wizard)->getUser(), "dev");
  EXPECT_FALSE(ListedRoots().contains(root));
  EXPECT_FALSE(QFileInfo::exists(root));
  // Another port, and the same choices make the sandbox.
  const QString second = TakeFreePort(wizard);
  const QString secondRoot = QXSandboxExecutor::qxsandboxRootDirectory(Properties(wizard)->getSandboxLocation());
  StopAtEnd(Str(secondRoot));
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::SummaryPageId);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return CountDone(wizard); }, kWaitMs));
  wizard.button(QWizard::FinishButton)->click();
  EXPECT_EQ(wizard.result(), QDialog::Accepted) << Str(answers.texts.join('|'));
  EXPECT_EQ(LineCount(At("localhost:" + Str(second), {"files", "//streams/local/..."}, AsDev()).out),
            LineCount(Central({"files", "//depot/main/...", "//depot/rel/*"}).out));
  EXPECT_TRUE(RemoveSandbox(Str(secondRoot), Str(Properties(wizard)->getSandboxLocation())));
  QDir(QFileInfo(location).path()).removeRecursively();
}

// A port another of the user's sandboxes took after the check (made at
// it while this wizard shows its summary, as a second wizard's run does),
// running, stopped again, or with its init cut short (listed then only by
// "list -a", as one under way is): the first Done says which sandbox of
// hers in words and leads back to the properties page, nothing of this
// run left; the other sandbox keeps serving its own root.
TEST_F(WizardSandboxScreenTest, OnScreenAPortAnotherSandboxTookAfterItsCheckIsSaidAtTheFirstDone) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  WizardRun run;
  enum Taker { Running, Stopped, InitCut };
  for (const Taker taker : {Running, Stopped, InitCut}) {
    const bool running = taker == Running;
    const char* name = taker == Running ? "running" : taker == Stopped ? "stopped" : "initcut";
    SCOPED_TRACE(name);
    Wizard wizard(0);
    QString port, location;
    Answers answers;
    ASSERT_TRUE(ToSummary(wizard, CentralServerPort(), port, location)) << Str(answers.texts.join('|'));
    const QString root = QXSandboxExecutor::qxsandboxRootDirectory(location);
    const QString folder = QString::fromStdString(Home()) + "/taker-" + name;
    const QString otherRoot = folder + "/.qxsandbox";
    ASSERT_TRUE(QDir().mkpath(folder + "/ws"));
    if (taker == InitCut) {
      RunInitKilledAfterItsRecord(folder, BinDir(), {"-p", port, "-u", "dev", "-c", "devcutinit", "-r", otherRoot,
                                                     "-R", folder + "/ws", "-C", "none"});
      StopAtEnd(Str(otherRoot));
      ASSERT_TRUE(QFileInfo::exists(otherRoot + "/qxsandbox.init.lock"));
      ASSERT_FALSE(ListedRoots().contains(otherRoot));
    } else {
      const BrokerRun other = RunBroker({"init", "-p", port, "-u", "dev", "-c", running ? "devon" : "devoff", "-r",
                                         otherRoot, "-R", folder + "/ws", "-C", "none"});
      ASSERT_EQ(other.code, 0) << Str(other.said);
      StopAtEnd(Str(otherRoot));
    }
    if (taker == Stopped) {
      const BrokerRun stopped = RunBroker({"stop", "-r", otherRoot});
      ASSERT_TRUE(QxTest::WaitUntil([&] { return !PortAnswers(port.toInt()); }, kWaitMs)) << Str(stopped.said);
    }
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.currentId(), Wizard::PropertiesPageId) << Str(answers.texts.join('|'));
    EXPECT_EQ(answers.texts, QStringList{"Your sandbox " + otherRoot + " uses the port " + port +
                                         ", so the sandbox was not made: nothing of it was left. Choose another "
                                         "port."});
    EXPECT_FALSE(GuiTest::SaveGrab(&wizard, name).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_FALSE(ListedRoots().contains(root));
    if (taker != InitCut) {
      EXPECT_TRUE(ListedRoots().contains(otherRoot)) << Str(ListedRoots().join(' '));
    }
    if (running) {
      const QxResult info = At("localhost:" + Str(port), {"info"}, AsDev());
      EXPECT_NE(info.out.find("Server root: " + Str(otherRoot)), std::string::npos) << info.out << info.err;
    }
    wizard.reject();
    // The suite's cases share the list.
    EXPECT_TRUE(RemoveSandbox(Str(otherRoot), Str(folder + "/ws")));
  }
}

// A stream picked first, then Go Back and a workspace chosen instead: the
// replication page names the workspace alone, not the stream picked before.
TEST_F(WizardSandboxScreenTest, OnScreenTheCentralServerLineForgetsAStreamReplacedByAWorkspace) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  QxResult r = Central({"stream", "-i"}, "Stream: //streams/s7\nOwner: dev\nName: s7\nParent: none\nType: mainline\n"
                                         "Paths:\n\tshare ...\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  WizardRun run;
  Wizard wizard(0);
  Answers answers;
  const QString central = QString::fromStdString(CentralServerPort());
  ASSERT_TRUE(wizard.init({"qxsandbox-config", "-p", central, "-u", "dev", "-S", "//streams/s7"}));
  SandboxConfigProgram::Show(wizard);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.currentId() == Wizard::ReplicationPageId; }, kWaitMs));
  auto* line = Replication(wizard)->findChild<ElidedLabel*>("centralServerValueLabel");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text(), central + " user:dev stream:s7 (//streams/s7)");
  wizard.back();
  ASSERT_EQ(wizard.currentId(), Wizard::CentralServerPageId);
  QWidget* page = wizard.page(Wizard::CentralServerPageId);
  page->findChild<QRadioButton*>("workspaceRadioButton")->setChecked(true);
  page->findChild<QLineEdit*>("workspaceLineEdit")->setText("ws");
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::ReplicationPageId) << Str(answers.texts.join('|'));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
  QTest::qWait(100);
  EXPECT_FALSE(GuiTest::SaveGrab(&wizard).isEmpty());
  EXPECT_EQ(line->text(), central + " user:dev workspace:ws");
  EXPECT_EQ(answers.texts, QStringList());
  wizard.reject();
}

// A command-line start waiting on a central server that does not answer,
// for a new sandbox ("-p") or the edit of a linked one ("-d"): the page it
// waits on names the server and the wait, not a blank page.
TEST_F(WizardSandboxScreenTest, OnScreenACommandLineStartSaysWhichServerItWaitsFor) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  // A sandbox of dev's that mirrors a folder of the central server.
  LinkedSandbox linked;
  ASSERT_NO_FATAL_FAILURE(Link("waited", "devwaited", &linked));
  QxResult r = At(linked.local, {"copy", "//remote/depot/main/...", "//streams/mirror/depot/main/..."}, linked.dev);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  WizardRun run;
  const QString central = QString::fromStdString(CentralServerPort());
  const struct Case {
    const char* name;
    QStringList arguments;
    int page;
    QString title;
  } cases[] = {{"-p", {"-p", central, "-u", "dev", "-c", "ws"}, Wizard::CentralServerPageId,
                "Checking the central server " + central + " for dev..."},
               {"-d", {"-d", linked.root}, Wizard::ActionPageId,
                "Checking the central server " + QString::fromStdString(linked.central) + " for dev..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wizard wizard(0);
    ASSERT_TRUE(wizard.init(QStringList{"qxsandbox-config"} + c.arguments));
    // Its children too: a connection the first case left open would
    // answer the second.
    PauseCentralWholly();
    // The check waits inside the walk's own event loop: the user looks from
    // a timer, and Cancel ends the wait.
    bool waiting = false;
    QString grabbed, title;
    int page = -2;
    QElapsedTimer clock;
    clock.start();
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) static_cast<QDialog*>(modal)->accept();
      // The central server's own wait, not one of the sandbox's before it.
      const bool centralWait = ServerWait::WaitingFor().section(':', -1) == central.section(':', -1);
      if (!wizard.isVisible() || (!centralWait && clock.elapsed() < kWaitMs)) return;
      waiting = centralWait;
      grabbed = GuiTest::SaveGrab(&wizard);
      page = wizard.currentId();
      title = wizard.currentPage() ? wizard.currentPage()->title() : QString();
      user.stop();
      wizard.reject();
    });
    user.start(200);
    SandboxConfigProgram::Show(wizard);
    QxTest::WaitUntil([&] { return !user.isActive(); }, 2 * kWaitMs);
    user.stop();
    ResumeCentralWholly();
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(grabbed.isEmpty());
    EXPECT_EQ(page, c.page);
    EXPECT_EQ(title, c.title);
  }
  EXPECT_TRUE(RemoveSandbox(Str(linked.root), Str(linked.ws)));
}

// The X window manager's hints of a window, as xprop prints them.
QString NormalHints(QWidget* w) {
  QProcess xprop;
  xprop.start("xprop", {"-id", QString::number(w->winId()), "WM_NORMAL_HINTS"});
  if (!xprop.waitForFinished(10000)) return "xprop did not end";
  return QString::fromUtf8(xprop.readAllStandardOutput());
}

// Started from the command line with a central server to check, twenty
// times over, the window opens as the default start places it: centred on
// the screen with room above for a title bar, at the position it gives
// the window manager, and it keeps its place and size while it walks to
// its start page (a window that moves or grows while it is being mapped
// may be put at the screen's corner).
TEST_F(WizardSandboxScreenTest, OnScreenACommandLineStartOpensCentredLikeTheDefaultStart) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  // The login dialog of the program itself, over the window.
  WizardRun run(false);
  GuiTest::ModalWatch login([](QWidget* modal) {
    auto* field = modal->findChild<QLineEdit*>();
    if (!field || !modal->inherits("Gui::PasswordDialog")) return;
    field->setText(QString::fromLatin1(kPassword));
    static_cast<QDialog*>(modal)->accept();
  });
  struct Case {
    const char* name;
    QStringList arguments;
    int starts;
  };
  const Case cases[] = {
      {"default", {"qxsandbox-config"}, 1},
      {"command line",
       {"qxsandbox-config", "-p", QString::fromStdString(CentralServerPort()), "-u", "dev", "-c", "ws"}, 20},
  };
  for (const Case& c : cases) {
    for (int start = 0; start < c.starts; ++start) {
      SCOPED_TRACE(QStringLiteral("%1, start %2").arg(QLatin1String(c.name)).arg(start + 1).toStdString());
      Wizard wizard(0);
      ASSERT_TRUE(wizard.init(c.arguments));
      // Nothing asked before the window shows, which would make it early.
      EXPECT_FALSE(wizard.testAttribute(Qt::WA_WState_Created));
      SandboxConfigProgram::Show(wizard);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
      const QRect shown = wizard.geometry();
      const QString hints = NormalHints(&wizard);
      ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.startPage() <= 0; }, kWaitMs)) << wizard.currentId();
      if (wizard.currentId() == Wizard::ReplicationPageId) {
        ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
      }
      QTest::qWait(100);
      const QRect screen = wizard.screen()->availableGeometry();
      const QRect frame = wizard.frameGeometry();
      EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                          << frame.height();
      // Centred, with room above for a title bar.
      EXPECT_GT(frame.top(), screen.top() + 30);
      EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 20) << frame.x();
      // The window manager is given the position shown, and the walk
      // neither moved nor resized the window.
      EXPECT_TRUE(hints.contains(QStringLiteral("location: %1, %2").arg(shown.x()).arg(shown.y()))) << Str(hints);
      EXPECT_EQ(wizard.geometry(), shown)
          << shown.width() << "x" << shown.height() << " became " << wizard.width() << "x" << wizard.height();
      if (start == 0) {
        EXPECT_FALSE(GuiTest::SaveGrab(&wizard, c.name).isEmpty());
      }
      wizard.reject();
    }
  }
}

// Whether the window lies within its screen's available area with its
// Next or Done and Cancel buttons in sight; what is wrong when it is not.
QString OffScreen(Wizard& wizard) {
  const QRect screen = wizard.screen()->availableGeometry();
  if (!screen.contains(wizard.frameGeometry()))
    return QStringLiteral("page %1: %2x%3 at %4,%5 on a screen of %6x%7")
        .arg(wizard.currentId())
        .arg(wizard.frameGeometry().width())
        .arg(wizard.frameGeometry().height())
        .arg(wizard.frameGeometry().x())
        .arg(wizard.frameGeometry().y())
        .arg(screen.width())
        .arg(screen.height());
  const QWizard::WizardButton forward =
      wizard.currentId() == Wizard::SummaryPageId ? QWizard::FinishButton : QWizard::NextButton;
  for (const QWizard::WizardButton which : {forward, QWizard::CancelButton}) {
    QAbstractButton* b = wizard.button(which);
    const QRect at(b->mapTo(&wizard, QPoint(0, 0)), b->size());
    if (!b->isVisible() || !wizard.rect().contains(at))
      return QStringLiteral("page %1: the button %2 is out of sight").arg(wizard.currentId()).arg(b->text());
  }
  return QString();
}

// A stream of a 200-character name on a small screen at twice the size
// (1024x768 at a scale of 2 leaves 512x384, 800x600 leaves 400x300): on
// every page up to the summary the window stays within the screen with
// its buttons in sight, the page takes most of its width (no band is
// kept for a side picture there is no room for), and the long name is
// elided with the whole of it in the tool tip. The window is made in a
// child of this program under an X server of each size.
TEST_F(WizardSandboxScreenTest, OnScreenALongStreamOnASmallScreenAtScaleTwoKeepsTheWindowOnTheScreen) {
  const QString screenSize = qEnvironmentVariable("QX_WIZARD_SMALL_SCREEN");
  if (screenSize.isEmpty()) {
    for (const char* size : {"1024x768", "800x600"}) {
      SCOPED_TRACE(size);
      QProcess child;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("QX_WIZARD_SMALL_SCREEN", size);
      env.insert("QT_SCALE_FACTOR", "2");
      env.insert("QT_QPA_PLATFORM", "xcb");
      env.remove("DISPLAY");
      child.setProcessEnvironment(env);
      child.setProcessChannelMode(QProcess::MergedChannels);
      const QString self = QFileInfo("/proc/self/exe").symLinkTarget();
      const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
      child.start("xvfb-run", {"-a", "-s", QStringLiteral("-screen 0 %1x24").arg(size), self,
                               QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
      ASSERT_TRUE(child.waitForFinished(600000)) << "the child did not end";
      const QString said = QString::fromUtf8(child.readAll());
      EXPECT_EQ(child.exitCode(), 0) << Str(said.right(6000));
      EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << Str(said.right(6000));
    }
    return;
  }
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  const QString stream = "//streams/" + QString(190, 'l');
  QxResult r = Central({"stream", "-i"}, "Stream: " + Str(stream) +
                                             "\nOwner: dev\nName: long\nParent: none\nType: mainline\n"
                                             "Options: allsubmit unlocked notoparent nofromparent\n"
                                             "Paths:\n\tshare ...\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  WizardRun run;
  Wizard wizard(0);
  Answers answers;
  ASSERT_TRUE(wizard.init({"qxsandbox-config", "-p", QString::fromStdString(CentralServerPort()), "-u", "dev",
                           "-S", stream}));
  SandboxConfigProgram::Show(wizard);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  ASSERT_EQ(wizard.screen()->availableGeometry().size(),
            QSize(screenSize.section('x', 0, 0).toInt() / 2, screenSize.section('x', 1, 1).toInt() / 2));
  QStringList wrong;
  const auto look = [&](const char* name) {
    QTest::qWait(200);
    const QString off = OffScreen(wizard);
    if (!off.isEmpty()) wrong << off;
    const auto* scroll = wizard.currentPage()->findChild<QScrollArea*>(QStringLiteral("pageScrollArea"));
    EXPECT_TRUE(scroll && scroll->width() >= wizard.width() * 3 / 4)
        << name << ": the page is " << (scroll ? scroll->width() : 0) << " of " << wizard.width();
    const QString grabbed = GuiTest::SaveGrab(&wizard, QString(name) + "-" + screenSize);
    EXPECT_FALSE(grabbed.isEmpty());
    EXPECT_LE(QImage(grabbed).width(), 1024) << name;
    EXPECT_LE(QImage(grabbed).height(), 768) << name;
  };
  look("start");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.currentId() == Wizard::ReplicationPageId; }, kWaitMs))
      << wizard.currentId() << " " << Str(answers.texts.join('|'));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
  look("replication");
  auto* central = Replication(wizard)->findChild<ElidedLabel*>("centralServerValueLabel");
  ASSERT_TRUE(central);
  EXPECT_TRUE(central->text().contains(stream));
  EXPECT_EQ(central->toolTip(), central->text());
  EXPECT_FALSE(central->shownText().contains(stream));
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::PropertiesPageId) << Str(answers.texts.join('|'));
  ASSERT_FALSE(TakeFreePort(wizard).isEmpty());
  look("properties");
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::SummaryPageId) << Str(answers.texts.join('|'));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return CountDone(wizard); }, kWaitMs));
  look("summary");
  auto* summary = Summary(wizard)->findChild<ElidedLabel*>("centralServerValueLabel");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->toolTip(), summary->text());
  EXPECT_EQ(wrong, QStringList());
  EXPECT_EQ(answers.texts, QStringList());
  wizard.reject();
}

TEST_F(WizardSandboxScreenTest, OnScreenTheSummaryShowsTheSandboxToBeMadeBeforeDone) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  WizardRun run;
  Wizard wizard(0);
  Answers answers;
  ASSERT_TRUE(wizard.init({"qxsandbox-config", "-p", QString::fromStdString(CentralServerPort()), "-u", "dev",
                           "-c", "ws"}));
  wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.currentId() == Wizard::ReplicationPageId; }, kWaitMs));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::PropertiesPageId);
  ASSERT_FALSE(TakeFreePort(wizard).isEmpty());
  wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::SummaryPageId) << Str(answers.texts.join('|'));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return CountDone(wizard); }, kWaitMs));
  QTest::qWait(100);
  EXPECT_FALSE(GuiTest::SaveGrab(&wizard).isEmpty());
  EXPECT_EQ(GuiTest::TextOf(Summary(wizard), "actionLabel"),
            "To configure the sandbox as shown, click Done. To exit without configuring the sandbox, click Cancel.");
  EXPECT_EQ(GuiTest::TextOf(Summary(wizard), "centralServerValueLabel"),
            QString::fromStdString(CentralServerPort()) + " user:dev workspace:ws");
  EXPECT_TRUE(GuiTest::TextOf(Summary(wizard), "centralServerFilesSummaryValueLabel").startsWith("5 Files ("))
      << Str(GuiTest::TextOf(Summary(wizard), "centralServerFilesSummaryValueLabel"));
  EXPECT_EQ(GuiTest::TextOf(Summary(wizard), "localServerValueLabel"),
            "localhost:" + Properties(wizard)->getPort() + " user:dev workspace:ws");
  QAbstractButton* done = wizard.button(QWizard::FinishButton);
  EXPECT_TRUE(done->isVisible());
  EXPECT_TRUE(done->isEnabled());
  EXPECT_EQ(done->text(), "Done");
  EXPECT_EQ(answers.texts, QStringList());
  wizard.reject();
}

// The names a picker's list shows, once it has read the server's list,
// with the one it selected first.
QStringList PickerRows(UISpecPicker* picker, QString* selected) {
  Obj::SpecListModel* m = picker->listWidget()->model();
  if (!QxTest::WaitUntil(
          [&] { return m->listFinishedUpdating() && m->rowCount() > 0 && !picker->workspace()->context()->isBusy(); },
          kWaitMs))
    return {"the list was never read"};
  QTest::qWait(100);
  Shell::SpecListView* view = picker->listWidget()->listView();
  QStringList names;
  for (int r = 0; r < view->model()->rowCount(); ++r) names << view->model()->index(r, 0).data().toString();
  if (selected) *selected = view->currentIndex().sibling(view->currentIndex().row(), 0).data().toString();
  return names;
}

// The sandboxes' own clients on the central server (the client the broker
// writes there for each mirror, owned by dev, for no host, with his
// sandbox's root) are no workspace of dev's to replicate: the wizard's
// workspace picker leaves them out and selects one of dev's own first;
// the desktop's own workspace picker on the same connection still lists
// them. They are known by what the sandbox recorded, not by their words:
// dev's own workspace, its description copied from the broker's (mark and
// all), is listed; the broker's, its description edited, is not.
TEST_F(WizardSandboxScreenTest, OnScreenTheWorkspacePickerLeavesTheSandboxesOwnClientsOut) {
  LinkedSandbox s;
  ASSERT_NO_FATAL_FAILURE(Link("picker", "devpick", &s));
  QxResult r;
  ASSERT_EQ((r = At(s.local, {"copy", "//remote/depot/main/...", "//streams/mirror/depot/main/..."}, s.dev)).status, 0)
      << r.out << r.err;
  const QString service = BrokersCentralClient(s.local, s.dev);
  ASSERT_FALSE(service.isEmpty()) << At(s.local, {"remotes"}, s.dev).out;
  EXPECT_NE(Central({"clients", "-u", "dev"}).out.find("Client " + Str(service) + " "), std::string::npos);
  // The Description field of a client's form, its lines as the form
  // writes them.
  const auto descriptionOf = [](const std::string& form) {
    const size_t at = form.find("\nDescription:\n");
    if (at == std::string::npos) return std::string();
    const size_t from = at + std::string("\nDescription:\n").size();
    size_t end = from;
    while (end < form.size() && form[end] == '\t') end = std::min(form.find('\n', end), form.size() - 1) + 1;
    return form.substr(from, end - from);
  };
  std::string brokers = Central({"client", "-o", Str(service)}).out;
  const std::string words = descriptionOf(brokers);
  ASSERT_NE(words.find("Client for QXSandbox operations."), std::string::npos) << brokers;
  brokers.replace(brokers.find(words), words.size(), "\tHis notes of the mirror.\n");
  ASSERT_EQ((r = Central({"client", "-i", "-f"}, brokers)).status, 0) << r.out << r.err;
  ASSERT_EQ(descriptionOf(Central({"client", "-o", Str(service)}).out), "\tHis notes of the mirror.\n");
  // A workspace of dev's whose root is on this machine, as his own are,
  // described in the broker's words.
  r = Central({"client", "-i", "-f"}, "Client: wsmine\nOwner: dev\nRoot: " + Home() + "/picker\nDescription:\n" +
                                          words + "View:\n\t//depot/main/... //wsmine/main/...\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(descriptionOf(Central({"client", "-o", "wsmine"}).out), words);

  WizardRun run;
  Wizard wizard(0);
  QStringList told;
  GuiTest::ModalWatch boxes([&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      told << box->text();
      box->accept();
    }
  });
  ASSERT_TRUE(wizard.init({"qxsandbox-config"}));
  SandboxConfigProgram::Show(wizard);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.startPage() <= 0; }, kWaitMs));
  if (wizard.currentId() == Wizard::ActionPageId) wizard.next();
  ASSERT_EQ(wizard.currentId(), Wizard::CentralServerPageId) << Str(told.join('|'));
  auto* page = static_cast<SandboxCentralServerPage*>(wizard.page(Wizard::CentralServerPageId));
  const QStringList central = toHostAndPort(QString::fromStdString(s.central));
  page->findChild<QRadioButton*>("centralRadioButton")->setChecked(true);
  page->findChild<QLineEdit*>("hostLineEdit")->setText(central.value(0));
  page->findChild<QLineEdit*>("portLineEdit")->setText(central.value(1));
  page->findChild<QLineEdit*>("userLineEdit")->setText("dev");
  page->findChild<QRadioButton*>("workspaceRadioButton")->setChecked(true);
  page->findChild<QPushButton*>("browseWorkspacePushButton")->click();
  UISpecPicker* picker = page->picker();
  ASSERT_TRUE(picker) << Str(told.join('|'));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->window()));
  QString selected;
  const QStringList shown = PickerRows(picker, &selected);
  EXPECT_FALSE(GuiTest::SaveGrab(picker->window(), "wizard").isEmpty());
  EXPECT_TRUE(shown.contains("wsmine")) << Str(shown.join(' '));
  EXPECT_FALSE(shown.contains(service)) << Str(shown.join(' '));
  EXPECT_EQ(selected, shown.value(0));
  EXPECT_NE(selected, service);

  UISpecPicker* desktops = UISpecPicker::CreateWorkspaceSelectPicker(picker->workspace(), nullptr, false);
  ASSERT_TRUE(desktops);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(desktops->window()));
  const QStringList listed = PickerRows(desktops, nullptr);
  EXPECT_FALSE(GuiTest::SaveGrab(desktops->window(), "desktop").isEmpty());
  EXPECT_TRUE(listed.contains(service)) << Str(listed.join(' '));
  EXPECT_TRUE(listed.contains("wsmine")) << Str(listed.join(' '));
  delete desktops->window();
  EXPECT_EQ(told, QStringList());
  wizard.reject();
  EXPECT_EQ(Central({"client", "-d", "-f", "wsmine"}).status, 0);
  EXPECT_TRUE(RemoveSandbox(Str(s.root), Str(s.ws)));
}

// An edit names, as the sandbox's central workspace, dev's own (ws), which
// the set-up kept in the sandbox: never the client the broker keeps on
// the central server for its mirror, which the sandbox's remote names. A
// sandbox linked and copied by hand, where nothing kept it, says dev's
// workspace is not known.
TEST_F(WizardSandboxScreenTest, OnScreenAnEditNamesTheUsersCentralWorkspaceNotTheBrokersClient) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  WizardRun run;
  QString port, location;
  std::unique_ptr<RemovedAtEnd> removed;
  {
    Wizard wizard(0);
    Answers answers;
    ASSERT_TRUE(ToSummary(wizard, CentralServerPort(), port, location)) << Str(answers.texts.join('|'));
    StopAtEnd(Str(QXSandboxExecutor::qxsandboxRootDirectory(location)));
    removed = std::make_unique<RemovedAtEnd>(Str(QXSandboxExecutor::qxsandboxRootDirectory(location)), Str(location));
    wizard.button(QWizard::FinishButton)->click();
    ASSERT_EQ(wizard.result(), QDialog::Accepted) << Str(answers.texts.join('|'));
  }
  LinkedSandbox byHand;
  ASSERT_NO_FATAL_FAILURE(Link("byhand", "devbyhand", &byHand));
  ASSERT_NO_FATAL_FAILURE(CopyMain(byHand));

  const QString central = QString::fromStdString(CentralServerPort());
  QxOptions dev = As("dev");
  dev.client = "ws";
  const struct Case {
    const char* name;
    QString root;
    std::string local;
    QxOptions dev;
    QString workspace;  // shown in the central server page's field
    QString line;       // the central server's line on the replication and summary pages
  } cases[] = {
      {"made by the wizard", QXSandboxExecutor::qxsandboxRootDirectory(location), "localhost:" + Str(port), dev,
       "ws", central + " user:dev workspace:ws"},
      {"linked by hand", byHand.root, byHand.local, byHand.dev, "", central + " user:dev workspace not known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString service = BrokersCentralClient(c.local, c.dev);
    ASSERT_FALSE(service.isEmpty());
    Wizard wizard(0);
    QStringList told;
    GuiTest::ModalWatch boxes([&](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        told << box->text();
        box->accept();
      }
    });
    ASSERT_TRUE(wizard.init({"qxsandbox-config", "-d", c.root}));
    SandboxConfigProgram::Show(wizard);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.currentId() == Wizard::ReplicationPageId; }, kWaitMs))
        << Str(told.join('|'));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
    QTest::qWait(100);
    EXPECT_FALSE(GuiTest::SaveGrab(&wizard, QString(c.name).section(' ', 0, 0)).isEmpty());
    EXPECT_EQ(GuiTest::TextOf(Replication(wizard), "centralServerValueLabel"), c.line);
    EXPECT_EQ(GuiTest::TextOf(wizard.page(Wizard::CentralServerPageId), "workspaceLineEdit"), c.workspace);
    wizard.next();
    ASSERT_EQ(wizard.currentId(), Wizard::SummaryPageId) << Str(told.join('|'));
    EXPECT_EQ(GuiTest::TextOf(Summary(wizard), "centralServerValueLabel"), c.line);
    EXPECT_FALSE(GuiTest::TextOf(Summary(wizard), "centralServerValueLabel").contains(service)) << Str(service);
    EXPECT_EQ(told, QStringList());
    wizard.reject();
  }
  EXPECT_TRUE(RemoveSandbox(Str(byHand.root), Str(byHand.ws)));
}

// An edit ("-d") of dev's linked sandbox that "qxsandbox delete" removes
// while the wizard shows it: Done, or Next on the first page after Back,
// says that the sandbox is no longer there, naming it, runs nothing and
// never tells of a cancel the user did not make; Done ends the wizard.
TEST_F(WizardSandboxScreenTest, AnEditOfASandboxDeletedMeanwhileSaysItIsGone) {
  WizardRun run;
  const struct Case {
    const char* name;
    const char* folder;
    bool done;  // else Back to the first page, and Next
  } cases[] = {{"at Done", "deletedatdone", true}, {"at the first page's Next", "deletedatback", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedSandbox s;
    ASSERT_NO_FATAL_FAILURE(Link(c.folder, std::string("dev") + c.folder, &s));
    RemovedAtEnd removed(Str(s.root), Str(QFileInfo(s.ws).path()));
    ASSERT_NO_FATAL_FAILURE(CopyMain(s));
    Wizard wizard(0);
    QStringList told;
    bool stepsRan = false;
    GuiTest::ModalWatch boxes([&](QWidget* modal) {
      if (qobject_cast<UISandboxConfigExecuteDialog*>(modal)) {
        stepsRan = true;
        return;
      }
      if (auto* errors = qobject_cast<UIMessageErrorsBox*>(modal)) {
        told << errors->windowTitle() + ": " + errors->messages().join('|');
        errors->accept();
        return;
      }
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return static_cast<QDialog*>(modal)->reject();
      told << box->text();
      box->accept();
    });
    ASSERT_TRUE(wizard.init({"qxsandbox-config", "-d", s.root})) << Str(told.join('|'));
    SandboxConfigProgram::Show(wizard);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.currentId() == Wizard::ReplicationPageId; }, kWaitMs))
        << Str(told.join('|'));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return Replication(wizard)->isComplete(); }, kWaitMs));
    ASSERT_EQ(told, QStringList());
    const BrokerRun deleted = RunBroker({"delete", "-y", "-r", s.root});
    ASSERT_EQ(deleted.code, 0) << Str(deleted.said);
    const QString gone = "The sandbox " + s.root +
                         " is no longer there: it was deleted after this wizard opened it, so it cannot be edited.";
    if (c.done) {
      wizard.next();
      ASSERT_EQ(wizard.currentId(), Wizard::SummaryPageId) << Str(told.join('|'));
      wizard.button(QWizard::FinishButton)->click();
      EXPECT_EQ(wizard.result(), QDialog::Rejected);
      EXPECT_FALSE(wizard.isVisible());
    } else {
      wizard.back();
      ASSERT_EQ(wizard.currentId(), Wizard::ActionPageId);
      wizard.next();
      EXPECT_EQ(wizard.currentId(), Wizard::ActionPageId);
    }
    EXPECT_EQ(told, QStringList{gone});
    EXPECT_FALSE(stepsRan);
    EXPECT_FALSE(QFileInfo::exists(s.root));
    EXPECT_FALSE(ListedRoots().contains(s.root)) << Str(ListedRoots().join(' '));
    wizard.reject();
  }
}

}  // namespace

// A workspace view that leaves one file of a folder out: the folder's files
// are copied in one step and one sandbox change, not a step and a change
// per file, and the file left out reaches neither the mirror nor the local
// stream nor the workspace.
TEST_F(WizardSandboxTest, AFolderWithAFileLeftOutIsCopiedInOneStep) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  const std::vector<std::string> files = {"big/f1.txt", "big/f2.txt", "big/f3.txt", "big/f4.txt", "big/sub/s.txt"};
  // Made once per harness, whichever case comes first.
  if (Central({"files", "//depot/big/f1.txt"}).out.find("//depot/big/f1.txt") != 0) {
    ASSERT_NO_FATAL_FAILURE(CentralAdd(files, "a folder with a file left out"));
  }
  QxResult r = Central({"client", "-i", "-f"}, "Client: wsx\nOwner: dev\nRoot: " + Home() +
                                                   "/devwsx\nView:\n\t//depot/big/... //wsx/big/...\n"
                                                   "\t-//depot/big/f1.txt //wsx/big/f1.txt\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  WizardRun run;
  QString port, location;
  // The suite's later cases list the sandboxes: it goes however this one ends.
  std::unique_ptr<RemovedAtEnd> removed;
  {
    Wizard wizard(0);
    Answers answers;
    ASSERT_TRUE(ToSummary(wizard, CentralServerPort(), port, location, {"-c", "wsx"}))
        << Str(answers.texts.join('|'));
    EXPECT_EQ(Summary(wizard)->files(), 4);
    QStringList copies;
    for (const QStringList& step : wizard.getCommandList()) {
      const CommandStep::ServerCommand c = CommandStep::ParseServer(step);
      if (CommandStep::Kind(step) == CommandStep::ServerKind && c.command == "copy") copies << c.args.join(' ');
    }
    copies.sort();
    EXPECT_EQ(copies, (QStringList{"//remote/depot/big/* //streams/mirror/depot/big/* -//remote/depot/big/f1.txt",
                                   "//remote/depot/big/sub/... //streams/mirror/depot/big/sub/...",
                                   "//streams/mirror/... //streams/local/..."}));
    StopAtEnd(Str(QXSandboxExecutor::qxsandboxRootDirectory(location)));
    removed = std::make_unique<RemovedAtEnd>(Str(QXSandboxExecutor::qxsandboxRootDirectory(location)), Str(location));
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted) << Str(answers.texts.join('|'));
    EXPECT_EQ(answers.texts, QStringList());
  }
  const std::string local = "localhost:" + Str(port);
  // A change for each copy step.
  r = At(local, {"changes", "-s", "submitted"}, AsDev());
  EXPECT_EQ(LineCount(r.out), 3) << r.out << r.err;
  for (const char* stream : {"//streams/mirror/depot/big/", "//streams/local/depot/big/"}) {
    r = At(local, {"files", "-e", std::string(stream) + "..."}, AsDev());
    EXPECT_EQ(LineCount(r.out), 4) << r.out << r.err;
    EXPECT_EQ(r.out.find("/f1.txt#"), std::string::npos) << r.out;
  }
  for (const std::string& f : files)
    EXPECT_EQ(QFileInfo::exists(location + "/depot/" + QString::fromStdString(f)), f != "big/f1.txt") << f;
}

// The properties page refuses a port exactly when the broker's init does:
// one another program listens on, and one it holds without listening (a
// connection's end, or one its connection has just left); init, refused,
// makes nothing, not even the folders above its root.
TEST_F(WizardSandboxTest, ThePortCheckRefusesWhatInitRefusesAndInitLeavesNothing) {
  WizardRun run;
  Wizard wizard(0);
  ASSERT_TRUE(wizard.init(QStringList{"qxsandbox-config"}));
  SandboxPropertiesPage* page = Properties(wizard);
  auto* portEdit = page->findChild<QLineEdit*>(QStringLiteral("portLineEdit"));
  ASSERT_TRUE(portEdit);
  // What Next on the page says, empty when it goes on.
  const auto refusal = [&](int port) {
    portEdit->setText(QString::number(port));
    QString said;
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) said = box->text();
      static_cast<QDialog*>(modal)->accept();
    });
    const bool passed = page->validatePage();
    EXPECT_EQ(passed, said.isEmpty()) << Str(said);
    return said;
  };
  const QString parent = QString::fromStdString(Home() + "/portcheck");
  for (HeldPort::Kind kind : {HeldPort::Listening, HeldPort::Connected, HeldPort::TimeWait}) {
    SCOPED_TRACE(HeldPort::Name(kind));
    HeldPort held(kind);
    ASSERT_GT(held.port, 0);
    const QString port = QString::number(held.port);
    EXPECT_EQ(refusal(held.port),
              kind == HeldPort::Listening
                  ? QString("The specified port number is already in use by another application.")
                  : "Another program holds the port " + port +
                        ", though nothing accepts connections there: the sandbox could not listen on it. Choose "
                        "another port.");
    const BrokerRun init = RunBroker({"init", "-p", port, "-u", "dev", "-c", "devport", "-r", parent + "/.qxsandbox",
                                      "-R", parent + "/ws", "-C", "none"});
    EXPECT_NE(init.code, 0) << Str(init.said);
    EXPECT_TRUE(init.said.contains("TCP listen on port localhost:" + port + " failed: port is already in use."))
        << Str(init.said);
    EXPECT_FALSE(QFileInfo::exists(parent));
  }
  EXPECT_EQ(refusal(FreeLocalPort()), QString());
}

// A sandbox whose broker port another sandbox's broker serves (a list
// made so before start -p refused such a port): "-d" says so, offers to
// move or remove the sandbox, and left it starts nothing, the other
// sandbox's broker still serving its own root, where the edit's start used
// to stop it and serve this sandbox's server there.
TEST_F(WizardSandboxTest, DashDOnASandboxWhosePortAnotherSandboxsBrokerServesLeavesThatBrokerRunning) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  WizardRun run;
  QString roots[2];
  int ports[2];
  // The suite's later cases list the sandboxes: both go however this one ends.
  std::unique_ptr<RemovedAtEnd> removed[2];
  for (int i = 0; i < 2; ++i) {
    const QString folder = QString::fromStdString(Home()) + (i ? "/servesb" : "/servesa");
    roots[i] = folder + "/.qxsandbox";
    ports[i] = FreeLocalPort();
    ASSERT_TRUE(QDir().mkpath(folder + "/ws"));
    removed[i] = std::make_unique<RemovedAtEnd>(Str(roots[i]), Str(folder));
    const BrokerRun made = RunBroker({"init", "-p", QString::number(ports[i]), "-u", "dev", "-c",
                                      i ? "devservesb" : "devservesa", "-r", roots[i], "-R", folder + "/ws", "-C",
                                      "none"});
    ASSERT_EQ(made.code, 0) << Str(made.said);
    StopAtEnd(Str(roots[i]));
  }
  BrokerRun r = RunBroker({"stop", "-r", roots[0]});
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !PortAnswers(ports[0]); }, kWaitMs)) << Str(r.said);
  const QString other = "localhost:" + QString::number(ports[1]);
  QProcess set;
  set.start(QStringLiteral(QXD_PROGRAM), {"-r", roots[0], "-c", "set QXSANDBOX#QXPORT=" + other});
  ASSERT_TRUE(set.waitForFinished(kWaitMs));
  ASSERT_EQ(set.exitCode(), 0);
  // Offered a way on as for a port another program holds; left, nothing
  // changes.
  QStringList told, offered;
  GuiTest::ModalWatch watch(ClickingIn("Leave It", &told, &offered));
  Wizard wizard(0);
  EXPECT_FALSE(wizard.init({"qxsandbox-config", "-d", roots[0]}));
  ASSERT_EQ(told.size(), 1) << Str(told.join('|'));
  EXPECT_EQ(told[0], "Another sandbox's broker serves the port " + QString::number(ports[1]) + " of the sandbox " +
                         roots[0] + ": its broker cannot listen there, so the sandbox cannot start.\nMove the "
                         "sandbox to another port, or remove it? Its workspace keeps its files either way.")
      << Str(told[0]);
  offered.sort();
  EXPECT_EQ(offered, QStringList({"Choose Another Port", "Leave It", "Remove the Sandbox"}));
  const QxResult info = At(Str(other), {"info"}, AsDev());
  EXPECT_NE(info.out.find("Server root: " + Str(roots[1])), std::string::npos) << info.out << info.err;
  // Back at its own port, and both gone: the suite's cases share the list.
  set.start(QStringLiteral(QXD_PROGRAM),
            {"-r", roots[0], "-c", "set QXSANDBOX#QXPORT=localhost:" + QString::number(ports[0])});
  ASSERT_TRUE(set.waitForFinished(kWaitMs));
}

// A stopped sandbox whose local server's port another server took (a
// server of its own, or the local server of another of the user's
// sandboxes): "-d" says which holds it and offers to move the sandbox;
// Choose Another Port moves its broker to the port chosen and its local
// server to a free one, and the edit goes on there. The other server is
// left as it is.
TEST_F(WizardSandboxTest, DashDOnASandboxWhoseLocalServerPortAnotherServerHoldsMovesItsServersBoth) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  WizardRun run;
  enum Holder { OwnServer, UsersOtherSandbox };
  for (Holder holder : {OwnServer, UsersOtherSandbox}) {
    SCOPED_TRACE(holder == OwnServer ? "a server of its own" : "another sandbox's local server");
    const QString tag = holder == OwnServer ? "lhs" : "lhb";
    const QString folder = QString::fromStdString(Home()) + "/" + tag;
    const QString root = folder + "/.qxsandbox";
    ASSERT_TRUE(QDir().mkpath(folder + "/ws"));
    const RemovedAtEnd removed(Str(root), Str(folder));
    const int brokerPort = FreeLocalPort();
    BrokerRun r = RunBroker({"init", "-p", QString::number(brokerPort), "-u", "dev", "-c", "dev" + tag, "-r", root,
                             "-R", folder + "/ws", "-C", "none"});
    ASSERT_EQ(r.code, 0) << Str(r.said);
    StopAtEnd(Str(root));
    SandboxInfo made;
    SBError unread;
    ASSERT_TRUE(QXSandboxExecutor::sandboxByLocation(Platform::QXSandboxPath(), root, made, unread));
    const int held = made.qxdPort;
    r = RunBroker({"stop", "-r", root});
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !PortAnswers(brokerPort) && !PortAnswers(held); }, kWaitMs))
        << Str(r.said);

    QProcess server;
    const QString otherFolder = folder + "-other";
    const QString otherRoot = otherFolder + "/.qxsandbox";
    std::unique_ptr<RemovedAtEnd> otherRemoved;
    if (holder == OwnServer) {
      ASSERT_TRUE(QDir().mkpath(otherFolder));
      server.start(QStringLiteral(QXD_PROGRAM),
                   {"-r", otherFolder, "-p", "localhost:" + QString::number(held), "-L", otherFolder + "/log"});
      ASSERT_TRUE(server.waitForStarted(kWaitMs));
    } else {
      ASSERT_TRUE(QDir().mkpath(otherFolder + "/ws"));
      otherRemoved = std::make_unique<RemovedAtEnd>(Str(otherRoot), Str(otherFolder));
      r = RunBroker({"init", "-p", QString::number(FreeLocalPort()), "-u", "dev", "-c", "dev" + tag + "o", "-r",
                     otherRoot, "-R", otherFolder + "/ws", "-C", "none"});
      ASSERT_EQ(r.code, 0) << Str(r.said);
      StopAtEnd(Str(otherRoot));
      r = RunBroker({"stop", "-r", otherRoot});
      ASSERT_EQ(r.code, 0) << Str(r.said);
      QProcess set;
      set.start(QStringLiteral(QXD_PROGRAM),
                {"-r", otherRoot, "-c", "set QXSANDQXD#QXPORT=localhost:" + QString::number(held)});
      ASSERT_TRUE(set.waitForFinished(kWaitMs));
      ASSERT_EQ(set.exitCode(), 0);
      r = RunBroker({"start", "-r", otherRoot});
      ASSERT_EQ(r.code, 0) << Str(r.said);
    }
    ASSERT_TRUE(QxTest::WaitUntil([&] { return PortAnswers(held); }, kWaitMs));

    QStringList told, offered;
    const std::function<void(QWidget*)> asked = ClickingIn("Choose Another Port", &told, &offered);
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      // The port asked for: one nothing holds.
      if (auto* dialog = qobject_cast<QInputDialog*>(modal)) {
        dialog->setIntValue(FreeLocalPort());
        return dialog->accept();
      }
      asked(modal);
    });
    Wizard wizard(0);
    EXPECT_TRUE(wizard.init({"qxsandbox-config", "-d", root})) << Str(told.join('|'));
    SandboxInfo moved;
    ASSERT_TRUE(QXSandboxExecutor::sandboxByLocation(Platform::QXSandboxPath(), root, moved, unread));
    ASSERT_EQ(told.size(), 2) << Str(told.join('|'));
    const QString holderText = holder == OwnServer
                                   ? QString("Another server holds the port %1 of the local server of the sandbox %2")
                                         .arg(held)
                                         .arg(root)
                                   : QString("Your sandbox %1 holds the port %2 of the local server of the sandbox %3")
                                         .arg(otherRoot)
                                         .arg(held)
                                         .arg(root);
    EXPECT_EQ(told[0], holderText + ", so the sandbox cannot start.\nMove the sandbox to another port (its local "
                                    "server to a free one too), or remove it? Its workspace keeps its files either "
                                    "way.");
    EXPECT_TRUE(offered.contains("Remove the Sandbox") && offered.contains("Leave It")) << Str(offered.join('|'));
    EXPECT_EQ(told[1], QString("The sandbox %1 listens on the port %2 from now on, no longer on %3. Its local server "
                               "moved from the port %4 to %5.")
                           .arg(root)
                           .arg(moved.brokerPort)
                           .arg(brokerPort)
                           .arg(held)
                           .arg(moved.qxdPort));
    EXPECT_NE(moved.qxdPort, held);
    EXPECT_NE(moved.brokerPort, brokerPort);
    const QxResult info = At("localhost:" + std::to_string(moved.brokerPort), {"info"}, As("dev"));
    EXPECT_NE(info.out.find("Server root: " + Str(root)), std::string::npos) << info.out << info.err;
    // The other server is left as it is.
    EXPECT_TRUE(PortAnswers(held));
    wizard.reject();
    if (server.state() != QProcess::NotRunning) {
      server.kill();
      server.waitForFinished(kWaitMs);
    }
  }
}

// A sandbox whose broker port another program took while it was stopped
// (listening there, or holding it with a connection of its own), its
// set-up cut before its remote: "-d" says so and offers to leave it
// (nothing changes), to move it to another port, where it starts with
// what it holds and the edit finishes its set-up there, never at the old
// port, or to remove it, its workspace keeping its files.
TEST_F(WizardSandboxTest, DashDOnASandboxWhosePortAnotherProgramHoldsMovesOrRemovesIt) {
  ASSERT_NO_FATAL_FAILURE(MakeDevCentral(kPassword));
  QxResult q = At(CentralServerPort(), {"login"}, As("dev", std::string(kPassword) + "\n"));
  ASSERT_EQ(q.status, 0) << q.out << q.err;
  WizardRun run;
  const QString ws = QString::fromStdString(Home() + "/moved/ws");
  const QString root = QString::fromStdString(Home() + "/moved/.qxsandbox");
  ASSERT_TRUE(QDir().mkpath(ws));
  // Gone with its folder however the test ends: the suite's later cases
  // list the sandboxes.
  const RemovedAtEnd removed(Str(root), Home() + "/moved");
  int port = FreeLocalPort();
  BrokerRun r = RunBroker({"init", "-p", QString::number(port), "-u", "dev", "-c", "devmoved", "-r", root, "-R", ws,
                           "-C", "none"});
  ASSERT_EQ(r.code, 0) << Str(r.said);
  StopAtEnd(Str(root));
  QxOptions dev = As("dev");
  dev.client = "devmoved";
  dev.dir = "moved/ws";
  WriteHomeFile("moved/ws/kept.txt", "kept\n");
  q = At("localhost:" + Str(QString::number(port)), {"add", "kept.txt"}, dev);
  ASSERT_EQ(q.status, 0) << q.out << q.err;
  q = At("localhost:" + Str(QString::number(port)), {"submit", "-d", "kept"}, dev);
  ASSERT_EQ(q.status, 0) << q.out << q.err;
  // What a set-up cut after its init records: the remote still to make,
  // at the port the sandbox had.
  const QString central = QString::fromStdString(CentralServerPort());
  CommandStep::ServerCommand remote{"localhost:" + QString::number(port), "dev", "", "", "remote",
                                    {"-u", "dev", "-p", central}};
  SetupRecord record;
  record.root = root;
  record.steps = {{CommandStep::Broker("Initializing...", {"init", "-p", QString::number(port)}), "", true, 0},
                  {CommandStep::Server("Setup remote...", remote), "", false, 0}};
  QString unwritten;
  ASSERT_TRUE(record.write(unwritten)) << Str(unwritten);

  struct Case {
    const char* name;
    HeldPort::Kind holder;
    const char* button;
    bool fromFirstPage;  // the edit chosen on the first page, not "-d"
  } cases[] = {{"leave", HeldPort::Listening, "Leave It", false},
               {"move", HeldPort::Connected, "Choose Another Port", false},
               {"move from the first page", HeldPort::Connected, "Choose Another Port", true},
               {"remove", HeldPort::Connected, "Remove the Sandbox", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r = RunBroker({"stop", "-r", root});
    // A port no longer answering may still be bound a while: by the
    // broker's ends of its connections as it goes, closed first by it
    // (TIME-WAIT, a minute). Held once it can be.
    std::unique_ptr<HeldPort> other;
    ASSERT_TRUE(QxTest::WaitUntil(
        [&] {
          other = std::make_unique<HeldPort>(c.holder, port);
          return other->port == port;
        },
        kWaitMs))
        << port << " never bindable: " << Str(r.said);
    const int moveTo = FreeLocalPort();
    QStringList told;
    int proposed = 0;
    QStringList finishing;
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      if (qobject_cast<UISandboxConfigExecuteDialog*>(modal)) return;
      if (auto* errors = qobject_cast<UIMessageErrorsBox*>(modal)) {
        told << errors->windowTitle() + ": " + errors->messages().join('|');
        errors->accept();
        return;
      }
      if (auto* dialog = qobject_cast<QInputDialog*>(modal)) {
        proposed = dialog->intValue();
        dialog->setIntValue(moveTo);
        dialog->accept();
        return;
      }
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return;
      if (box->text().startsWith("The set-up of the sandbox")) {
        finishing << box->text();
        for (QAbstractButton* b : box->buttons())
          if (b->text() == "Finish the Copies") b->click();
        return;
      }
      told << box->text();
      for (QAbstractButton* b : box->buttons())
        if (b->text() == c.button) {
          b->click();
          return;
        }
      box->accept();
    });
    Wizard wizard(0);
    bool started = false;
    if (c.fromFirstPage) {
      ASSERT_TRUE(wizard.init({"qxsandbox-config"}));
      SandboxConfigProgram::Show(wizard);
      ASSERT_TRUE(QxTest::WaitUntil([&] { return wizard.startPage() <= 0; }, kWaitMs));
      QWidget* first = wizard.page(Wizard::ActionPageId);
      first->findChild<QRadioButton*>("editRadioButton")->setChecked(true);
      auto* location = first->findChild<QComboBox*>("locationLineEdit");
      location->setCurrentIndex(location->findText(root));
      wizard.next();
      started = wizard.currentId() != Wizard::ActionPageId;
    } else {
      started = wizard.init({"qxsandbox-config", "-d", root});
      // The walk settles the set-up's record.
      if (started) {
        SandboxConfigProgram::Show(wizard);
        EXPECT_TRUE(QxTest::WaitUntil([&] { return wizard.startPage() <= 0 || !wizard.isVisible(); }, kWaitMs));
      }
    }
    const QString question = "Another program holds the port " + QString::number(port) + " of the sandbox " + root +
                             ": its broker cannot listen there, so the sandbox cannot start.\nMove the sandbox to "
                             "another port, or remove it? Its workspace keeps its files either way.";
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told.value(0), question);
    const QString c0 = c.name;
    if (c0 == "leave") {
      EXPECT_FALSE(started);
      EXPECT_EQ(told.size(), 1) << Str(told.join('|'));
      EXPECT_TRUE(ListedRoots().contains(root));
      EXPECT_EQ(RunBroker({"start", "-r", root}).code, 255);
    } else if (c0.startsWith("move")) {
      EXPECT_TRUE(started) << Str(told.join('|'));
      EXPECT_GT(proposed, 0);
      EXPECT_NE(proposed, port);
      EXPECT_EQ(told.value(1), "The sandbox " + root + " listens on the port " + QString::number(moveTo) +
                                   " from now on, no longer on " + QString::number(port) + ".");
      SandboxInfo listed;
      SBError failure;
      ASSERT_TRUE(QXSandboxExecutor::sandboxByLocation(Platform::QXSandboxPath(), root, listed, failure));
      EXPECT_EQ(listed.brokerPort, moveTo);
      q = At("localhost:" + Str(QString::number(moveTo)), {"files", "//streams/local/..."}, dev);
      EXPECT_TRUE(q.out.find("//streams/local/kept.txt#1") != std::string::npos) << q.out << q.err;
      EXPECT_EQ(told.size(), 2) << Str(told.join('|'));
      if (c.fromFirstPage) {
        // The page edits it at its new port; linked now but with nothing
        // copied, it offers to pick what to copy.
        EXPECT_EQ(static_cast<SandboxActionPage*>(wizard.page(Wizard::ActionPageId))->sandboxInfo().brokerPort, moveTo);
        EXPECT_TRUE(finishing.value(0).startsWith("The set-up of the sandbox " + root + " was cut short before"))
            << Str(finishing.join('|'));
        EXPECT_EQ(wizard.currentId(), Wizard::CentralServerPageId);
        wizard.reject();
        port = moveTo;
        continue;
      }
      // Its set-up finished at its new port (then, linked but with nothing
      // copied, it offers to pick what to copy).
      EXPECT_EQ(finishing.value(0), "The set-up of the sandbox " + root + " was cut short. Not yet copied into it: "
                                    "its link to the central server " + central + ".\nFinish its copies, or remove "
                                    "the sandbox?");
      q = At("localhost:" + Str(QString::number(moveTo)), {"remotes"}, dev);
      EXPECT_TRUE(q.out.find(Str(central)) != std::string::npos) << q.out << q.err;
      EXPECT_FALSE(QFileInfo::exists(SetupRecord::PathFor(root)));
      wizard.reject();
      port = moveTo;
    } else {
      EXPECT_FALSE(started);
      EXPECT_EQ(told.value(1), "The sandbox " + root + " was removed. Its workspace keeps the files it holds.");
      EXPECT_FALSE(ListedRoots().contains(root));
      EXPECT_FALSE(QFileInfo::exists(root));
      EXPECT_EQ(ReadHomeFile("moved/ws/kept.txt"), "kept\n");
    }
  }
}

// An init killed once it has started its local server (here by that
// server's program, just before it runs) leaves a root that is no sandbox
// yet: listed among the invalid, its local server running, its set-up
// record in it. "-d" on it says so and offers to remove it: left, all of
// it stays; removed (as "delete" removes it), the root, its local server
// and its entry are gone and the workspace keeps its files.
TEST_F(WizardSandboxTest, DashDOnARootWhoseInitWasCutOffersToRemoveIt) {
  WizardRun run;
  const QString folder = QString::fromStdString(Home() + "/cutinit");
  const QString ws = folder + "/ws";
  const QString root = folder + "/.qxsandbox";
  ASSERT_TRUE(QDir().mkpath(ws));
  WriteHomeFile("cutinit/ws/mine.txt", "mine\n");
  const std::vector<int> before = LocalServerPorts();
  RunInitKilledAfterItsRecord(folder, BinDir(), {"-p", QString::number(FreeLocalPort()), "-u", "dev", "-c", "devcut",
                                                 "-r", root, "-R", ws, "-C", "none"});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QFileInfo::exists(root + "/qxsandbox.init.lock"));
  std::vector<int> cutServer;
  ASSERT_TRUE(QxTest::WaitUntil(
      [&] {
        cutServer.clear();
        for (int p : LocalServerPorts())
          if (std::find(before.begin(), before.end(), p) == before.end()) cutServer.push_back(p);
        return !cutServer.empty();
      },
      kWaitMs));

  const QString question = "The set-up of the sandbox " + root + " was cut short before the sandbox was made: it "
                           "cannot be edited or started.\nRemove what the set-up made? Its workspace keeps its "
                           "files.";
  for (const char* button : {"Leave It", "Remove the Sandbox"}) {
    SCOPED_TRACE(button);
    QStringList told;
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return static_cast<QDialog*>(modal)->reject();
      told << box->text();
      for (QAbstractButton* b : box->buttons())
        if (b->text() == button) return b->click();
      box->accept();
    });
    Wizard wizard(0);
    EXPECT_FALSE(wizard.init({"qxsandbox-config", "-d", root}));
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told.value(0), question);
    if (QString(button) == "Leave It") {
      EXPECT_EQ(told.size(), 1) << Str(told.join('|'));
      EXPECT_TRUE(QFileInfo::exists(root + "/qxsandbox.init.lock"));
      EXPECT_TRUE(PortAnswers(cutServer.front()));
      continue;
    }
    EXPECT_EQ(told.value(1), "The sandbox " + root + " was removed. Its workspace keeps the files it holds.")
        << Str(told.join('|'));
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_EQ(ReadHomeFile("cutinit/ws/mine.txt"), "mine\n");
    EXPECT_EQ(RunBroker({"list", "-a"}).said.indexOf(root), -1);
    for (int p : cutServer) EXPECT_FALSE(PortAnswers(p)) << p;
  }
  // Left by a failure above, it would outlive the suite.
  if (QFileInfo::exists(root)) RunBroker({"delete", "-y", "-r", root});
  QDir(folder).removeRecursively();
}
