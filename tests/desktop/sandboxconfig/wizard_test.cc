// The wizard on the stand-in broker: how the program's arguments start it,
// its page flow, its walk to a later start page, Escape and close, and the
// server presentations; and the steps Finish builds from the pages' values.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QSet>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <fstream>

#include "desktop/sandboxconfig/commandstep.h"
#include "desktop/sandboxconfig/sandboxcentralserverpage.h"
#include "desktop/sandboxconfig/sandboxpropertiespage.h"
#include "desktop/sandboxconfig/uisandboxconfigurationwizard.h"
#include "desktop/settings/platform.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"

namespace {

using Wizard = UISandboxConfigurationWizard;
using Steps = QList<QStringList>;

// Opens the start operations and the page set-up to the cases.
class OpenWizard : public Wizard {
 public:
  OpenWizard() : Wizard(0) {}
  using Wizard::init;
  // The cast is unchecked, as page() returns a plain QWizardPage pointer: each of these ids must
  // stay registered with a page of exactly the class named here.
  SandboxCentralServerPage* central() { return static_cast<SandboxCentralServerPage*>(page(CentralServerPageId)); }
  SandboxPropertiesPage* properties() { return static_cast<SandboxPropertiesPage*>(page(PropertiesPageId)); }
  SandboxActionPage* actions() { return static_cast<SandboxActionPage*>(page(ActionPageId)); }
};

// The text of every modal box shown while it lives; each is accepted.
class BoxTexts {
 public:
  // A QMessageBox gives its text; a dialog of another class gives its class name, which is how the
  // About box turns up as "UIAboutDialog" below.
  BoxTexts()
      : watch([this](QWidget* modal) {
          auto* box = qobject_cast<QMessageBox*>(modal);
          texts << (box ? box->text() : QString::fromLatin1(modal->metaObject()->className()));
          // Accepting ends the dialog's own event loop. Without it the wizard call that opened the
          // box would not return to the test. The cast needs each modal widget to be a QDialog.
          static_cast<QDialog*>(modal)->accept();
        }) {}
  QStringList texts;

 private:
  // Declared after texts, so that the list exists before the callback can write to it and outlives
  // the watch.
  GuiTest::ModalWatch watch;
};

// The broker's answer for one running sandbox, with the second port one above the first: root "/r"
// and port 1667 give "root /r", "brokerPort localhost:1667" and "qxdport localhost:1668", closed
// by an empty line.
QByteArray Listing(const QString& root, int brokerPort) {
  return "info:\n... root " + root.toUtf8() + "\n... brokerPort localhost:" + QByteArray::number(brokerPort) +
         "\n... qxdport localhost:" + QByteArray::number(brokerPort + 1) + "\n\n";
}

class WizardTest : public ::testing::Test {
 protected:
  // The directory override is static and would outlast the test. TearDown runs before the broker
  // member is destroyed, so the override no longer names its folder by then.
  void SetUp() override { Platform::SetApplicationDirPathForTesting(broker.folder()); }
  void TearDown() override { Platform::SetApplicationDirPathForTesting(QString()); }

  StubBroker broker;
};

struct ArgsCase {
  const char* name;
  // The program's name comes first, as in argv; the options begin at the second entry.
  QStringList args;
  bool started;
  // A page id: 0 is the action page, 1 the central server page, 3 the properties page.
  int startPage;
  // The central server page's host, port, user and workspace, and whether
  // it is linked.
  const char* host;
  const char* port;
  const char* user;
  const char* workspace;
  bool linked;
  // The new sandbox's user on the properties page ("user" when none is
  // named).
  const char* sandboxUser;
};

// Each case gets a wizard of its own, which is never shown: init() alone must set the start page
// and fill the pages. A value of only digits is a port on localhost, while "central:1777" is split
// at its colon into host and port.
TEST_F(WizardTest, TheArgumentsChooseTheStartAndItsValues) {
  // A "-p" with a value keeps the start at page 0, even next to "-L". Without such a value the
  // start is page 1, or page 3 with "-L".
  const ArgsCase cases[] = {
      {"joined value", {"qxsandbox-config", "-p1666"}, true, 0, "localhost", "1666", "", "", false, "user"},
      {"separate value", {"qxsandbox-config", "-p", "1666"}, true, 0, "localhost", "1666", "", "", false, "user"},
      {"host, port and client", {"qxsandbox-config", "-p", "central:1777", "-c", "ws"}, true, 0, "central", "1777",
       "", "ws", false, "user"},
      // "-p" takes no value that begins with "-": the default start, with
      // the user named.
      {"option as value", {"qxsandbox-config", "-p", "-u", "dev"}, true, 1, "localhost", "1666", "", "", false,
       "dev"},
      {"user alone", {"qxsandbox-config", "-u", "dev"}, true, 1, "localhost", "1666", "", "", false, "dev"},
      {"no user", {"qxsandbox-config"}, true, 1, "localhost", "1666", "", "", false, "user"},
      {"word after -a", {"qxsandbox-config", "-a", "word"}, true, 1, "localhost", "1666", "", "", false, "user"},
      {"-L with -p", {"qxsandbox-config", "-L", "-p", "1666"}, true, 0, "localhost", "1666", "", "", false, "user"},
      {"-L alone", {"qxsandbox-config", "-L"}, true, 3, "localhost", "1666", "", "", false, "user"},
      {"later wins", {"qxsandbox-config", "-p", "1777", "-p", "1888"}, true, 0, "localhost", "1888", "", "", false,
       "user"},
  };
  for (const ArgsCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWizard wizard;
    BoxTexts boxes;
    EXPECT_EQ(wizard.init(c.args), c.started);
    EXPECT_EQ(boxes.texts, QStringList());
    EXPECT_EQ(wizard.startPage(), c.startPage);
    EXPECT_EQ(wizard.central()->getHost(), c.host);
    EXPECT_EQ(wizard.central()->getPort(), c.port);
    // Empty in every case, also where "-u dev" is given: that name goes to the new sandbox on the
    // properties page, not to the login on the central server.
    EXPECT_EQ(wizard.central()->getUser(), c.user);
    EXPECT_EQ(wizard.central()->getWorkspaceName(), c.workspace);
    EXPECT_EQ(wizard.properties()->getUser(), c.sandboxUser);
    EXPECT_EQ(wizard.central()->isLinkedToCentralServer(), c.linked);
    EXPECT_EQ(wizard.actions()->action(), SandboxActionPage::eCreate);
    // The pages before the start page wait with their controls hidden.
    if (c.startPage > 0) {
      // isVisible() would be false here whatever init() did, since the wizard is not on screen.
      // isVisibleTo() asks whether the button would appear along with the wizard.
      EXPECT_FALSE(wizard.actions()->findChild<QRadioButton*>("createRadioButton")->isVisibleTo(&wizard));
    }
  }
}

// init() fails in every case here, so its result does not tell a found sandbox from a missing one.
// The box's text does: the refusal of "start" is reached only after the location matched the
// listing.
TEST_F(WizardTest, ASandboxRootIsLookedUpAbsoluteAndWithoutATrailingSeparator) {
  QTemporaryDir home;
  const QString root = home.filePath(".qxsandbox");
  ASSERT_TRUE(QDir().mkpath(root));
  broker.prints(Listing(root, 1667));
  // A found sandbox goes on to be started; this one refuses.
  broker.failsOn("start", 1, "no start for the test\n");
  // The current directory belongs to the whole process. The relative case needs it to be the
  // temporary home; it is put back after the loop, before that home is removed.
  const QString saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(home.path()));
  struct Case {
    const char* name;
    // The location as typed after "-d". The dotted one leads through a folder "x" that is never
    // made, so it has to be resolved as text, not by following it on disk.
    QString location;
    // The one box expected. The broker's message ends in a newline, which the box's text no longer
    // has.
    QString box;
  } cases[] = {
      {"listed", root, "no start for the test"},
      {"trailing separator", root + "/", "no start for the test"},
      {"relative", ".qxsandbox", "no start for the test"},
      {"dotted", home.path() + "/x/../.qxsandbox", "no start for the test"},
      {"unlisted", home.filePath("other"),
       "The specified qxsandbox location " + home.filePath("other") + " does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWizard wizard;
    BoxTexts boxes;
    EXPECT_FALSE(wizard.init({"qxsandbox-config", "-d", c.location, "-p", "h:1"}));
    // Comparing the whole list also shows that a failure is reported once, without a second box
    // after it.
    EXPECT_EQ(boxes.texts, QStringList{c.box});
  }
  QDir::setCurrent(saved);
}

// NextPage() is static and takes the pages' state as plain values, so the flow is checked without
// building a wizard or asking a server.
TEST_F(WizardTest, TheFlowFollowsActionLinkAndChanges) {
  using A = SandboxActionPage;
  struct Case {
    const char* name;
    A::EAction action;
    // hasCentral tells whether the sandbox had a link before this run, linked whether it is to
    // have one now. In "local edit linked now" they differ, and the central server page 1 comes
    // in.
    bool hasCentral, hasChanges, linked;
    QList<int> pages;
    // True unless a case says otherwise. Only the last one clears it, which turns the walk 0, 2, 4
    // of a linked edit into 0, 1, 2, 4.
    bool mirrored = true;
  } cases[] = {
      {"new linked", A::eCreate, false, false, true, {0, 1, 2, 3, 4}},
      {"new local", A::eCreate, false, false, false, {0, 1, 3, 4}},
      {"linked edit", A::eEdit, true, false, true, {0, 2, 4}},
      {"local edit with changes", A::eEdit, false, true, false, {0, 4}},
      {"local edit linked now", A::eEdit, false, false, true, {0, 1, 2, 4}},
      {"local edit staying local", A::eEdit, false, false, false, {0, 1, 4}},
      // What to copy is picked again on the central server page.
      {"linked edit without a mirror", A::eEdit, true, false, true, {0, 1, 2, 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<int> walked{0};
    // The bound of ten pages makes a flow that runs in a circle fail the comparison below instead
    // of hanging the test.
    for (int at = 0; walked.size() < 10;) {
      // The sixth argument is the next page in plain id order, with -1 after page 4. For "new
      // local" the calls give 1, 3, 4 and then -1, which ends the walk with {0, 1, 3, 4}.
      at = Wizard::NextPage(at, c.action, c.hasCentral, c.hasChanges, c.linked, at < 4 ? at + 1 : -1, c.mirrored);
      if (at < 0) break;
      walked << at;
    }
    EXPECT_EQ(walked, c.pages);
  }
}

// "-L" opens on the properties page by way of the first two; Back from
// there stays on the central server page, and the skipped pages show
// their controls again.
TEST_F(WizardTest, AWalkToALaterStartPageEndsThereAndBackStays) {
  OpenWizard wizard;
  BoxTexts boxes;
  ASSERT_TRUE(wizard.init(QStringList{"qxsandbox-config", "-L"}));
  wizard.show();
  // The walk goes on after show() has returned, so the event loop has to run until the page is
  // reached; the limit is 20 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.currentId() == Wizard::PropertiesPageId; }, 20000));
  // Arriving uses up the start page. With -1 there is no target left that could carry the wizard
  // forward again after Back.
  EXPECT_EQ(wizard.startPage(), -1);
  // Page 2 is not among them: nothing is linked, so the walk takes the flow of a new local
  // sandbox.
  EXPECT_EQ(wizard.visitedIds(), (QList<int>{0, 1, 3}));
  wizard.back();
  EXPECT_EQ(wizard.currentId(), Wizard::CentralServerPageId);
  // Lets the event loop run, so that a step forward still waiting in it would happen now and show
  // in the second check of the page.
  QTest::qWait(200);
  EXPECT_EQ(wizard.currentId(), Wizard::CentralServerPageId);
  EXPECT_TRUE(wizard.central()->findChild<QRadioButton*>("localRadioButton")->isVisible());
  wizard.back();
  EXPECT_EQ(wizard.currentId(), Wizard::ActionPageId);
  EXPECT_TRUE(wizard.actions()->findChild<QRadioButton*>("createRadioButton")->isVisible());
  EXPECT_EQ(boxes.texts, QStringList());

  // Escape does nothing; with quit-on-last-window off closing is refused
  // and the wizard stays open, undecided; with it on (the program's
  // setting) closing cancels.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // An event starts out accepted, so the false below means that the wizard explicitly ignored the
  // key.
  QApplication::sendEvent(&wizard, &escape);
  EXPECT_TRUE(wizard.isVisible());
  EXPECT_FALSE(escape.isAccepted());
  // Neither Accepted (1) nor Rejected (0): if it is still there after the refused close, the
  // wizard has not been decided either way.
  wizard.setResult(-7);
  // The setting belongs to the whole application, so it is saved here and put back once both kinds
  // of close have been tried.
  const bool quitOnLast = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false);
  EXPECT_FALSE(wizard.close());
  EXPECT_TRUE(wizard.isVisible());
  EXPECT_EQ(wizard.result(), -7);
  QApplication::setQuitOnLastWindowClosed(true);
  EXPECT_TRUE(wizard.close());
  QApplication::setQuitOnLastWindowClosed(quitOnLast);
  EXPECT_EQ(wizard.result(), QDialog::Rejected);
}

// An unlinked sandbox with a change of its own, its broker port the
// scripted peer: "-d" aims at the central server page, which its flow
// passes by.
class WizardOnPeerTest : public ClientEnvTest {
 protected:
  // The base class goes first, as the tickets path is built from its scratch folder; TearDown
  // undoes the two in the opposite order. Only the file's name is set here. Each test writes the
  // file itself, once it knows its peer's port.
  void SetUp() override {
    ClientEnvTest::SetUp();
    Platform::SetApplicationDirPathForTesting(broker.folder());
    setenv("QXTICKETS", (scratch.path() + "/tickets").c_str(), 1);
  }
  void TearDown() override {
    Platform::SetApplicationDirPathForTesting(QString());
    ClientEnvTest::TearDown();
  }

  StubBroker broker;
  ScriptedPeer peer;
};

TEST_F(WizardOnPeerTest, ALocalSandboxWithChangesWalksPastItsStartPageToTheSummary) {
  // The replies are scripted before the peer starts. They make a sandbox of user dev with one
  // change in it, and that change is what makes the flow skip the central server page.
  peer.On("info").Send("client-FstatInfo", {{"userName", "dev"}, {"clientName", "dev_ws"}});
  peer.On("changes").Send("client-FstatInfo", {{"change", "3"}});
  // Two workspaces are listed, and the properties page must end up with dev_ws, the one owned by
  // the login user, not with this first one.
  peer.On("clients").Send("client-FstatInfo", {{"Client", "qxsandbox-client"}, {"Owner", "qxsandbox"}});
  peer.On("clients").Send("client-FstatInfo", {{"Client", "dev_ws"}, {"Owner", "dev"}});
  peer.StartEach();
  // Takes the digits after the last colon, so "localhost:41234" gives 41234. Without a colon
  // rfind() gives npos, and npos + 1 is 0, so the whole text is read as the port.
  const int port = std::stoi(peer.Port().substr(peer.Port().rfind(':') + 1));
  // One ticket a line, as host:port=user:ticket. The stream is a temporary that ends with this
  // statement, so the file is written out and closed before init() runs.
  std::ofstream(scratch.path() + "/tickets") << "localhost:" << port << "=dev:0123456789ABCDEF\n";
  // Names the peer's port as the broker port of the sandbox, so that the wizard's queries of the
  // sandbox reach the scripted replies.
  broker.prints(Listing("/h/a/.qxsandbox", port));

  OpenWizard wizard;
  BoxTexts boxes;
  // Only the listing knows this root, as the test makes no such folder: the sandbox is found by
  // the broker's answer.
  ASSERT_TRUE(wizard.init(QStringList{"qxsandbox-config", "-d", "/h/a/.qxsandbox"})) << Str(boxes.texts.join('|'));
  EXPECT_EQ(wizard.startPage(), Wizard::CentralServerPageId);
  EXPECT_EQ(wizard.actions()->action(), SandboxActionPage::eEdit);
  // The sandbox's settings are read on the walk, once the window shows.
  wizard.show();
  // The start page is 1, but the flow from page 0 leads straight to 4. The walk must therefore
  // also end at the summary, or it would go on looking for a page that does not come.
  ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.currentId() == Wizard::SummaryPageId; }, 20000));
  EXPECT_EQ(wizard.properties()->getUser(), "dev");
  EXPECT_EQ(wizard.properties()->getWorkspaceName(), "dev_ws");
  // The change found in the sandbox rules out linking it now, which is why Next on the action page
  // leads to the summary further down.
  EXPECT_FALSE(wizard.isCentralServerEditable());
  EXPECT_EQ(wizard.visitedIds(), (QList<int>{0, 4}));
  EXPECT_EQ(wizard.startPage(), -1);

  // Back lands on the action page and stays, its controls shown again;
  // its Next leads to the summary.
  wizard.back();
  EXPECT_EQ(wizard.currentId(), Wizard::ActionPageId);
  // Gives a walk that had not ended the time to push the wizard forward again before the page is
  // checked once more.
  QTest::qWait(200);
  EXPECT_EQ(wizard.currentId(), Wizard::ActionPageId);
  EXPECT_TRUE(wizard.actions()->findChild<QRadioButton*>("editRadioButton")->isVisible());
  EXPECT_EQ(wizard.nextId(), Wizard::SummaryPageId);
  EXPECT_EQ(boxes.texts, QStringList());
  // Nothing to run: no link, no new sandbox.
  EXPECT_EQ(wizard.getCommandList(), QList<QStringList>());
}

// An edit's queries of the sandbox log in as the user "-u" names, on
// every page the walk passes; without it, as the first user the tickets
// file holds for the sandbox's port.
TEST_F(WizardOnPeerTest, AnEditGivenAUserQueriesTheSandboxAsThatUser) {
  // user is the login expected on the wire. In the second case no "-u" is passed, and eve is
  // expected because her line stands first in the tickets file.
  const struct {
    const char* name;
    QStringList more;
    std::string user;
  } cases[] = {{"named", {"-u", "dev"}, "dev"}, {"not named", {}, "eve"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A peer for each case keeps the received messages of the cases apart. It also brings a new
    // port, so the tickets file and the broker's listing are written anew for it.
    ScriptedPeer one;
    one.On("info").Send("client-FstatInfo", {{"userName", "dev"}, {"clientName", "dev_ws"}});
    one.On("changes").Send("client-FstatInfo", {{"change", "3"}});
    one.On("clients").Send("client-FstatInfo", {{"Client", "dev_ws"}, {"Owner", "dev"}});
    one.StartEach();
    const int port = std::stoi(one.Port().substr(one.Port().rfind(':') + 1));
    // Both users hold a ticket for the same port, eve's first. Were dev's first, both cases would
    // log in as dev and the test could not tell them apart.
    std::ofstream(scratch.path() + "/tickets") << "localhost:" << port << "=eve:0123456789ABCDEF\n"
                                               << "localhost:" << port << "=dev:FEDCBA9876543210\n";
    broker.prints(Listing("/h/a/.qxsandbox", port));
    OpenWizard wizard;
    BoxTexts boxes;
    ASSERT_TRUE(wizard.init(QStringList{"qxsandbox-config", "-d", "/h/a/.qxsandbox"} + c.more))
        << Str(boxes.texts.join('|'));
    wizard.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.currentId() == Wizard::SummaryPageId; }, 20000))
        << Str(boxes.texts.join('|'));
    std::vector<std::string> commands;
    // Only the messages whose name begins with the five letters "user-" are commands to check,
    // such as "user-clients"; the others in the exchange are passed over.
    for (const auto& m : one.Received())
      if (m.func.compare(0, 5, "user-") == 0) {
        commands.push_back(m.func);
        EXPECT_EQ(m.Get("user"), c.user) << m.func;
      }
    // The loop above checks nothing if no command arrived. These two make sure that the clients
    // and changes queries were really sent, and so had their user compared.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "user-clients"), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "user-changes"), commands.end());
    EXPECT_EQ(boxes.texts, QStringList());
  }
}

TEST_F(WizardTest, PresentsTheCentralAndLocalServers) {
  OpenWizard wizard;
  wizard.init();
  // The pages are filled directly here, not through arguments, so the values the presentations are
  // built from are exactly those written in the test.
  wizard.actions()->init(SandboxActionPage::eCreate, QString());
  wizard.central()->init("central", "1666", "dev", QString(), "dev_ws", QString());
  wizard.properties()->init("localhost", "1667", "dev", "/home/dev/ws", QString());
  // The call before gave the page its server, user and folder, and this one adds the workspace;
  // the presentation below shows "workspace:dev_ws".
  wizard.properties()->update("localhost", "1667", "dev", "dev_ws", "/home/dev/ws", QString());
  EXPECT_EQ(wizard.getCentralServerStringPresentation(), "central:1666 user:dev workspace:dev_ws");
  EXPECT_EQ(wizard.getLocalServerStringPresentation(), "localhost:1667 user:dev workspace:dev_ws");
  // The charset part appears only once a charset is set: the same presentation was checked without
  // it just before.
  wizard.updateCharset("utf8");
  EXPECT_EQ(wizard.getLocalServerStringPresentation(), "localhost:1667 user:dev workspace:dev_ws charset:utf8");
  EXPECT_EQ(wizard.getSandboxServerPort(), "localhost:1667");
  // Filled by the call, which returns whether there is a link at all.
  QString user, workspace;
  EXPECT_TRUE(wizard.isLinkedToCentralServer(user, workspace));
  EXPECT_EQ(user, "dev");
  EXPECT_EQ(workspace, "dev_ws");

  // Drops the link that init() set up. From here the central presentation is null, not just empty,
  // and there is no agent to ask for file sizes.
  wizard.central()->local();
  EXPECT_TRUE(wizard.getCentralServerStringPresentation().isNull());
  EXPECT_EQ(wizard.getFileSizesAgent(), nullptr);
  EXPECT_FALSE(wizard.isLinkedToCentralServer(user, workspace));
  EXPECT_TRUE(wizard.isCreatingNewSandbox());
  EXPECT_TRUE(wizard.isPropertiesEditable());
  EXPECT_TRUE(wizard.isCentralServerEditable());

  // The help button is the about box.
  EXPECT_EQ(wizard.button(QWizard::HelpButton)->text(), "&About");
  {
    // click() returns only when the About box has closed, so the watch must be in place before it.
    BoxTexts boxes;
    wizard.button(QWizard::HelpButton)->click();
    EXPECT_EQ(boxes.texts, QStringList{"UIAboutDialog"});
  }
  EXPECT_EQ(wizard.windowTitle(), "Sandbox Configuration Assistant");

  // No sandbox has been made by this wizard, so the call must fail and give its reason in error.
  Op::Configuration config;
  QString error;
  EXPECT_FALSE(wizard.getSandboxConfig(config, error));
  EXPECT_EQ(error, "The sandbox has not been set up.");
}

// The program's own wizard in a real window: its side picture beside the
// page it starts on, its buttons, and the About box's logo.
TEST_F(WizardTest, OnScreenTheWizardShowsItsPictureBesideItsStartPage) {
  // With "-u" alone the start is page 1, so the picture is checked beside a page that is reached
  // by the walk, not beside the wizard's first one.
  OpenWizard wizard;
  {
    // This watch ends with its block. The About box further down is left to the second watch,
    // which has to look into the dialog before accepting it.
    BoxTexts boxes;
    ASSERT_TRUE(wizard.init(QStringList{"qxsandbox-config", "-u", "dev"}));
    EXPECT_EQ(boxes.texts, QStringList());
  }
  wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  const QPixmap background = wizard.pixmap(QWizard::BackgroundPixmap);
  ASSERT_FALSE(background.isNull());
  EXPECT_EQ(wizard.currentId(), Wizard::CentralServerPageId);
  EXPECT_EQ(wizard.currentPage()->title(), "Specify Central Server Settings");
  for (QWizard::WizardButton b : {QWizard::HelpButton, QWizard::NextButton, QWizard::CancelButton})
    EXPECT_TRUE(wizard.button(b)->isVisible()) << b;
  const QImage shown = wizard.grab().toImage();
  EXPECT_FALSE(GuiTest::SaveGrab(&wizard).isEmpty());
  // The picture fills the wizard's left column: many colours there, none of
  // them the window's plain background.
  QSet<QRgb> colours;
  // Samples the rows from a quarter to half of the height and the columns from 10 to 139: in a
  // grab 400 high, rows 100 to 199. qMin() keeps x inside a narrower grab, as pixel() must not be
  // asked for a point outside the image.
  for (int y = shown.height() / 4; y < shown.height() / 2; ++y)
    for (int x = 10; x < qMin(140, shown.width()); ++x) colours.insert(shown.pixel(x, y));
  // More than twenty colours rule out a plain fill. The next check rules out gaps, as a single
  // uncovered pixel would bring in the window's own colour.
  EXPECT_GT(colours.size(), 20);
  EXPECT_FALSE(colours.contains(wizard.palette().color(QPalette::Window).rgb()));

  QList<QPixmap> logos;
  {
    // The logo is copied while the dialog is still open, as its label may be gone once accept()
    // has ended it. A dialog without the label or with a null picture adds nothing.
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      auto* logo = modal->findChild<QLabel*>("logo_image");
      if (logo && !logo->pixmap(Qt::ReturnByValue).isNull()) logos << logo->pixmap(Qt::ReturnByValue);
      static_cast<QDialog*>(modal)->accept();
    });
    wizard.button(QWizard::HelpButton)->click();
  }
  // Stops the test here when there is no logo, as first() must not be called on an empty list.
  ASSERT_FALSE(logos.isEmpty());
  EXPECT_GE(logos.first().width(), 32);
}

// The steps of the pages' values, as Finish runs them and the summary lists them.
TEST(WizardStepsTest, PageValuesGiveTheirExactSteps) {
  using A = SandboxActionPage;
  // A new sandbox without a central server. The cases below are made from this one and the linked
  // one by changing only the values they are about.
  Wizard::StepValues local;
  local.action = A::eCreate;
  local.port = "1667";
  local.user = "dev";
  local.workspace = "dev_ws";
  local.location = "/home/dev/ws";
  // A step is its label followed by the program and its arguments. The "-r" root is not a value of
  // its own: "/home/dev/ws" gives "/home/dev/.qxsandbox", beside the workspace folder. With no
  // charset set, "-C" gets "none".
  const QStringList init{"Initializing...", "qxsandbox", "init", "-p", "1667", "-u", "dev", "-c", "dev_ws", "-r",
                         "/home/dev/.qxsandbox", "-R", "/home/dev/ws", "-C", "none"};
  // Takes a new sandbox away again, stopping it before deleting it. The edit cases expect no
  // rollback at all, since their sandbox was there before and must not be deleted.
  const Steps rollback{{"stop...", "qxsandbox", "stop", "-r", "/home/dev/.qxsandbox"},
                       {"delete...", "qxsandbox", "delete", "-y", "-r", "/home/dev/.qxsandbox"}};

  // Copied from the local values, so that the init and rollback steps stay the same and only the
  // steps of the link come on top.
  Wizard::StepValues linked = local;
  linked.linked = true;
  linked.centralUser = "dev";
  linked.centralHost = "central";
  linked.centralPort = "1666";
  // Holds one of three states: a number sets the polling counter, an empty string deletes it with
  // "-d", and an invalid QVariant leaves the polling step out.
  linked.interval = QString("6");
  linked.paths = QStringList{"//depot/main/...", "//depot/rel/*"};
  // A count of 0 drops the copies, while -1, an unknown count, keeps them: only a known zero
  // proves that there is nothing to copy.
  linked.files = 120;
  // Steps on the server as a whole use this prefix; the copies, which work in a workspace, use the
  // one below with "-c" added.
  const QStringList qx{"qx", "-p", "localhost:1667", "-u", "dev"};
  const QStringList qxc = qx + QStringList{"-c", "dev_ws"};
  const QStringList counter = QStringList{"Setup polling..."} + qx +
                              QStringList{"counter", "-f", "qxsandbox_schedule_copy", "6"};
  const QStringList remote = QStringList{"Setup remote..."} + qx + QStringList{"remote", "-u", "dev", "-p", "central:1666"};
  const QStringList record = QStringList{"Recording the central workspace..."} + qx +
                             QStringList{"counter", "-f", "qxsandbox_central_workspace", "ws"};
  // A path loses its leading "//" and is put under the remote depot for the source and under the
  // mirror for the target: "//depot/main/..." becomes "//remote/depot/main/..." and
  // "//streams/mirror/depot/main/...".
  const QStringList copyMain = QStringList{"Integrating //depot/main/..."} + qxc +
                               QStringList{"copy", "//remote/depot/main/...", "//streams/mirror/depot/main/..."};
  const QStringList copyRel = QStringList{"Integrating //depot/rel/*"} + qxc +
                              QStringList{"copy", "//remote/depot/rel/*", "//streams/mirror/depot/rel/*"};
  // Comes after the other copies, as it takes its files from the mirror that they fill.
  const QStringList copyLocal = QStringList{"Integrating local..."} + qxc +
                                QStringList{"copy", "//streams/mirror/...", "//streams/local/..."};

  // Takes the values by copy, so that a case's change does not reach the cases after it.
  const auto with = [](Wizard::StepValues v, const std::function<void(Wizard::StepValues&)>& change) {
    change(v);
    return v;
  };
  // Puts "-C utf8" behind the value of "-c", or of "-u" where there is no "-c". The polling step
  // has "-u" at index 4, so at is 6 and the words come right after "dev". The remote step has a
  // second "-u" of its own; indexOf() finds the first, which belongs to the login.
  const auto utf8 = [](QStringList step) {
    const int at = step.indexOf("-c") >= 0 ? step.indexOf("-c") + 2 : step.indexOf("-u") + 2;
    // The value goes in first and "-C" then at the same index, which pushes the value one place to
    // the right.
    step.insert(at, "utf8");
    step.insert(at, "-C");
    return step;
  };
  // The init step has a "-C" already, so its last word is exchanged instead of a second option
  // being added.
  QStringList initUtf8 = init;
  initUtf8.last() = "utf8";

  struct Case {
    const char* name;
    Wizard::StepValues values;
    // The exact list in its order. Labels keep a path as it was picked, while the arguments have
    // it escaped: "//depot/a#b/..." stays in the label and is "//remote/depot/a%23b/..." in the
    // copy.
    Steps steps;
    Steps rollback;
  } cases[] = {
      {"new local", local, {init}, rollback},
      {"new linked", linked, {init, counter, remote, copyMain, copyRel, copyLocal}, rollback},
      // The user's workspace is kept in the sandbox once it is linked.
      {"new linked to a workspace", with(linked, [](auto& v) { v.centralWorkspace = "ws"; }),
       {init, counter, remote, record, copyMain, copyRel, copyLocal}, rollback},
      {"new linked to a workspace of no files",
       with(linked,
            [](auto& v) {
              v.centralWorkspace = "ws";
              // Linking to the workspace is recorded even if nothing is copied, so the record step
              // stays while the copies go.
              v.files = 0;
            }),
       {init, counter, remote, record}, rollback},
      {"never",
       with(linked, [](auto& v) { v.interval = QString(""); }),
       {init, QStringList{"Setup polling..."} + qx + QStringList{"counter", "-f", "-d", "qxsandbox_schedule_copy"},
        remote, copyMain, copyRel, copyLocal},
       rollback},
      {"custom interval", with(linked, [](auto& v) { v.interval = QVariant(); }),
       {init, remote, copyMain, copyRel, copyLocal}, rollback},
      {"utf8", with(linked, [](auto& v) { v.charset = "utf8"; }),
       {initUtf8, utf8(counter), utf8(remote), utf8(copyMain), utf8(copyRel), utf8(copyLocal)}, rollback},
      {"no files", with(linked, [](auto& v) { v.files = 0; }), {init, counter, remote}, rollback},
      {"unknown file count", with(linked, [](auto& v) { v.files = -1; }),
       {init, counter, remote, copyMain, copyRel, copyLocal}, rollback},
      {"no paths", with(linked, [](auto& v) { v.paths.clear(); }), {init, counter, remote}, rollback},
      // A files row of a folder that holds only folders is not copied.
      {"a path without files", with(linked, [](auto& v) { v.pathsWithoutFiles = QStringList{"//depot/rel/*"}; }),
       {init, counter, remote, copyMain, copyLocal}, rollback},
      {"new stream",
       with(linked,
            [](auto& v) {
              // A whole stream goes to the top of the mirror, "//streams/mirror/...", not to a
              // folder of its own name below it as a depot path does.
              v.stream = "//streams/main";
              v.paths = QStringList{"//streams/main/..."};
              v.files = 3;
            }),
       {init, counter, remote,
        QStringList{"Integrating //streams/main/..."} + qxc +
            QStringList{"copy", "//remote/streams/main/...", "//streams/mirror/..."},
        copyLocal},
       rollback},
      // A stream of no files gives the mirror nothing, and its local copy
      // no source.
      {"new stream without files",
       with(linked,
            [](auto& v) {
              v.stream = "//streams/main";
              v.paths = QStringList{"//streams/main/..."};
              v.files = 0;
            }),
       {init, counter, remote},
       rollback},
      {"new stream of an unknown count",
       with(linked,
            [](auto& v) {
              v.stream = "//streams/main";
              v.paths = QStringList{"//streams/main/..."};
              v.files = -1;
            }),
       {init, counter, remote,
        QStringList{"Integrating //streams/main/..."} + qxc +
            QStringList{"copy", "//remote/streams/main/...", "//streams/mirror/..."},
        copyLocal},
       rollback},
      {"stream while editing",
       with(linked,
            [](auto& v) {
              // The sandbox is linked by this edit, so the polling and remote steps are there. The
              // stream gives no copy here, although 120 files are counted.
              v.action = A::eEdit;
              v.stream = "//streams/main";
              v.paths = QStringList{"//streams/main/..."};
            }),
       {counter, remote},
       {}},
      {"special characters",
       with(linked, [](auto& v) { v.paths = QStringList{"//depot/a#b/...", "//depot/c@d/*"}; }),
       {init, counter, remote,
        QStringList{"Integrating //depot/a#b/..."} + qxc +
            QStringList{"copy", "//remote/depot/a%23b/...", "//streams/mirror/depot/a%23b/..."},
        QStringList{"Integrating //depot/c@d/*"} + qxc +
            QStringList{"copy", "//remote/depot/c%40d/*", "//streams/mirror/depot/c%40d/*"},
        copyLocal},
       rollback},
      {"mirror depot mirrorA",
       with(linked,
            [](auto& v) {
              // A local sandbox gets its link by an edit: the steps of a new linked one without
              // init, as the sandbox is there already.
              v.action = A::eEdit;
              // Replaces "remote" as the depot the copies read from; their targets in the mirror
              // stay the same.
              v.depot = "mirrorA";
              v.paths = QStringList{"//depot/main/..."};
            }),
       {counter, remote,
        QStringList{"Integrating //depot/main/..."} + qxc +
            QStringList{"copy", "//mirrorA/depot/main/...", "//streams/mirror/depot/main/..."},
        copyLocal},
       {}},
      {"edit of a linked sandbox",
       with(linked,
            [](auto& v) {
              v.action = A::eEdit;
              // The link is there already, so no remote step is made, and the newly picked path
              // goes only as far as the mirror, without the copy to local.
              v.hasCentralServer = true;
              v.paths = QStringList{"//depot/other/..."};
              v.files = 1;
            }),
       {counter, QStringList{"Integrating //depot/other/..."} + qxc +
                     QStringList{"copy", "//remote/depot/other/...", "//streams/mirror/depot/other/..."}},
       {}},
      // The workspace it was linked to is not picked again.
      {"edit of a linked sandbox of a workspace",
       with(linked,
            [](auto& v) {
              v.action = A::eEdit;
              v.hasCentralServer = true;
              v.centralWorkspace = "ws";
              v.paths = QStringList{"//depot/other/..."};
              v.files = 1;
            }),
       {counter, QStringList{"Integrating //depot/other/..."} + qxc +
                     QStringList{"copy", "//remote/depot/other/...", "//streams/mirror/depot/other/..."}},
       {}},
      // Picked again where no copy reached the sandbox, it is kept then.
      {"workspace edit of a linked sandbox without a mirror",
       with(linked,
            [](auto& v) {
              v.action = A::eEdit;
              v.hasCentralServer = true;
              // Brings back the record step and the local copy, both absent from the plain edit of
              // a linked sandbox. The remote step stays out, as the link itself exists.
              v.mirrored = false;
              v.centralWorkspace = "ws";
              v.paths = QStringList{"//depot/main/..."};
            }),
       {counter, record, copyMain, copyLocal},
       {}},
      // Linked, but no copy reached it: the copies of a new sandbox, from
      // the remote's own depot, without a second remote.
      {"edit of a linked sandbox without a mirror",
       with(linked,
            [](auto& v) {
              v.action = A::eEdit;
              v.hasCentralServer = true;
              v.mirrored = false;
              v.depot = "mirrorA";
              v.paths = QStringList{"//depot/main/..."};
            }),
       {counter,
        QStringList{"Integrating //depot/main/..."} + qxc +
            QStringList{"copy", "//mirrorA/depot/main/...", "//streams/mirror/depot/main/..."},
        copyLocal},
       {}},
      {"stream edit of a linked sandbox without a mirror",
       with(linked,
            [](auto& v) {
              v.action = A::eEdit;
              v.hasCentralServer = true;
              v.mirrored = false;
              // Unlike the stream of the edit that sets up the link, this one is copied, and the
              // local copy follows it.
              v.stream = "//streams/main";
              v.paths = QStringList{"//streams/main/..."};
            }),
       {counter,
        QStringList{"Integrating //streams/main/..."} + qxc +
            QStringList{"copy", "//remote/streams/main/...", "//streams/mirror/..."},
        copyLocal},
       {}},
      {"edit of a linked sandbox without a mirror and no files",
       with(linked,
            [](auto& v) {
              v.action = A::eEdit;
              v.hasCentralServer = true;
              v.mirrored = false;
              // A known count of zero outweighs the missing mirror: only the polling step is left.
              v.files = 0;
            }),
       {counter},
       {}},
      {"edit staying local", with(local, [](auto& v) { v.action = A::eEdit; }), {}, {}},
      // Files a files row leaves out go with its one copy, escaped alike
      // and seen through the sandbox's remote depot.
      {"files left out",
       with(linked,
            [](auto& v) {
              v.depot = "mirrorA";
              v.paths = QStringList{"//depot/rel/*"};
              // Keyed by the path whose copy leaves the files out. Each becomes a further argument
              // with a leading "-", so "//depot/rel/a#1.txt" ends up as
              // "-//mirrorA/depot/rel/a%231.txt".
              v.leftOut.insert("//depot/rel/*", {"//depot/rel/a#1.txt", "//depot/rel/b.txt"});
            }),
       {init, counter, remote,
        QStringList{"Integrating //depot/rel/*"} + qxc +
            QStringList{"copy", "//mirrorA/depot/rel/*", "//streams/mirror/depot/rel/*",
                        "-//mirrorA/depot/rel/a%231.txt", "-//mirrorA/depot/rel/b.txt"},
        copyLocal},
       rollback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry put in beforehand must be gone afterwards: BuildCommands() replaces the list it is
    // given and does not append to it.
    Steps steps{{"left over"}}, rollbackSteps;
    Wizard::BuildCommands(c.values, steps, rollbackSteps);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(rollbackSteps, c.rollback);
    // No step carries a password or a ticket.
    for (const QStringList& s : steps + rollbackSteps)
      for (const QString& word : s) EXPECT_FALSE(word.startsWith("-P")) << Str(s.join(' '));
  }
}

}  // namespace
