// Test fixtures on the test's qxd. DiffOnQxdFixture: workspace ws1 with the
// given text files submitted at #1, the stub merge tool beside the program,
// the shell workspace open on ws1, and what it sends and the boxes it shows
// recorded (every box is closed); Handler is the diff handler the test
// drives. FolderCompareOnQxdTest: a depot folder of ws1 compared with its
// workspace folder through the diff engine, the rows handed to a view.

#ifndef QX_TESTS_DESKTOP_WINDOWS_DIFF_TESTUTIL_DIFFQXD_H
#define QX_TESTS_DESKTOP_WINDOWS_DIFF_TESTUTIL_DIFFQXD_H

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

#include "desktop/obj/directory.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellqxd.h"
#include "tests/desktop/windows/diff/testutil_diffrequests.h"

template <class Handler>
class DiffOnQxdFixture : public ShellWorkspaceOnQxdTest {
 protected:
  explicit DiffOnQxdFixture(std::vector<std::string> files) : files(std::move(files)) {}
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(bin.isValid());
    ASSERT_TRUE(DiffRequestTest::WriteMergeStub(bin.path()));
    Platform::SetApplicationDirPathForTesting(bin.path());
    ASSERT_TRUE(MakeClient("ws1"));
    std::vector<std::string> add = {"add"};
    for (const std::string& name : files) {
      WriteFile("ws1/" + name, "depot text\n");
      add.push_back(name);
    }
    Ok(add);
    Ok({"submit", "-d", "first"});
    ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
    QObject::connect(ws->context(), &Op::Context::schedulingOperation, [this](const Op::Operation& op) {
      sent << (QStringList(op.command()) + op.args()).join(' ');
    });
  }
  void TearDown() override {
    Platform::SetApplicationDirPathForTesting(QString());
    ShellWorkspaceOnQxdTest::TearDown();
  }

  std::vector<std::string> files;
  QTemporaryDir bin;
  Handler handler;
  QStringList sent;
  QStringList boxes;
  GuiTest::ModalWatch watch{[this](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) boxes << box->text();
    w->close();
  }};
};

class FolderCompareOnQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  // Starts the run once the sides are verified, as the diff's owner does.
  class StartingContext : public DiffContext {
   public:
    void verificationDone() override {
      if (agent->status()->statusCode() == Obj::Diff::ERROR_NONE) agent->start();
      else ++dones;
    }
    void done() override { ++dones; }
    DiffAgent* agent = nullptr;
    int dones = 0;
  };

  void TearDown() override {
    delete view;
    if (agent) {
      if (ws && ws->context()) ws->context()->wait(20000);
      agent->deleteLater();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The queries go before their store.
    queries.clear();
    ShellWorkspaceOnQxdTest::TearDown();
  }
  // The depot folder depotPath at limit against ws1's folder of the same
  // name through the engine; the rows go to a new two-pane view, which
  // owns them but has not loaded them yet.
  void Compare(const QString& depotPath, const Op::FileSpecLimit& limit) {
    Obj::Stash* stash = ws->stash();
    agent = new DiffAgent(stash);
    agent->mContext = &context;
    context.agent = agent;
    local = QString::fromStdString(Path("ws1")) + depotPath.mid(QStringLiteral("//depot").size());
    depot = new Obj::DiffQuery(stash);
    depot->setPath(depotPath);
    depot->mLimit = limit;
    depot->setMatchesDirectory(true);
    Ptr<Obj::Object> folder(stash->createDirectory(local));
    agent->startVerification({Ptr<Obj::Object>(depot), folder});
    ASSERT_TRUE(QxTest::WaitUntil([&] { return context.dones > 0; }, 60000));
    ASSERT_EQ(agent->status()->statusCode(), Obj::Diff::ERROR_NONE) << agent->status()->statusHint().toStdString();
    ASSERT_TRUE(agent->mRootRow);
    view = new FolderView(ws.get(), nullptr, 2);
    queries = agent->queryList();
    ASSERT_EQ(queries.size(), 2);
    for (int k = 0; k < 2; ++k) view->addPane(queries[k], k, queries[k]->mPath.unescaped());
    // The view takes the rows over, as the diff context hands them on.
    root = agent->mRootRow;
    agent->mOwnsRootRow = false;
  }

  StartingContext context;
  DiffAgent* agent = nullptr;
  Obj::DiffQuery* depot = nullptr;
  QList<Ptr<Obj::DiffQuery>> queries;
  QString local;
  FolderView* view = nullptr;
  FolderRow* root = nullptr;
};

#endif
