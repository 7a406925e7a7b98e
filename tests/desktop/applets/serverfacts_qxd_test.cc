// What a page reads of its connection and server from the built qxd, one
// without and one with Unicode.

#include <gtest/gtest.h>

#include "desktop/applets/strongbox.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

// One server is used in two modes. Open replaces the workspace and runs info, and ExpectFacts then
// reads the facts, so Open has to come first.
class ServerFactsOnQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  ServerFactsOnQxdTest() : ShellWorkspaceOnQxdTest(Platform::QXVAppKey) {}
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
  }
  // ws on ws1 with the configuration, connected; one command run.
  void Open(const Op::Configuration& config) {
    // Made before the workspace, which takes its scope from it.
    const Shell::WorkspaceScopeName scope(config);
    ASSERT_TRUE(scope);
    ws.reset(new Shell::Workspace(scope, nullptr));
    ASSERT_EQ(ws->init(config, false), Op::CCS_Ok);
    ASSERT_TRUE(ws->context()->wait(20000));
    StrongBox box(ws.get(), StrongBox::APPLET_PANE, nullptr);
    box.setQXVErrorDialogEnabled(false);
    // Exactly one result from info shows that the command reached the server and was answered.
    ASSERT_EQ(box.internalrc("info", QVariant()).toMap().value("size").toInt(), 1);
  }
  // The box is new and has not run info itself, so the case and root facts must come from what the
  // workspace kept of the run in Open.
  void ExpectFacts(const Op::Configuration& config, bool unicode) {
    StrongBox box(ws.get(), StrongBox::APPLET_PANE, nullptr);
    const struct {
      const char* fact;
      QString value, expected;
    } facts[] = {
        {"port", box.getPort(), config.port()},
        {"user", box.getUser(), "alice"},
        {"client", box.getClient(), "ws1"},
        {"version", box.getServerVersion(), "32"},
        {"security", box.getServerSecurityLevel(), "0"},
        {"unicode", box.isServerUnicode(), unicode ? "true" : "false"},
        {"charset", box.getCharset(), unicode ? "utf8" : ""},
        // A root made without -C folds case; info says so.
        {"case", box.isServerCaseSensitive(), "false"},
        {"root", box.getServerRootDirectory(), QString::fromStdString(root)},
    };
    for (const auto& f : facts) EXPECT_EQ(f.value, f.expected) << f.fact;
  }
};

TEST_F(ServerFactsOnQxdTest, WithoutAndWithUnicode) {
  Op::Configuration config = Config();
  // Set for both runs, so the charset fact shows the server's mode: the page is told an empty
  // charset without Unicode and utf8 with it.
  config.setCharset("utf8");
  ASSERT_NO_FATAL_FAILURE(Open(config));
  ASSERT_NO_FATAL_FAILURE(ExpectFacts(config, false));
  // The connection is ended and the workspace dropped before the server is killed.
  ws->context()->shutdown(20000);
  ws.reset();

  KillServer();
  // The mode is switched with no server running on the root, and the server is started again only
  // once the switch succeeded.
  const QxResult mode = QxdMode({"-xi"});
  ASSERT_EQ(mode.status, 0) << mode.out << mode.err;
  RestartServer();
  ASSERT_NO_FATAL_FAILURE(Open(config));
  ExpectFacts(config, true);
}

}  // namespace
