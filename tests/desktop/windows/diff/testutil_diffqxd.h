// Test fixture: workspace ws1 on the test's qxd with the given text files
// submitted at #1, the stub merge tool beside the program, the shell
// workspace open on ws1, and what it sends and the boxes it shows recorded
// (every box is closed). Handler is the diff handler the test drives.

#ifndef QX_TESTS_DESKTOP_WINDOWS_DIFF_TESTUTIL_DIFFQXD_H
#define QX_TESTS_DESKTOP_WINDOWS_DIFF_TESTUTIL_DIFFQXD_H

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

#include "desktop/settings/platform.h"
#include "desktop/shell/workspaceid.h"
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
    ws.reset(new Shell::Workspace(Shell::WorkspaceScopeName(Config("ws1")), nullptr));
    ASSERT_EQ(ws->init(Config("ws1"), false), Op::CCS_Ok);
    QObject::connect(ws->context(), &Op::Context::schedulingOperation, [this](const Op::Operation& op) {
      sent << (QStringList(op.command()) + op.args()).join(' ');
    });
  }
  void TearDown() override {
    Platform::SetApplicationDirPathForTesting(QString());
    ShellWorkspaceOnQxdTest::TearDown();
  }
  // A command as alice in ws1, which must succeed.
  void Ok(const std::vector<std::string>& command) {
    QxOptions o;
    o.client = "ws1";
    o.dir = "ws1";
    QxResult r = Qx(command, o);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.err << r.out;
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

#endif
