// A custom tool against the built qxd: the test client run as the tool with
// the active workspace's connection in its arguments shows in its console
// what the server says of that connection.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "desktop/gui/codetextedit.h"
#include "desktop/op/context.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspacemanager.h"
#include "desktop/tools/qxvtools.h"
#include "desktop/tools/toolsconsole.h"
#include "tests/desktop/tools/testutil_tools.h"
#include "tests/e2e/e2etest.h"

namespace {

using namespace ToolTest;

// Runs the real client program as a custom tool against a live server and checks what its console
// and the log show. SetUp builds from the outside in: settings folder, preferences, client,
// application, workspace, and last a window that makes the workspace active. TearDown takes them
// down in roughly the reverse order, because the later ones rely on the earlier.
class ToolsAgainstQxdTest : public QxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    ASSERT_TRUE(settings.isValid());
    XMLManager::setConfigDir(settings.path());
    Prefs::pRawManager = new Prefs::Manager;
    QxOptions o;
    // Stored on the server before the workspace is set up, so that the name ws1 in the
    // configuration below stands for a client with a root and a view.
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    app.reset(new BookmarkTest::MarkApplication(settings.path()));
    Shell::Application::dApp = app.get();
    app->addLogHandler(&logs);
    Op::Configuration c;
    c.setPort(QString::fromStdString(port));
    c.setUser("alice");
    c.setClient("ws1");
    config = c;
    const Shell::WorkspaceScopeName scope(c);
    ASSERT_TRUE(scope);
    ws.reset(new Shell::Workspace(scope, nullptr));
    ASSERT_EQ(ws->init(c, false), Op::CCS_Ok);
    ASSERT_TRUE(ws->context()->wait(20000));
    Shell::WorkspaceManager::Instance()->insertWorkspace(Shell::WorkspaceId(c), ws.get());
    ws->windowManager()->registerWindow(&window, &window);
    window.show();
    QApplication::setActiveWindow(&window);
    // The runner works for the active workspace, so a failed activation is caught here instead of
    // showing up later as a console that never opens.
    ASSERT_EQ(app->getActiveWorkspace(), ws.get());
  }
  void TearDown() override {
    QXVTools::Instance()->setTools({});
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("ToolsConsole")) delete w;
    // TearDown runs even when an ASSERT has ended SetUp early, so ws, its context and app may each
    // be null here.
    if (ws) {
      window.hide();
      QApplication::setActiveWindow(nullptr);
      ws->windowManager()->unregisterWindow(&window, &window);
      Shell::WorkspaceManager::Instance()->removeWorkspace(Shell::WorkspaceId(config));
      if (Op::Context* c = ws->context()) c->shutdown(20000);
      ws.reset();
    }
    if (app) app->removeLogHandler(&logs);
    Shell::Application::dApp = nullptr;
    app.reset();
    delete Prefs::pRawManager;
    Prefs::pRawManager = nullptr;
    XMLManager::setConfigDir(QString());
    QxdTest::TearDown();
  }

  QTemporaryDir settings;
  std::unique_ptr<BookmarkTest::MarkApplication> app;
  std::unique_ptr<Shell::Workspace> ws;
  Op::Configuration config;
  QWidget window;
  LogCatcher logs;
};

TEST_F(ToolsAgainstQxdTest, TheTestClientAsAToolShowsTheWorkspacesConnection) {
  // The connection codes are filled in from the configuration: with user alice and client ws1 the
  // program gets "-p PORT -u alice -c ws1 info", which is also the start line looked for in the
  // log below.
  std::unique_ptr<CustomToolDef> tool(Tool("Info", QXRUN_PROGRAM, "-p $p -u $u -c $c info", [](CustomToolDef& t) {
    t.console = true;
  }));
  QXVTools::Instance()->executeTool(Carry(*tool));
  ToolsConsole* console = nullptr;
  ASSERT_TRUE(QxTest::WaitUntil(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->objectName() == "ToolsConsole") console = qobject_cast<ToolsConsole*>(w);
        return console != nullptr;
      },
      kWaitMs));
  auto* text = console->findChild<CodeTextEdit*>("textView");
  ASSERT_TRUE(text);
  // Finding the console does not mean that the tool has written yet, so the text is polled until
  // the client's line has arrived.
  ASSERT_TRUE(QxTest::WaitUntil(
      [&] { return text->toPlainText().contains("Client name: ws1"); }, 20000))
      << text->toPlainText().toStdString();
  EXPECT_TRUE(text->toPlainText().contains("User name: alice")) << text->toPlainText().toStdString();
  const QString started =
      QString(QXRUN_PROGRAM) + " -p " + QString::fromStdString(port) + " -u alice -c ws1 info";
  EXPECT_TRUE(logs.lines.contains(started)) << logs.lines.join('\n').toStdString();
}

}  // namespace
