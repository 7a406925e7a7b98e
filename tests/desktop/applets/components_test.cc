// Component openings for a page: what the application is handed, and how
// its reports reach the page's callback through the callback object.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebFrame>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/applets/strongboxcallback.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/shell/application.h"
#include "desktop/shell/loghandler.h"
#include "tests/desktop/applets/testutil_applets.h"

namespace {

using AppletsTest::Eval;

// Takes the commands it is told to and keeps their callback objects; the
// others it declines with a text.
class TestApplication : public Shell::Application {
 public:
  explicit TestApplication(const QString& folder) : Application(folder, formatter) {}
  bool showWorkspace(const Op::Configuration&, bool) override { return true; }
  Shell::Workspace* createWorkspace(const Shell::WorkspaceScopeName&) override { return nullptr; }
  // Notes the command before it decides, so a declined one shows up in commands as well. Declining
  // leaves callback as it was and puts a text into output, which the box is expected to log.
  bool runCommand(const QString& command, QString* output, QObject* requester) override {
    commands << command;
    if (!take) {
      *output = "no component " + command;
      return false;
    }
    // The cast gives null for a requester of another class, so a test that asserts callback is set
    // also checks what kind of object the box hands over.
    callback = qobject_cast<StrongBoxCallback*>(requester);
    return true;
  }

  bool take = false;
  QStringList commands;
  // Turns null by itself when the object is deleted. The tests read this as the sign that the
  // callback has ended, and never hold a dangling pointer.
  QPointer<StrongBoxCallback> callback;

 private:
  Shell::LogFormatter formatter;
};

class ComponentsTest : public AppletsTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    app.reset(new TestApplication(root()));
    Shell::Application::dApp = app.get();
    page = new QXWebPage;
    box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, page);
    AppletsTest::OfferJsApi(page, box);
    ASSERT_TRUE(AppletsTest::SetHtml(page, "<html><body>applet</body></html>"));
  }
  void TearDown() override {
    delete page;
    // The global pointer is cleared before the application it points to is destroyed.
    Shell::Application::dApp = nullptr;
    app.reset();
    Fixture::TearDown();
  }

  std::unique_ptr<TestApplication> app;
  QXWebPage* page = nullptr;
  StrongBox* box = nullptr;
};

TEST_F(ComponentsTest, ADeclinedCommandLeavesNoCallbackAndLogsItsText) {
  QTemporaryDir dir;
  const QString log = dir.filePath("debug.log");
  DebugLog::SetPrefixFormat("");
  DebugLog::SetOutputFile(log);
  DebugLog::Category* category = DebugLog::GetCategory("StrongBox");
  // The level is 1 for the first opening and 0 for the second, so one log file must hold the text
  // about x and none about y. Both commands still reach the application: the level decides only
  // what is logged.
  category->setLevel(1);
  DebugLog::Enable(true);
  EXPECT_FALSE(box->internalOpenQXVComponent("x", "openQXV0"));
  category->setLevel(0);
  EXPECT_FALSE(box->internalOpenQXVComponent("y", "openQXV1"));
  DebugLog::Enable(false);
  DebugLog::SetOutputFile("-");
  EXPECT_TRUE(box->findChildren<StrongBoxCallback*>().isEmpty());
  EXPECT_EQ(app->commands, QStringList({"x", "y"}));
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString written = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(written.contains("no component x")) << written.toStdString();
  EXPECT_FALSE(written.contains("no component y")) << "the category is off at level 0";

  Shell::Application::dApp = nullptr;
  EXPECT_FALSE(box->internalOpenQXVComponent("x", "openQXV2")) << "no application takes nothing";
  Shell::Application::dApp = app.get();
}

TEST_F(ComponentsTest, StatusReachesThePageUntilItsCallbackIsFinished) {
  app->take = true;
  // The page's function reads finish at each call, so the test can change the answer later without
  // opening another component.
  Eval(page, "window.got = []; window.finish = false;"
             "window.opened = QXJsApi.openQXVComponent('open it', function(m) { got.push(m); return finish; });");
  EXPECT_TRUE(Eval(page, "opened").toBool());
  ASSERT_TRUE(app->callback);
  EXPECT_EQ(app->callback->key(), "openQXV0");
  EXPECT_EQ(app->callback->parent(), box);

  // The argument is JavaScript source, not plain text: 'first' in quotes arrives as a string and
  // {n: 2} as an object, as the JSON below shows.
  app->callback->status("'first'");
  // An object given to deleteLater goes only when its DeferredDelete event is handled. Sending
  // these events now makes the next check mean something: a callback that had been marked for
  // deletion would be gone here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(app->callback) << "no answer keeps it";
  Eval(page, "finish = true;");
  app->callback->status("{n: 2}");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(app->callback);
  EXPECT_EQ(Eval(page, "JSON.stringify(got)").toString(), "[\"first\",{\"n\":2}]");
  EXPECT_FALSE(Eval(page, "QXJsApi.openqxvRemove('openQXV0')").toBool()) << "the page forgot it";
}

TEST_F(ComponentsTest, DoneEndsTheCallbackWhateverThePageAnswers) {
  app->take = true;
  Eval(page, "QXJsApi.openQXVComponent('open it', function(m) { return false; });");
  ASSERT_TRUE(app->callback);
  // The page's function would answer false, which keeps a callback after status; done ends it all
  // the same.
  app->callback->done();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(app->callback);
  EXPECT_FALSE(Eval(page, "QXJsApi.openqxvRemove('openQXV0')").toBool());

  // Without a page nothing is waiting for reports.
  StrongBox alone(ws.get(), StrongBox::APPLET_PANE, nullptr);
  EXPECT_TRUE(alone.internalOpenQXVComponent("open it", "openQXV9"));
  ASSERT_TRUE(app->callback);
  // One report is enough to end it, as there is no page that could answer that it wants more.
  app->callback->status("1");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(app->callback);
}

}  // namespace
