#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWizard>
#include <algorithm>
#include <fstream>

#include "desktop/sandboxconfig/sandboxactionpage.h"
#include "desktop/sandboxconfig/sandboxwizardproviders.h"
#include "desktop/settings/platform.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"

namespace {

using GuiTest::ClickButton;
using GuiTest::ModalWatch;

// The wizard side: records what the page loaded into it.
class FakeOutput : public ISandboxActionOutputProvider {
 public:
  QStringList calls;
  // The central server's check fails with this error when set.
  QString centralError;
  bool unanswered = false;
  // The user the program was given for the sandbox.
  QString user;
  QString sandboxUser() const override { return user; }
  bool updateSandboxCentralServer(const RemoteServer* remote, bool hasChanges, QString& error) override {
    calls << QStringLiteral("central %1 %2")
                 .arg(remote ? remote->address + "/" + remote->user + "/" + remote->client + "/" + remote->workspace
                             : QStringLiteral("none"))
                 .arg(hasChanges);
    error = centralError;
    return centralError.isEmpty();
  }
  bool centralServerUnanswered() const override { return unanswered; }
  bool resetReplication() override {
    calls << "resetReplication";
    return true;
  }
  bool updateReplication(const SandboxInfo& s, const QString& branch, QString&) override {
    calls << "replication " + s.root + " " + branch;
    return true;
  }
  bool updateProperties(const SandboxInfo& s, QString&) override {
    calls << "properties " + s.root;
    return true;
  }
  bool resetProperties() override {
    calls << "resetProperties";
    return true;
  }
};

QByteArray Listing(const QByteArray& root, int brokerPort) {
  return "info:\n... root " + root + "\n... brokerPort localhost:" + QByteArray::number(brokerPort) +
         "\n... qxdport localhost:1\n\n";
}

class ActionPageTest : public ClientEnvTest {
 protected:
  void SetUp() override {
    ClientEnvTest::SetUp();
    Platform::SetApplicationDirPathForTesting(broker.folder());
  }
  void TearDown() override {
    Platform::SetApplicationDirPathForTesting(QString());
    ClientEnvTest::TearDown();
  }
  // init, answering each box; the boxes' texts.
  QStringList Init(SandboxActionPage::EAction action, const QString& location, bool expected = true) {
    page = new SandboxActionPage(&output, &wizard);
    wizard.addPage(page);
    QStringList texts;
    ModalWatch watch(ClickButton(QString(), [&](QWidget* box) {
      texts << static_cast<QMessageBox*>(box)->text();
    }));
    EXPECT_EQ(page->init(action, location), expected);
    return texts;
  }
  QStringList Next() {
    QStringList texts;
    ModalWatch watch(ClickButton(QString(), [&](QWidget* box) {
      texts << static_cast<QMessageBox*>(box)->text();
    }));
    const bool ok = page->validatePage();
    EXPECT_EQ(ok, texts.isEmpty()) << Str(texts.join("|"));
    return texts;
  }
  QRadioButton* button(const char* name) { return page->findChild<QRadioButton*>(name); }
  QComboBox* combo() { return page->findChild<QComboBox*>("locationLineEdit"); }

  StubBroker broker;
  FakeOutput output;
  QWizard wizard;
  SandboxActionPage* page = nullptr;
};

TEST_F(ActionPageTest, AnUnlistedLocationFallsBackToCreate) {
  broker.prints(Listing("/h/a/.qxsandbox", 1667) + Listing("/h/b/.qxsandbox", 1669));
  EXPECT_EQ(Init(SandboxActionPage::eEdit, "/x/.qxsandbox"),
            QStringList{"The specified sandbox location /x/.qxsandbox is not in the list of the "
                        "existing ones."});
  EXPECT_EQ(page->action(), SandboxActionPage::eCreate);
  EXPECT_TRUE(page->hasSandboxes());
  EXPECT_EQ(combo()->count(), 2);
  EXPECT_FALSE(combo()->isEnabled());
}

TEST_F(ActionPageTest, AListedLocationIsSelectedForEdit) {
  broker.prints(Listing("/h/a/.qxsandbox", 1667) + Listing("/h/b/.qxsandbox", 1669));
  EXPECT_EQ(Init(SandboxActionPage::eEdit, "/h/b/.qxsandbox"), QStringList());
  EXPECT_EQ(page->action(), SandboxActionPage::eEdit);
  EXPECT_EQ(page->sandboxInfo().root, "/h/b/.qxsandbox");
  EXPECT_EQ(page->sandboxInfo().brokerPort, 1669);
  EXPECT_TRUE(combo()->isEnabled());
}

TEST_F(ActionPageTest, EditWithNoSandboxesGoesBackToCreate) {
  broker.prints("");
  EXPECT_EQ(Init(SandboxActionPage::eNoAction, ""), QStringList());
  EXPECT_EQ(page->action(), SandboxActionPage::eNoAction);
  EXPECT_FALSE(page->hasSandboxes());
  QStringList texts;
  {
    ModalWatch watch(ClickButton(QString(), [&](QWidget* box) {
      texts << static_cast<QMessageBox*>(box)->text();
    }));
    button("editRadioButton")->setChecked(true);
  }
  EXPECT_EQ(texts, QStringList{"There are no existing sandboxes to be edited."});
  EXPECT_EQ(page->action(), SandboxActionPage::eCreate);
  EXPECT_FALSE(combo()->isEnabled());
  EXPECT_FALSE(page->findChild<QLabel*>("locationLabel")->isEnabled());
}

TEST_F(ActionPageTest, AFailedListing) {
  struct Case {
    const char* name;
    bool missing;
    bool initResult;
    QString start;
  };
  const Case cases[] = {
      {"missing broker", true, false,
       "Failed to obtain information for the existing sandboxes.\nThe Vostrell Sandbox "
       "application not found"},
      {"a refused listing", false, true,
       "Failed to obtain information for the existing sandboxes.\nerror: cannot lock"},
  };
  for (const Case& c : cases) {
    QTemporaryDir empty;
    if (c.missing) Platform::SetApplicationDirPathForTesting(empty.path());
    broker.prints("error: cannot lock\n");
    broker.exits(1);
    const QStringList texts = Init(SandboxActionPage::eEdit, "/h/a/.qxsandbox", c.initResult);
    ASSERT_EQ(texts.size(), 1) << c.name;
    EXPECT_TRUE(texts[0].startsWith(c.start)) << c.name << ": " << Str(texts[0]);
    if (c.initResult) {
      EXPECT_EQ(page->action(), SandboxActionPage::eCreate) << c.name;
    }
    Platform::SetApplicationDirPathForTesting(broker.folder());
  }
}

TEST_F(ActionPageTest, CreateResetsTheWizardAndHidingCoversSpanningWidgets) {
  broker.prints(Listing("/h/a/.qxsandbox", 1667));
  Init(SandboxActionPage::eCreate, "");
  EXPECT_EQ(Next(), QStringList());
  EXPECT_EQ(output.calls, QStringList({"resetReplication", "resetProperties"}));
  EXPECT_EQ(page->depot(), "remote");
  EXPECT_EQ(broker.runs(), QStringList{"list -e"});

  wizard.show();
  QWidget* welcome = page->findChild<QLabel*>("welcomeMessageLabel");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  ASSERT_TRUE(welcome->isVisible());
  page->setControlsVisible(false);
  EXPECT_FALSE(welcome->isVisible());
  EXPECT_FALSE(button("createRadioButton")->isVisible());
  EXPECT_EQ(page->title(), "");
  page->setControlsVisible(true);
  EXPECT_TRUE(welcome->isVisible());
  EXPECT_EQ(page->title(), "Welcome to the Sandbox Setup Assistant");
}

// A sandbox whose broker port is the scripted peer, linked to a central
// server through one remote spec and the branch "mirror".
class ActionPageOnPeerTest : public ActionPageTest {
 protected:
  void Serve(const std::vector<std::string>& viewLines, int connections) {
    setenv("QXTICKETS", (scratch.path() + "/tickets").c_str(), 1);
    peer.On("info").Send("client-FstatInfo", {{"userName", "dev"}, {"clientName", "dev_ws"}});
    peer.On("remotes").Send("client-FstatInfo", {{"RemoteID", "r"},
                                                 {"Address", "central:1666"},
                                                 {"User", "dev"},
                                                 {"Client", "dev_ws"},
                                                 {"Depot", "depot"},
                                                 {"Branch", "mirror"}});
    ScriptedPeer::Vars branch = {{"Branch", "mirror"}};
    for (size_t i = 0; i < viewLines.size(); ++i)
      branch.push_back({"View" + std::to_string(i), viewLines[i]});
    peer.On("branch").Send("client-FstatInfo", branch);
    // The user's own central workspace, as the wizard that linked it kept it.
    peer.On("counter").Send("client-FstatInfo", {{"counter", "qxsandbox_central_workspace"}, {"value", "ws"}});
    peer.Start(connections);
    port = std::stoi(peer.Port().substr(peer.Port().rfind(':') + 1));
    WriteTickets("localhost:" + std::to_string(port) + "=dev:0123456789ABCDEF\n");
    broker.prints(Listing("/h/a/.qxsandbox", port));
    Init(SandboxActionPage::eEdit, "/h/a/.qxsandbox");
  }
  void WriteTickets(const std::string& text) {
    std::ofstream(scratch.path() + "/tickets") << text;
  }

  ScriptedPeer peer;
  int port = 0;
};

TEST_F(ActionPageOnPeerTest, TwoDepotsInTheViewRefuseTheEdit) {
  Serve({"//remote/a/... //depot/a/...", "//other/b/... //depot/b/..."}, 3);
  EXPECT_EQ(Next(), QStringList{"QXSandbox configuration tool can not be used to edit this "
                                "QXSandbox.\nThe remote depot is not unique\nPlease use the "
                                "command line interface for this purpose."});
  EXPECT_EQ(output.calls, QStringList());
}

TEST_F(ActionPageOnPeerTest, ASandboxIsCheckedAndLoadedOnceUntilCreateIsChosen) {
  // A connection a query, the broker's check of central ("remotes -c") among them.
  Serve({"//mirrordepot/a/... //depot/a/...", "-//mirrordepot/a/x/... //depot/a/x/..."}, 8);
  const QStringList loaded = {"central central:1666/dev/dev_ws/ws 0",
                              "replication /h/a/.qxsandbox mirror", "properties /h/a/.qxsandbox"};
  EXPECT_EQ(Next(), QStringList());
  EXPECT_EQ(output.calls, loaded);
  EXPECT_EQ(page->depot(), "mirrordepot");
  const QStringList runs = broker.runs();
  EXPECT_EQ(runs, QStringList({"list -e", "start -e -r /h/a/.qxsandbox"}));

  // Back and Next again: nothing is loaded again; the list alone is asked,
  // to see that the sandbox is still there.
  EXPECT_EQ(Next(), QStringList());
  EXPECT_EQ(broker.runs(), runs + QStringList{"list -e"});
  EXPECT_EQ(output.calls, loaded);

  // Create resets the wizard, so Edit of the same sandbox loads it again.
  button("createRadioButton")->setChecked(true);
  EXPECT_EQ(Next(), QStringList());
  button("editRadioButton")->setChecked(true);
  output.calls.clear();
  EXPECT_EQ(Next(), QStringList());
  EXPECT_EQ(output.calls, loaded);
  EXPECT_EQ(broker.runs().size(), 4);
}

// The central server's check failing: one that could not be reached is
// headed with the advice to check the network; one that took the
// connection and did not answer is told in the check's words alone.
TEST_F(ActionPageOnPeerTest, ACentralServerThatDidNotAnswerGetsNoNetworkAdvice) {
  const struct Case {
    const char* name;
    bool unanswered;
    QString told;
  } cases[] = {
      {"unreachable", false,
       "Can not connect to the selected sandbox central server. Please check your network settings and try "
       "again.\nCannot connect to the server: central:1666"},
      {"silent", true, "The server central:1666 did not answer within 30 seconds."},
  };
  Serve({"//mirrordepot/a/... //depot/a/..."}, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    output.unanswered = c.unanswered;
    output.centralError = c.unanswered ? "The server central:1666 did not answer within 30 seconds."
                                       : "Cannot connect to the server: central:1666";
    EXPECT_EQ(Next(), QStringList{c.told});
  }
}

// The broker's check of central ("remotes -c") is asked once of a
// sandbox, its central server and the user it logs in as, once it took
// them: a Next again after a later failure does not ask it again; another
// user does, as that user, whom every query of the sandbox logs in as.
TEST_F(ActionPageOnPeerTest, TheBrokersCheckOfCentralIsAskedOnceOfASandboxCentralAndUser) {
  Serve({"//mirrordepot/a/... //depot/a/..."}, 40);
  output.centralError = "Cannot connect to the server: central:1666";
  const QString told =
      "Can not connect to the selected sandbox central server. Please check your network settings and try "
      "again.\nCannot connect to the server: central:1666";
  // The users the check was asked as, and those of every query.
  const auto asked = [&](bool checksOnly) {
    std::vector<std::string> users;
    for (const auto& m : peer.Received())
      if (m.func.compare(0, 5, "user-") == 0 &&
          (!checksOnly || (m.func == "user-remotes" && std::count(m.args.begin(), m.args.end(), "-c") > 0)))
        users.push_back(m.Get("user"));
    return users;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Next(), QStringList{told});
  // The tickets file's user, when none was named.
  EXPECT_EQ(asked(true), std::vector<std::string>{"dev"});
  const size_t before = asked(false).size();
  output.user = "ann";
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Next(), QStringList{told});
  EXPECT_EQ(asked(true), (std::vector<std::string>{"dev", "ann"}));
  const std::vector<std::string> all = asked(false);
  ASSERT_GT(all.size(), before);
  EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()),
            std::vector<std::string>(all.size() - before, "ann"));
}

TEST_F(ActionPageTest, OnScreenOffersCreateOrEdit) {
  broker.prints(Listing("/h/a/.qxsandbox", 1667));
  Init(SandboxActionPage::eEdit, "/h/a/.qxsandbox");
  wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  EXPECT_FALSE(GuiTest::SaveGrab(&wizard).isEmpty());
  EXPECT_TRUE(button("editRadioButton")->isChecked());
  EXPECT_TRUE(combo()->isVisible());
  EXPECT_EQ(combo()->currentText(), "/h/a/.qxsandbox");
  EXPECT_TRUE(GuiTest::TextOf(&wizard, "welcomeMessageLabel").startsWith("The Assistant enables"));
}

}  // namespace
