// The central server page on its own: what init checks and enables, how
// the link and replication buttons enable the fields, the titles for an
// existing sandbox, and the refusal of an empty server before any
// connection.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include "desktop/op/connectionpool.h"
#include "desktop/sandboxconfig/sandboxcentralserverpage.h"
#include "tests/desktop/sandboxconfig/testutil_centralpage.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"
#include "tests/support/freeport.h"

namespace {

// Exercises the page without a server: widgets are looked up by object name and their state is
// compared with what init, a radio button or initializePage should have caused. The recording
// provider stands in for the wizard, giving the page its editable and existing answers and keeping
// what the page hands over. Where validate runs, the arguments either stop it before a link is
// opened or point it at a port where nothing listens.
class CentralServerPageTest : public ::testing::Test {
 protected:
  // The charset is left empty here; a test that needs one calls init itself. The provider is a
  // member and keeps its lists when a second page is made.
  void make(const QString& host, const QString& port, const QString& user, const QString& client,
            const QString& stream) {
    page.reset(new SandboxCentralServerPage(&provider));
    page->init(host, port, user, QString(), client, stream);
  }
  template <class T>
  T* w(const char* name) const {
    // A missing widget is reported by name, but the null pointer is still returned, so the
    // caller's next use of it crashes after the message is printed.
    T* widget = page->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(widget) << name;
    return widget;
  }
  // isEnabled also answers false when a parent widget is disabled, so this tells whether the user
  // could use the widget, not just how its own flag is set.
  bool enabled(const char* name) const { return w<QWidget>(name)->isEnabled(); }
  bool checked(const char* name) const { return w<QRadioButton>(name)->isChecked(); }

  RecordingCentralProvider provider;
  std::unique_ptr<SandboxCentralServerPage> page;
};

TEST_F(CentralServerPageTest, InitChoosesTheLinkAndTheReplicationFromItsArguments) {
  struct Case {
    const char* name;
    QString host, port, user, client, stream;
    bool linked;
    const char* chosen;
    bool workspaceField, streamField;
  };
  // A link needs both a server and a user: either one missing leaves the page on local, whatever
  // else is given. With both a client and a stream the client wins, and a page with neither still
  // starts on workspace.
  const Case cases[] = {
      {"no server", "", "1666", "dev", "ws", "", false, "workspaceRadioButton", false, false},
      {"no user", "central", "1666", "", "", "//s/main", false, "streamLabel", false, false},
      {"client and stream", "central", "1666", "dev", "ws", "//s/main", true, "workspaceRadioButton", true, false},
      {"stream only", "central", "1666", "dev", "", "//s/main", true, "streamLabel", false, true},
      {"neither", "central", "1666", "dev", "", "", true, "workspaceRadioButton", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.host, c.port, c.user, c.client, c.stream);
    EXPECT_EQ(page->isLinkedToCentralServer(), c.linked);
    EXPECT_EQ(checked("centralRadioButton"), c.linked);
    EXPECT_EQ(checked("localRadioButton"), !c.linked);
    EXPECT_TRUE(checked(c.chosen));
    EXPECT_FALSE(checked("neitherRadioButton"));
    // These follow the link alone. The two name fields checked after the loop need more: the link
    // must be on and their own radio button chosen.
    for (const char* name : {"hostLineEdit", "portLineEdit", "userLineEdit", "browseUserPushButton",
                             "neitherRadioButton", "workspaceRadioButton", "streamLabel"})
      EXPECT_EQ(enabled(name), c.linked) << name;
    EXPECT_EQ(enabled("workspaceLineEdit"), c.workspaceField);
    EXPECT_EQ(enabled("streamLineEdit"), c.streamField);
    // The names are filled in even when the page is not linked, so in the first row the disabled
    // field still shows ws.
    EXPECT_EQ(w<QLineEdit>("workspaceLineEdit")->text(), c.client);
    EXPECT_EQ(w<QLineEdit>("streamLineEdit")->text(), c.stream);
  }
}

TEST_F(CentralServerPageTest, TheLinkButtonSwitchesBothBrowseButtonsOffAndOnlyTheChosenOneOn) {
  make("central", "1666", "dev", "ws", "");
  // setChecked emits the same toggled signal as a user's click that changes the state, so the
  // page's handling runs without any event being sent.
  w<QRadioButton>("localRadioButton")->setChecked(true);
  for (const char* name : {"browseUserPushButton", "browseWorkspacePushButton", "browseStreamPushButton",
                           "workspaceLineEdit", "streamLineEdit", "hostLineEdit"})
    EXPECT_FALSE(enabled(name)) << name;
  // Going back to central must remember which replication was chosen. Workspace still is, so its
  // field and button come back while those of the stream stay off.
  w<QRadioButton>("centralRadioButton")->setChecked(true);
  EXPECT_TRUE(enabled("browseWorkspacePushButton"));
  EXPECT_TRUE(enabled("workspaceLineEdit"));
  EXPECT_FALSE(enabled("browseStreamPushButton"));
  EXPECT_FALSE(enabled("streamLineEdit"));
  EXPECT_TRUE(enabled("browseUserPushButton"));

  w<QRadioButton>("streamLabel")->setChecked(true);
  EXPECT_TRUE(enabled("browseStreamPushButton"));
  EXPECT_FALSE(enabled("browseWorkspacePushButton"));
  // ws was passed to init, but the name is reported only while the workspace button is chosen.
  EXPECT_EQ(page->getWorkspaceName(), "");
  w<QRadioButton>("neitherRadioButton")->setChecked(true);
  for (const char* name : {"browseWorkspacePushButton", "browseStreamPushButton", "workspaceLineEdit",
                           "streamLineEdit"})
    EXPECT_FALSE(enabled(name)) << name;
  EXPECT_EQ(page->getStreamName(), "");
}

TEST_F(CentralServerPageTest, AnExistingLinkedSandboxShowsThePageDisabledUnderItsOwnTitle) {
  make("central", "1666", "dev", "ws", "");
  provider.editable = false;
  provider.existing = true;
  // QWizard calls this when it shows a page. With no wizard here the test calls it, after setting
  // the provider's answers that it reads. The second call, on the same page, must undo all that
  // the first one did.
  page->initializePage();
  EXPECT_FALSE(page->isEnabled());
  EXPECT_EQ(page->title(), "Change Central Server Settings");
  EXPECT_EQ(w<QRadioButton>("localRadioButton")->text(),
            "Using Vostrell locally, no connection to central server");
  provider.editable = true;
  provider.existing = false;
  page->initializePage();
  EXPECT_TRUE(page->isEnabled());
  EXPECT_EQ(page->title(), "Specify Central Server Settings");
  EXPECT_EQ(w<QRadioButton>("localRadioButton")->text(), "Use Vostrell locally, no connection to central server");
}

TEST_F(CentralServerPageTest, AnEmptyServerOrPortIsRefusedWithoutAConnection) {
  make("", "", "dev", "ws", "");
  // Read after the page is made, so that only links opened by the two refused calls could change
  // the count.
  const int links = Op::ConnectionPool::LinksOpenedInProcess();
  QString error;
  EXPECT_FALSE(page->validate("", "1666", "dev", QString(), "ws", QString(), error));
  EXPECT_EQ(error, "A server name must be provided.");
  EXPECT_FALSE(page->validatePort("central", "", error));
  EXPECT_EQ(error, "A server port must be provided.");
  EXPECT_EQ(Op::ConnectionPool::LinksOpenedInProcess(), links);
  EXPECT_TRUE(provider.replications.isEmpty());
}

TEST_F(CentralServerPageTest, NextOnALocalSandboxHandsOnlyTheCharset) {
  page.reset(new SandboxCentralServerPage(&provider));
  // An empty server makes this a local sandbox. Next then succeeds without a check, and the
  // charset given to init is all that reaches the provider.
  page->init("", "", "", "utf8", "", "");
  EXPECT_TRUE(page->validatePage());
  EXPECT_EQ(provider.charsets, QStringList{"utf8"});
  EXPECT_TRUE(provider.replications.isEmpty());
}

TEST_F(CentralServerPageTest, TheConfigurationJoinsServerAndPortAndKeepsAnEmptyClient) {
  const Op::Configuration c = SandboxCentralServerPage::getConfiguration("central", "1666", "dev", "utf8", "");
  EXPECT_EQ(c.port(), "central:1666");
  EXPECT_EQ(c.user(), "dev");
  EXPECT_EQ(c.client(), "");
  EXPECT_EQ(c.charset(), "utf8");
}

// A server that refuses the connection: the prompt to try again names the
// user typed on the page, whom every check connects as.
TEST_F(CentralServerPageTest, TheRefusedConnectionPromptNamesTheTypedUser) {
  // The page starts with port 1 while validate is given another, so the port in the messages must
  // come from the arguments.
  make("127.0.0.1", "1", "dev", "ws", "");
  const QString port = QString::number(FreeLocalPort());
  QStringList prompts;
  GuiTest::ModalWatch watch([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) return;
    prompts << box->text();
    // Answering No ends the retries; accepting instead could bring the same prompt back. A box
    // without a No button is accepted so that validate can go on and return.
    if (QAbstractButton* no = box->button(QMessageBox::No)) {
      no->click();
    } else {
      box->accept();
    }
  });
  QString error;
  EXPECT_FALSE(page->validate("127.0.0.1", port, "dev", QString(), "ws", QString(), error));
  ASSERT_FALSE(prompts.isEmpty());
  EXPECT_EQ(prompts.first(),
            "Unable to connect to the server 127.0.0.1:" + port + " as user 'dev'\n\nTry reconnecting to the server?");
  // Only the beginning is compared, leaving room for further detail after the address.
  EXPECT_TRUE(error.startsWith("Cannot connect to the server: 127.0.0.1:" + port)) << Str(error);
}

}  // namespace
