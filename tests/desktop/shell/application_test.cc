// The application object through a test subclass: the log handler list,
// the quit code, idle workspace removal, workspace lookup, the event
// filter, the quit preventers, the message handler and the applet proxy;
// and the applet permissions, fonts and merge tool path it reads.

#include "desktop/shell/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QNetworkProxy>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <map>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appletpermissions.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspacemanager.h"
#include "tests/desktop/shell/testutil_shellworkspace.h"

namespace {

using Shell::AppletPermissions;
using Shell::Application;
using ShellTest::TestShellWorkspace;

class CountingWorkspace : public TestShellWorkspace {
 public:
  Op::CheckConnectionStatus init(const Op::Configuration& c, bool offline) override {
    ++inits;
    return TestShellWorkspace::init(c, offline);
  }
  int inits = 0;
};

class TestApplication : public Application {
 public:
  explicit TestApplication(const QString& folder) : Application(folder, formatter) {}
  bool showWorkspace(const Op::Configuration&, bool) override { return true; }
  Shell::Workspace* createWorkspace(const Shell::WorkspaceScopeName&) override {
    ++created;
    return new CountingWorkspace;
  }
  using Application::delayedInit;
  void check() { QMetaObject::invokeMethod(this, "checkWorkspaces"); }
  void applyProxy() { QMetaObject::invokeMethod(this, "setAppletProxy"); }

  std::map<const Op::Context*, qint64> idle;
  int created = 0;

 protected:
  qint64 idleMilliseconds(const Op::Context* context) const override {
    const auto it = idle.find(context);
    return it == idle.end() ? -1 : it->second;
  }
  Shell::WorkspaceScopeName scopeNameFor(const Op::Configuration& c) const override {
    return c.port().isEmpty() ? Shell::WorkspaceScopeName() : Shell::WorkspaceScopeName(QByteArray(ShellTest::kScope));
  }

 private:
  Shell::LogFormatter formatter;
};

class ApplicationTest : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    app.reset(new TestApplication(root()));
    Application::dApp = app.get();
  }
  void TearDown() override {
    for (Shell::Workspace* ws : Shell::WorkspaceManager::Instance()->workspaces()) {
      Shell::WorkspaceManager::Instance()->removeWorkspace(Shell::WorkspaceId(ws->configuration()));
      delete ws;
    }
    Application::dApp = nullptr;
    app.reset();
    PrefsTest::TearDown();
  }
  std::unique_ptr<TestApplication> app;
};

TEST_F(ApplicationTest, ConstructionRegistersOnlyTheSilentConsoleHandler) {
  ASSERT_EQ(app->logHandlers().size(), 1);
  auto* console = dynamic_cast<Shell::ConsoleLogHandler*>(app->logHandlers()[0]);
  ASSERT_NE(console, nullptr);
  EXPECT_FALSE(console->isOpen());
  EXPECT_EQ(app->getConfigDir().path(), QDir(root()).path());
  EXPECT_EQ(app->getDefaultLogFileName(), QDir(root()).absoluteFilePath("log.txt"));
  app->useLog(false);
  EXPECT_TRUE(console->isOpen());
  EXPECT_FALSE(console->allTypes());
  app->useLog(true);
  EXPECT_TRUE(console->allTypes());
}

TEST_F(ApplicationTest, OnlyIdleWorkspacesWithoutWindowsAreRemoved) {
  const qint64 fiveHours = 18000000;
  const struct {
    const char* client;
    qint64 idle;
    bool window;
    bool removed;
  } cases[] = {
      {"old", fiveHours, false, true},
      {"young", fiveHours - 1, false, false},
      {"never", -1, false, false},
      {"shown", fiveHours * 2, true, false},
  };
  std::vector<QPointer<Shell::Workspace>> made;
  QWidget window;
  for (const auto& c : cases) {
    const Op::Configuration config = ShellTest::Config(c.client);
    Shell::Workspace* ws = app->findWorkspace(config, false);
    ASSERT_NE(ws, nullptr);
    app->idle[ws->context()] = c.idle;
    if (c.window) ws->windowManager()->registerWindow(&window, &window);
    made.emplace_back(ws);
  }
  app->check();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (size_t i = 0; i < made.size(); ++i) {
    const Shell::WorkspaceId id(ShellTest::Config(cases[i].client));
    EXPECT_EQ(Shell::WorkspaceManager::Instance()->findWorkspace(id) == nullptr, cases[i].removed) << cases[i].client;
    EXPECT_EQ(made[i].isNull(), cases[i].removed) << cases[i].client;
  }
  if (made[3]) made[3]->windowManager()->unregisterWindow(&window, &window);
}

TEST_F(ApplicationTest, FindWorkspaceMakesAndInitialisesAWorkspaceOnce) {
  const Op::Configuration config = ShellTest::Config();
  Shell::Workspace* first = app->findWorkspace(config, false);
  Shell::Workspace* second = app->findWorkspace(config, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(app->created, 1);
  EXPECT_EQ(static_cast<CountingWorkspace*>(first)->inits, 1);
  EXPECT_TRUE(first->isValid());
  // No scope name, no workspace.
  EXPECT_EQ(app->findWorkspace(ShellTest::Config("ws", "bob", ""), false), nullptr);
  EXPECT_EQ(app->created, 1);
}

TEST_F(ApplicationTest, TheOpenWorkspacesListWithoutMainWindowsHoldsOneEmptyText) {
  app->findWorkspace(ShellTest::Config(), false);
  app->saveOpenWorkspacesList();
  EXPECT_EQ(Prefs::Value<QStringList>(Prefs::FQ(Shell::OPEN_WORKSPACES), QStringList{"unset"}), QStringList{""});
}

TEST_F(ApplicationTest, WithTooltipsOffTheFilterSwallowsOnlyTooltips) {
  Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_TOOLTIPS), false);
  QWidget w;
  QHelpEvent tip(QEvent::ToolTip, QPoint(), QPoint());
  EXPECT_TRUE(app->eventFilter(&w, &tip));
  const QEvent::Type others[] = {QEvent::Show, QEvent::FocusIn, QEvent::Close, QEvent::MouseMove};
  for (QEvent::Type t : others) {
    QEvent e(t);
    EXPECT_FALSE(app->eventFilter(&w, &e)) << t;
  }
  Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_TOOLTIPS), true);
  EXPECT_FALSE(app->eventFilter(&w, &tip));
}

TEST_F(ApplicationTest, FocusIntoAMenuIsNotRemembered) {
  QWidget w;
  QMenu menu;
  QEvent focus(QEvent::FocusIn);
  app->eventFilter(&w, &focus);
  app->eventFilter(&menu, &focus);
  EXPECT_EQ(app->getLastFocus(), &w);
}

TEST_F(ApplicationTest, QuitPreventersKeepTheProgramAliveUntilTheLastGoes) {
  QApplication::setQuitOnLastWindowClosed(true);
  app->addQuitOnLastWindowClosedPreventer();
  app->addQuitOnLastWindowClosedPreventer();
  app->removeQuitOnLastWindowClosedPreventer();
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
  app->removeQuitOnLastWindowClosedPreventer();
  EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

TEST_F(ApplicationTest, GlobalCharsetIsNullForNone) {
  const struct {
    const char* stored;
    QString expected;
  } cases[] = {{"none", QString()}, {"utf8", "utf8"}, {"", ""}};
  for (const auto& c : cases) {
    Prefs::SetValue<QString>(Prefs::FQ(Gui::DEFAULT_APP_CHARSET), c.stored);
    EXPECT_EQ(Application::GlobalCharset(), c.expected) << c.stored;
    EXPECT_EQ(Application::GlobalCharset().isNull(), c.expected.isNull()) << c.stored;
  }
}

TEST_F(ApplicationTest, TheAppletProxyComesFromThePermissions) {
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  AppletPermissions p;
  p.setProxyEnabled(true);
  p.setProxyServer("proxy.local");
  p.setProxyPort("8080");
  p.save();
  app->applyProxy();
  QNetworkProxy proxy = QNetworkProxy::applicationProxy();
  EXPECT_EQ(proxy.type(), QNetworkProxy::HttpCachingProxy);
  EXPECT_EQ(proxy.hostName(), "proxy.local");
  EXPECT_EQ(proxy.port(), 8080);
  for (const char* bad : {"99999", "80a", ""}) {
    p.setProxyPort(bad);
    p.save();
    app->applyProxy();
    EXPECT_EQ(QNetworkProxy::applicationProxy().port(), 8080) << bad;
  }
  p.setProxyEnabled(false);
  p.save();
  app->applyProxy();
  // With the system configuration Qt's factory answers, not the proxy set.
  EXPECT_NE(QNetworkProxy::applicationProxy().hostName(), "proxy.local");
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

using AppletPermissionsTest = ApplicationTest;

TEST_F(AppletPermissionsTest, ANewRecordAndTheRestoredDefaults) {
  AppletPermissions p;
  EXPECT_FALSE(p.appletsAllowed());
  EXPECT_TRUE(p.saveCookiesEnabled());
  EXPECT_TRUE(p.databaseEnabled());
  EXPECT_TRUE(p.cookiesLocation().isEmpty());
  EXPECT_TRUE(p.databaseLocation().isEmpty());
  p.restore();
  EXPECT_EQ(p.cookiesLocation(), QDir(root()).absoluteFilePath("Cookies"));
  EXPECT_EQ(p.databaseLocation(), QDir(root()).absoluteFilePath("OfflineStorage"));
  EXPECT_FALSE(p.proxyEnabled());
}

TEST_F(AppletPermissionsTest, ServerListsCompareExactlyAndExcludeEachOther) {
  AppletPermissions p;
  p.addTrustedServer("Central:1666");
  p.addTrustedServer("central:1666");
  p.addTrustedServer("central:1666");
  EXPECT_EQ(p.trustedServers(), QStringList({"Central:1666", "central:1666"}));
  p.addRefusedServer("central:1666");
  EXPECT_FALSE(p.isTrustedServer("central:1666"));
  EXPECT_TRUE(p.isRefusedServer("central:1666"));
  EXPECT_EQ(p.trustedServers(), QStringList{"Central:1666"});
  // Lists saved with a server in both: refused wins.
  p.setTrustedServers({"both", "b"});
  p.setRefusedServers({"both"});
  EXPECT_FALSE(p.isTrustedServer("both"));
  EXPECT_TRUE(p.isTrustedServer("b"));
}

TEST_F(AppletPermissionsTest, SaveAndRestoreGiveBackEveryField) {
  AppletPermissions p;
  p.setAppletsAllowed(true);
  p.setTrustedServers({"z", "a", "m"});
  p.setRefusedServers({"r2", "r1"});
  p.setSaveCookies(false);
  p.setDatabaseEnabled(false);
  p.setProxyEnabled(true);
  p.setProxyServer("px");
  p.setProxyPort("3128");
  p.restore();  // fills the locations
  p.setAppletsAllowed(true);
  p.setTrustedServers({"z", "a", "m"});
  p.setRefusedServers({"r2", "r1"});
  p.setSaveCookies(false);
  p.setDatabaseEnabled(false);
  p.setProxyEnabled(true);
  p.setProxyServer("px");
  p.setProxyPort("3128");
  p.save();
  AppletPermissions q;
  q.restore();
  EXPECT_TRUE(q.appletsAllowed());
  EXPECT_EQ(q.trustedServers(), QStringList({"z", "a", "m"}));
  EXPECT_EQ(q.refusedServers(), QStringList({"r2", "r1"}));
  EXPECT_FALSE(q.saveCookiesEnabled());
  EXPECT_FALSE(q.databaseEnabled());
  EXPECT_EQ(q.cookiesLocation(), p.cookiesLocation());
  EXPECT_EQ(q.databaseLocation(), p.databaseLocation());
  EXPECT_TRUE(q.proxyEnabled());
  EXPECT_EQ(q.proxyServer(), "px");
  EXPECT_EQ(q.proxyPort(), "3128");
}

TEST_F(AppletPermissionsTest, FontsFallBackToTheirDefaults) {
  // The log font has integer metrics, stored or not.
  QFont application = QApplication::font();
  application.setStyleStrategy(Shell::Fonts::kIntegerMetrics);
  EXPECT_EQ(Shell::Fonts::logFont(), application);
  QFont big("Sans", 31);
  Shell::Fonts::setLogFont(big);
  EXPECT_EQ(Shell::Fonts::logFont().pointSize(), 31);
  EXPECT_EQ(Shell::Fonts::logFont().styleStrategy(), Shell::Fonts::kIntegerMetrics);
  Shell::Fonts::removeLogFont();
  EXPECT_EQ(Shell::Fonts::logFont(), application);
  const QFont fixed = Shell::Fonts::fixedFont();
  EXPECT_EQ(fixed.family(), Platform::DefaultFixedPitchFont().family());
  EXPECT_EQ(fixed.pointSize(), 9);
  Shell::Fonts::setFixedFont(big);
  EXPECT_EQ(Shell::Fonts::fixedFont().pointSize(), 31);
  EXPECT_EQ(Shell::Fonts::applicationFont(), QFont());
}

TEST_F(AppletPermissionsTest, TheMergePathCacheIsWrittenBack) {
  // A merge tool beside the program: the platform drops the remembered
  // choice, and the dropped choice is what gets stored.
  QTemporaryDir bin;
  QFile tool(bin.filePath("qxmerge"));
  ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
  tool.write("#!/bin/sh\n");
  tool.close();
  tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  Platform::SetApplicationDirPathForTesting(bin.path());
  Prefs::SetValue<QString>(Prefs::FQ(Shell::CACHED_INTERNAL_MERGE_PATH), "/old/merge");
  const QString path = app->getQXMergePath();
  Platform::SetApplicationDirPathForTesting(QString());
  EXPECT_EQ(QFileInfo(path).fileName(), "qxmerge");
  // The store keeps no entry for an empty text.
  EXPECT_EQ(Prefs::Value<QString>(Prefs::FQ(Shell::CACHED_INTERNAL_MERGE_PATH), QString()), QString());
}

}  // namespace

namespace {

TEST_F(ApplicationTest, TheGlobalActionsOfEachPlatform) {
  app->loadGlobalActions();
  ActionStore* store = ActionStore::Global();
  CmdAction* close = store->findAction(CMD_CLOSE);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->text(), "&Close");
  EXPECT_EQ(close->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
  EXPECT_EQ(close->property("defaultShortcut").value<QKeySequence>(), QKeySequence(Qt::ALT | Qt::Key_F4));
  CmdAction* find = store->findAction(CMD_FIND);
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
  EXPECT_FALSE(find->icon().isNull());
  EXPECT_EQ(store->findAction(CMD_BRING_TO_FRONT)->actionScope(), CmdAction::ScopeGeneral);
  EXPECT_EQ(store->find(CMD_HIDE_MAC), nullptr);
  EXPECT_EQ(store->find(CMD_HIDE_OTHERS_MAC), nullptr);
  EXPECT_EQ(store->findAction(CMD_MAXIMIZE)->text(), "Maximize");

  // The Mac's own words, keys and rows; a later load's actions are the ones
  // found.
  Platform::SetIDForTesting(Platform::MacID);
  app->loadGlobalActions();
  Platform::ResetIDForTesting();
  const struct {
    const StringID& command;
    const char* text;
    QKeySequence key;
  } mac[] = {
      {CMD_CLOSE, "Close Window", QKeySequence(Qt::CTRL | Qt::Key_W)},
      {CMD_MAXIMIZE, "Zoom", QKeySequence()},
      {CMD_FIND, "&Find...", QKeySequence(Qt::CTRL | Qt::Key_F)},
      {CMD_HIDE_MAC, "Hide", QKeySequence(Qt::CTRL | Qt::Key_H)},
      {CMD_HIDE_OTHERS_MAC, "Hide Others", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H)},
  };
  for (const auto& m : mac) {
    CmdAction* action = store->findAction(m.command);
    ASSERT_NE(action, nullptr) << m.text;
    EXPECT_EQ(action->text(), m.text);
    EXPECT_EQ(action->shortcut(), m.key) << m.text;
  }
  EXPECT_TRUE(store->findAction(CMD_FIND)->icon().isNull()) << "no find icon on the Mac";
}

}  // namespace

namespace {

TEST_F(ApplicationTest, ThePrinterIsMadeOnceInHighResolution) {
  QPrinter* p = app->printer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(app->printer(), p);
  EXPECT_GE(p->resolution(), 300);
}

}  // namespace
