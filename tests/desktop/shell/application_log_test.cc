// The application object's start and its Qt message handler, as the debug
// log shows them. (Apart from the other application tests: the log
// capture's header and the desktop settings headers cannot share a file.)

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "desktop/settings/platform.h"
#include "desktop/shell/application.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using Shell::Application;

class TestApplication : public Application {
 public:
  TestApplication() : Application(QDir::tempPath(), formatter) {}
  bool showWorkspace(const Op::Configuration&, bool) override { return true; }
  Shell::Workspace* createWorkspace(const Shell::WorkspaceScopeName&) override { return nullptr; }
  using Application::delayedInit;

 private:
  Shell::LogFormatter formatter;
};

// The capture's lines without the log's own date lines.
QStringList Entries(const DebugCapture& log) {
  QStringList out;
  for (const QString& line : log.lines())
    if (!line.startsWith(QLatin1Char('#'))) out << line;
  return out;
}

class ApplicationLogTest : public ::testing::Test {
 protected:
  std::unique_ptr<TestApplication> app{new TestApplication};
};

TEST_F(ApplicationLogTest, DelayedInitAfterAQuitCodeLeavesTheLoopWithIt) {
  DebugCapture log({{"Shell.Application", 0}});
  app->setQuitCode(3);
  EXPECT_TRUE(app->quitNow());
  QTimer::singleShot(0, app.get(), [this] { app->delayedInit(); });
  // A bound, in case the exit never comes.
  // Owned here, so it cannot end a later test's loop.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(5000);
  EXPECT_EQ(QCoreApplication::exec(), 3);
  EXPECT_TRUE(Entries(log).isEmpty());
  EXPECT_TRUE(app->findChildren<QTimer*>().isEmpty());
}

TEST_F(ApplicationLogTest, DelayedInitLogsTheVersionAndStartsTheIdleCheck) {
  DebugCapture log({{"Shell.Application", 0}});
  app->delayedInit();
  ASSERT_FALSE(Entries(log).isEmpty());
  EXPECT_EQ(Entries(log).first(), Platform::ApplicationNameAndVersion());
  const QList<QTimer*> timers = app->findChildren<QTimer*>();
  ASSERT_EQ(timers.size(), 1);
  EXPECT_EQ(timers[0]->interval(), 300000);
}

TEST_F(ApplicationLogTest, OnlyCriticalQtMessagesAreLogged) {
  DebugCapture log({{"Shell.Application", 0}});
  QtMessageHandler before = qInstallMessageHandler(Application::AppMessageOutput);
  qWarning("quiet");
  qDebug("quiet too");
  qCritical("boom");
  qInstallMessageHandler(before);
  EXPECT_EQ(Entries(log), QStringList{"Fatal: boom"});
}

}  // namespace
