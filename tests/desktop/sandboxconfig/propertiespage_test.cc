/*
 * Drives the sandbox properties page of a wizard through proposal, validation, charset handling
 * and display, with a stub broker and a fake input provider behind it. A test scripts the broker's
 * listing first, then builds the page, whose init takes its proposed port from that listing. From
 * there it sets the child fields by object name and reads the result through the page's getters,
 * or through the text of the message box that validation raises. The fixture's page, wizard, input
 * and broker are shared by the helpers, so changing an input field takes effect when the page is
 * next initialized.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWizard>

#include "desktop/gui/charsetcombo.h"
#include "desktop/sandboxconfig/pagelayout.h"
#include "desktop/sandboxconfig/sandboxpropertiespage.h"
#include "desktop/sandboxconfig/sandboxwizardproviders.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"

namespace {

using GuiTest::ClickButton;
using GuiTest::ModalWatch;

// Answers from plain fields, so a test can change the central server's state between two calls of
// initializePage without building a new page.
class FakeInput : public ISandboxPropertiesInputProvider {
 public:
  bool editable = true;
  bool linked = false;
  bool unicode = false;
  QString user, workspace;

  bool isPropertiesEditable() override { return editable; }
  bool isLinkedToCentralServer(QString& u, QString& w) override {
    u = user;
    w = workspace;
    return linked;
  }
  bool isCentralServerUnicode() override { return unicode; }
};

// One record of the broker's listing, closed by a blank line so that records can be joined with +.
// The root is the sandbox's own .qxsandbox folder, not the workspace beside it.
QByteArray Listing(int brokerPort, int qxdPort, const char* root = "/h/a/.qxsandbox") {
  return QByteArray("info:\n... root ") + root + "\n... brokerPort localhost:" +
         QByteArray::number(brokerPort) + "\n... qxdport localhost:" + QByteArray::number(qxdPort) +
         "\n\n";
}

// A page on the stand-in broker, which is the program beside the application.
class PropertiesPageTest : public ::testing::Test {
 protected:
  void SetUp() override { Platform::SetApplicationDirPathForTesting(broker.folder()); }
  // The application folder is process-wide state, so it is reset here; otherwise later tests would
  // look for the broker in this test's folder.
  void TearDown() override { Platform::SetApplicationDirPathForTesting(QString()); }

  // findChild gives null for an unknown name and the callers dereference the result at once, so
  // renaming a field in the page crashes these tests rather than failing a check.
  QLineEdit* edit(const char* name) { return page->findChild<QLineEdit*>(QLatin1String(name)); }
  CharsetCombo* combo() { return page->findChild<CharsetCombo*>(); }
  // Call this after broker.prints, because init is what reads the listing. The wizard takes
  // ownership of the page in addPage, so the page is never deleted here.
  void make() {
    page = new SandboxPropertiesPage(&input, &wizard);
    wizard.addPage(page);
    page->init(QString(), QString());
  }
  // The message of the box validatePage shows, empty when it passes.
  QString refusal() {
    QString text;
    // The watch has to exist before validatePage is called: a modal box runs its own event loop,
    // and the call returns only once something has closed the box. The callback copies the text
    // while the box is still there.
    ModalWatch watch(ClickButton(QString(), [&](QWidget* box) {
      text = static_cast<QMessageBox*>(box)->text();
    }));
    const bool ok = page->validatePage();
    // Ties both outcomes together: a refusal must show a text, and a pass must show none.
    EXPECT_EQ(ok, text.isEmpty()) << Str(text);
    return text;
  }

  StubBroker broker;
  // Declared before the wizard, so it is destroyed after it. The wizard deletes the page, which
  // was given this object's address.
  FakeInput input;
  QWizard wizard;
  SandboxPropertiesPage* page = nullptr;
};

// Both ports of each record count as taken. The two records occupy 1666, 1667, 1670 and 1668, so
// counting up from 1666 the first free one is 1669, which also appears in the default root.
TEST_F(PropertiesPageTest, ProposesTheFirstPortNoListedSandboxUses) {
  broker.prints(Listing(1666, 1667) + Listing(1670, 1668, "/h/b/.qxsandbox"));
  make();
  EXPECT_EQ(page->getPort(), "1669");
  EXPECT_EQ(page->getHost(), "localhost");
  EXPECT_EQ(page->getUser(), "user");
  EXPECT_EQ(page->getWorkspaceName(), "my_workspace");
  EXPECT_EQ(page->getSandboxLocation(),
            QDir::toNativeSeparators(QDir::homePath() + "/sandboxes/sandbox1669/my_workspace"));
  EXPECT_EQ(broker.runs(), QStringList{"list -e"});
}

TEST_F(PropertiesPageTest, AFailedListingProposes1666AndRefusesOnNext) {
  broker.prints("error: cannot lock\n");
  broker.exits(1);
  make();
  EXPECT_EQ(page->getPort(), "1666");
  const QString text = refusal();
  EXPECT_TRUE(text.startsWith(
      "Cannot validate accuracy of the provided properties against existing sandboxes.\n"))
      << Str(text);
  // The fixed first sentence is 79 characters and its line break makes 80, so a longer text proves
  // that some detail follows it.
  EXPECT_GT(text.size(), 80);
}

TEST_F(PropertiesPageTest, TheRootFollowsPortAndNameUntilTheUserTypesOne) {
  make();
  edit("portLineEdit")->setText("2000");
  EXPECT_TRUE(page->getSandboxLocation().endsWith(
      QDir::toNativeSeparators("/sandbox2000/my_workspace")));
  edit("workspaceNameLineEdit")->setText("ws2");
  EXPECT_TRUE(page->getSandboxLocation().endsWith(QDir::toNativeSeparators("/sandbox2000/ws2")));

  QLineEdit* root = edit("workspaceRootLineEdit");
  // Focus comes first, so the new text arrives as it does when a user edits the field. After that,
  // changes of port and name must leave the root alone.
  root->setFocus();
  root->setText("/mine");
  edit("portLineEdit")->setText("2001");
  edit("workspaceNameLineEdit")->setText("ws3");
  EXPECT_EQ(page->getSandboxLocation(), "/mine");
}

TEST_F(PropertiesPageTest, RefusesWhatCannotWorkHere) {
  QTemporaryDir tmp;
  QDir(tmp.path()).mkpath("full");
  QFile file(tmp.path() + "/full/one");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  QDir(tmp.path()).mkpath("taken/.qxsandbox");
  QDir(tmp.path()).mkpath("empty");
  // This folder is not created on disk, so its refusal below can come only from the broker's
  // listing.
  const QString listedRoot = tmp.path() + "/listed/ws";
  // Stays open until the test ends, which keeps the busy port occupied for its row.
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
  const QString busy = QString::number(listener.serverPort());
  // Borrows a port from the system and releases it again. As the listener still holds its own port
  // meanwhile, the two numbers differ.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const QString freePort = QString::number(probe.serverPort());
  probe.close();

  broker.prints(Listing(1666, 1667) +
                Listing(1670, 1671, QFile::encodeName(tmp.path() + "/listed/.qxsandbox")));
  make();
  const QString invalid =
      "The specified port is invalid. Choose a number value in the range 1024 to 65535.";
  struct Case {
    QString port, user, name, root, message;
  };
  const QString ok = tmp.path() + "/empty";
  // Most rows depart from a passing set of values in one field, so the message shows which rule
  // fired. 80 lies below the range and 70000 above it; 1667 is the qxdport of the first listed
  // sandbox, with nothing listening there on this test's behalf. The last three rows pass: an
  // empty folder, no root at all, and a path that does not exist yet.
  const Case cases[] = {
      {"80", "u", "w", ok, invalid},
      {"70000", "u", "w", ok, invalid},
      {"abc", "u", "w", ok, invalid},
      {"", "u", "w", ok, invalid},
      {"1667", "u", "w", ok, "The specified port number is already in use by another qxsandbox."},
      {freePort, "u", "   ", ok, "A workspace name must be provided."},
      {freePort, "a b", "w", ok, "The user name must not contain blanks or control characters."},
      {freePort, "u", "w\tx", ok,
       "The workspace name must not contain blanks or control characters."},
      {freePort, "qxsandbox", "w", ok, "'qxsandbox' cannot be used for the user on init."},
      {freePort, "u", "qxsandbox-client", ok,
       "'qxsandbox-client' cannot be used for the client on init."},
      {freePort, "u", "w", tmp.path() + "/full",
       "Select an empty directory for your workspace root."},
      {freePort, "u", "w", tmp.path() + "/taken/ws",
       "Another sandbox already uses " + tmp.path() +
           "/taken/.qxsandbox. Choose a workspace root in another folder."},
      {freePort, "u", "w", listedRoot,
       "Another sandbox already uses " + tmp.path() +
           "/listed/.qxsandbox. Choose a workspace root in another folder."},
      {busy, "u", "w", ok, "The specified port number is already in use by another application."},
      {freePort, "u", "w", ok, ""},
      {freePort, "u", "w", "", ""},
      {freePort, "u", "w", tmp.path() + "/not/yet", ""},
  };
  for (const Case& c : cases) {
    // The validator would refuse some of these as typed; the page must too.
    edit("portLineEdit")->setValidator(nullptr);
    edit("portLineEdit")->setText(c.port);
    edit("userLineEdit")->setText(c.user);
    edit("workspaceNameLineEdit")->setText(c.name);
    // Set last, because a change of port or name can rewrite a root that still follows them.
    edit("workspaceRootLineEdit")->setText(c.root);
    EXPECT_EQ(refusal(), c.message) << Str(c.port) << " " << Str(c.user) << " " << Str(c.name)
                                    << " " << Str(c.root);
    // Holds after a refusal as well as after a pass: validating must not alter the root.
    EXPECT_EQ(page->getSandboxLocation(), c.root.trimmed());
  }
}

TEST_F(PropertiesPageTest, TheCharsetFollowsTheCentralServer) {
  make();
  const auto hasNone = [&] { return combo()->findData(QString(), Qt::UserRole) >= 0 &&
                                    combo()->findText("None") >= 0; };
  input.linked = true;
  input.user = "alice";
  // An empty workspace from the server replaces nothing, so the default name is still there after
  // initializePage.
  input.workspace = "";
  page->initializePage();
  EXPECT_FALSE(combo()->isEnabled());
  EXPECT_FALSE(page->findChild<QLabel*>("encodingLabel")->isEnabled());
  EXPECT_EQ(page->getCharset(), "");
  EXPECT_EQ(page->getUser(), "alice");
  EXPECT_EQ(page->getWorkspaceName(), "my_workspace");

  // The same central user keeps what was typed; another replaces it.
  edit("userLineEdit")->setText("typed");
  // The user is still alice, so only the charset side changes: the combo becomes usable, but
  // without its "None" entry.
  input.unicode = true;
  page->initializePage();
  EXPECT_EQ(page->getUser(), "typed");
  EXPECT_TRUE(combo()->isEnabled());
  EXPECT_FALSE(hasNone());
  combo()->setCharset("utf8");
  EXPECT_EQ(page->getCharset(), "utf8");
  input.user = "bob";
  input.workspace = "bws";
  page->initializePage();
  EXPECT_EQ(page->getUser(), "bob");
  EXPECT_EQ(page->getWorkspaceName(), "bws");

  // Empty arguments bring back the defaults, even though the input still reports a link to a
  // Unicode server: "None" returns, and bob and bws give way to the default names.
  page->update("", "", "", "", "", "");
  EXPECT_TRUE(hasNone());
  EXPECT_EQ(page->getHost(), "localhost");
  EXPECT_EQ(page->getPort(), "1666");
  EXPECT_EQ(page->getUser(), "user");
  EXPECT_EQ(page->getWorkspaceName(), "my_workspace");
  EXPECT_EQ(page->getSandboxLocation(), formatLocalPath("1666", "my_workspace"));
  EXPECT_EQ(page->getCharset(), "");
}

TEST_F(PropertiesPageTest, OnScreenShowsTheProposedSettings) {
  broker.prints(Listing(1666, 1667));
  make();
  wizard.show();
  // show only requests the window, so wait until it is really exposed before grabbing it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  EXPECT_FALSE(GuiTest::SaveGrab(&wizard).isEmpty());
  EXPECT_TRUE(edit("portLineEdit")->isVisible());
  EXPECT_EQ(edit("portLineEdit")->text(), "1668");
  EXPECT_FALSE(edit("hostLineEdit")->isEnabled());
  EXPECT_EQ(GuiTest::TextOf(&wizard, "welcomeMessageLabel"),
            "The following settings will be used to create a new local server, a new user, and a "
            "new workspace.");
}

// The workspace root field shows its root whole when it is of usual
// length (the default root of a home of 24 characters too, 59 in all),
// and one longer elided in the middle, its start and its folder's name in
// sight; the text and the tool tip are the whole root, the cursor at its
// beginning.
TEST_F(PropertiesPageTest, TheWorkspaceRootFieldShowsItsStartAndItsFolder) {
  // Kept because the rows overwrite HOME, from which the default root is built; each pass restores
  // it right after update.
  const QByteArray home = qgetenv("HOME");
  struct Row {
    const char* what;
    QString home;      // the user's home, for the default root
    QString location;  // else this root
    bool whole;
  } rows[] = {
      {"a short home's default root", "/home/dev", QString(), true},
      {"a home of 24 characters' default root", "/home/runner/work/abcdef", QString(), true},
      {"a home of 40 characters' default root", "/home/runner/work/project-with-a-long-nm", QString(), false},
      {"a root of 160 characters", QString(), "/home/" + QString(150, 'r') + "/ws", false},
  };
  make();
  wizard.show();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (!row.home.isEmpty()) qputenv("HOME", row.home.toLocal8Bit());
    page->update(QString(), QString(), QString(), QString(), row.location, QString());
    qputenv("HOME", home);
    // Lets pending layout and paint events run, so that the width compared below is the settled
    // one.
    QApplication::processEvents();
    const QString root = row.location.isEmpty() ? row.home + "/sandboxes/sandbox1666/my_workspace" : row.location;
    auto* field = qobject_cast<ElidedLineEdit*>(edit("workspaceRootLineEdit"));
    ASSERT_NE(field, nullptr);
    ASSERT_FALSE(field->hasFocus());
    EXPECT_EQ(field->text(), root);
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_EQ(field->toolTip(), root);
    const QString shown = field->shownText();
    EXPECT_LE(field->fontMetrics().horizontalAdvance(shown), field->width());
    if (row.whole) {
      EXPECT_EQ(shown, root);
      continue;
    }
    const int dots = shown.indexOf(QChar(0x2026));
    // Rules out -1, where nothing was elided, and 0, where the start of the root would be lost.
    ASSERT_GT(dots, 0) << Str(shown);
    // Includes the slash, as in "/my_workspace", so the whole folder name must be in sight and not
    // just its tail.
    const QString folder = root.mid(root.lastIndexOf('/'));
    EXPECT_TRUE(root.startsWith(shown.left(dots))) << Str(shown);
    EXPECT_TRUE(root.endsWith(shown.mid(dots + 1))) << Str(shown);
    EXPECT_TRUE(shown.endsWith(folder)) << Str(shown);
    // Its start: the home's first folders at least.
    EXPECT_GE(dots, 20) << Str(shown);
  }
}

}  // namespace
