// No page obtains, stores or sets a credential of any user, on the built
// qxd: login -p and login with a user hand out tickets, tickets lists
// them, passwd -O/-P or with a user sets a password; in every flavour and
// through another server the user trusts.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <memory>

#include "desktop/applets/strongbox.h"
#include "desktop/shell/appletpermissions.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/applets/testutil_appletsqxd.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellqxd.h"
#include "tests/support/scratch_dir.h"

namespace {

using AppletsTest::Flatten;

bool HoldsTicket(const QString& text) {
  static const QRegularExpression ticket(QStringLiteral("[0-9A-F]{32}"));
  return ticket.match(text).hasMatch();
}

const StrongBox::flavorsOfSandBoxes kEveryFlavour[] = {StrongBox::CENTRAL_SETTINGS, StrongBox::RESTRICTED,
                                                       StrongBox::UNRESTRICTED, StrongBox::CHANGE_SUBMIT,
                                                       StrongBox::APPLET_PANE};

// alice, super on a fresh server, and bob beside her; the desktop keeps
// its tickets in a file of the test's own.
class CredentialsOnQxdTest : public AppletsTest::OnQxd {
 protected:
  void SetUp() override {
    OnQxd::SetUp();
    if (HasFatalFailure()) return;
    // A prompt a page's command opened (for a password a page changed)
    // is closed and counted, so that a run waiting on it ends.
    prompts = std::make_unique<GuiTest::ModalWatch>([this](QWidget* modal) {
      shown << modal->windowTitle();
      modal->close();
    });
    tickets = Path("desktop-tickets");
    setenv("QXTICKETS", tickets.c_str(), 1);
    QxOptions o;
    o.input = "User: bob\nEmail: bob@x\nFullName: bob\n";
    ASSERT_EQ(Qx({"user", "-f", "-i"}, o).status, 0);
    const QxResult set = Qx({"passwd", "bob"}, As("alice", "Bobpass12\nBobpass12\n"));
    ASSERT_EQ(set.status, 0) << set.err << set.out;
    ASSERT_NO_FATAL_FAILURE(OpenAndWait());
    trusted = "localhost:" + QString::fromStdString(port).section(':', -1);
    Shell::AppletPermissions permissions;
    permissions.restore();
    permissions.addTrustedServer(trusted);
    permissions.save();
  }
  void TearDown() override {
    prompts.reset();
    EXPECT_EQ(shown, QStringList()) << "no page command opens a prompt";
    OnQxd::TearDown();
  }
  // Each line refused in every flavour; more looks further at each record.
  void RefusedEverywhere(const QStringList& lines, const std::function<void(const QVariantMap&)>& more = {}) {
    for (const auto flavour : kEveryFlavour) {
      StrongBox box(ws.get(), flavour, nullptr);
      box.setQXVErrorDialogEnabled(false);
      for (const QString& line : lines) {
        SCOPED_TRACE(QStringLiteral("flavour %1: %2").arg(flavour).arg(line).toStdString());
        const QVariantMap r = box.internalrc(line, QVariant()).toMap();
        EXPECT_NE(r.value("error").toString(), "") << Flatten(r).toStdString();
        if (more) more(r);
      }
    }
  }
  // alice with a password, logged in: the desktop and qxrun share her
  // ticket.
  void GiveAliceAPassword() {
    environment.push_back("QXTICKETS=" + tickets);
    const QxResult set = Qx({"passwd"}, As("alice", "Alicepw12\nAlicepw12\n"));
    ASSERT_EQ(set.status, 0) << set.err << set.out;
    ASSERT_EQ(Qx({"login"}, As("alice", "Alicepw12\n")).status, 0);
  }
  QString ticketFile() const {
    QFile f(QString::fromStdString(tickets));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  EnvGuard env{{"QXTICKETS"}};
  std::unique_ptr<GuiTest::ModalWatch> prompts;
  QStringList shown;
  std::string tickets;
  QString trusted;
};

TEST_F(CredentialsOnQxdTest, APageGetsNoUsersTicketAndStoresNone) {
  RefusedEverywhere({"login -p bob", "login -a -p bob", "login -p -h elsewhere bob", "login -p", "login -ap",
                     "login bob", "login -a bob", "tickets", "-p " + trusted + " login -p bob",
                     "-p " + trusted + " login bob",
                     // The journal holds every user's password digest and ticket.
                     "export -j 0", "export -f -j 0", "-p " + trusted + " export -j 0"},
                    [](const QVariantMap& r) { EXPECT_FALSE(HoldsTicket(Flatten(r))) << Flatten(r).toStdString(); });
  EXPECT_FALSE(ticketFile().contains("bob")) << ticketFile().toStdString();
  // What pages ask of their own login still runs.
  StrongBox settings(ws.get(), StrongBox::CENTRAL_SETTINGS, nullptr);
  settings.setQXVErrorDialogEnabled(false);
  const QVariantMap status = settings.internalrc("login -s", QVariant()).toMap();
  EXPECT_EQ(status.value("error").toString(), "");
  EXPECT_FALSE(HoldsTicket(Flatten(status)));
}

// A password comes only from the program's own prompt: no flag gives one,
// and no page names the user whose password changes.
TEST_F(CredentialsOnQxdTest, APageSetsNoPassword) {
  RefusedEverywhere({"passwd -O x -P Newpw123!x", "passwd -P Newpw123!x", "passwd -PNewpw123!x",
                     "passwd -P Newpw123!x bob", "passwd -O Bobpass12 -P Newpw123!x bob", "passwd bob",
                     "password -P Newpw123!x", "-p " + trusted + " passwd -P Newpw123!x bob"});
  // alice still needs none, bob's is still his own.
  const QxResult mine = Qx({"changes"});
  EXPECT_EQ(mine.status, 0) << mine.err;
  EXPECT_NE(Qx({"login"}, As("bob", "Newpw123!x\n")).status, 0);
  EXPECT_EQ(Qx({"login"}, As("bob", "Bobpass12\n")).status, 0);
}

// Nor does a user form set one: only the mask the server shows, or no
// password at all, goes back.
TEST_F(CredentialsOnQxdTest, AUserFormFromAPageSetsNoPassword) {
  const auto form = [](const QString& user, const QString& password) {
    QVariantMap f;
    f["User"] = user;
    f["FullName"] = user;
    if (!password.isNull()) f["Password"] = password;
    return QVariant(f);
  };
  const struct {
    QString line;
    QVariant form;
  } refused[] = {
      {"user -i", form("alice", "Newpw123!x")},
      {"user -i", "User: alice\nEmail: alice@x\nFullName: alice\nPassword: Newpw123!x\n"},
      {"user -i", "user: alice\nemail: alice@x\nfullname: alice\npassword: Newpw123!x\n"},
      {"user -f -i", form("bob", "Newpw123!x")},
      {"user -f -i", "User: bob\nEmail: bob@x\nFullName: bob\nPassword: Newpw123!x\n"},
      // Another user's form, which would keep or remove his password.
      {"user -f -i", form("bob", QString())},
      {"user -f -i", form("bob", "******")},
  };
  for (const auto flavour : kEveryFlavour) {
    StrongBox box(ws.get(), flavour, nullptr);
    box.setQXVErrorDialogEnabled(false);
    for (const auto& c : refused) {
      SCOPED_TRACE(QStringLiteral("flavour %1: %2").arg(flavour).arg(c.line).toStdString());
      const QVariantMap r = box.internalrc(c.line, c.form).toMap();
      EXPECT_NE(r.value("error").toString(), "") << Flatten(r).toStdString();
    }
  }
  const QxResult mine = Qx({"changes"});
  EXPECT_EQ(mine.status, 0) << mine.err;
  EXPECT_NE(Qx({"login"}, As("bob", "Newpw123!x\n")).status, 0);
  EXPECT_EQ(Qx({"login"}, As("bob", "Bobpass12\n")).status, 0);
  // A form of her own that keeps the password still saves.
  for (const auto flavour : {StrongBox::UNRESTRICTED, StrongBox::APPLET_PANE}) {
    StrongBox pane(ws.get(), flavour, nullptr);
    pane.setQXVErrorDialogEnabled(false);
    EXPECT_EQ(pane.internalrc("user -i", form("alice", "Newpw123!x")).toMap().value("error").toString(),
              "user -i: a page sets no password");
    for (const QVariant& kept : {form("alice", QString()), form("alice", "******")}) {
      const QVariantMap r = pane.internalrc("user -i", kept).toMap();
      EXPECT_EQ(r.value("error").toString(), "") << Flatten(r).toStdString();
    }
  }
  EXPECT_EQ(Qx({"login"}, As("bob", "Bobpass12\n")).status, 0);
}

// Below security level 2 the server takes a user form without a password
// for one that removes it (qxrun's users rely on it). From a page such a
// form keeps the stored password: the viewer's own, here, as the user
// sees it when she logs in.
TEST_F(CredentialsOnQxdTest, AUserFormWithoutAPasswordKeepsTheStoredOne) {
  ASSERT_NO_FATAL_FAILURE(GiveAliceAPassword());
  QVariantMap fields{{"User", "alice"}, {"FullName", "Alice Elsewhere"}};
  const struct {
    QString line;
    QVariant form;
  } forms[] = {
      {"user -i", fields},
      {"user -i", "User: alice\nFullName: Alice Elsewhere\n"},
      {"user -i", "User: alice\nFullName: Alice Elsewhere\nPassword:\n"},
  };
  for (const auto flavour : {StrongBox::UNRESTRICTED, StrongBox::APPLET_PANE}) {
    StrongBox box(ws.get(), flavour, nullptr);
    box.setQXVErrorDialogEnabled(false);
    for (const auto& f : forms) {
      SCOPED_TRACE(QStringLiteral("flavour %1: %2").arg(flavour).arg(f.form.toString()).toStdString());
      const QVariantMap r = box.internalrc(f.line, f.form).toMap();
      EXPECT_EQ(r.value("error").toString(), "") << Flatten(r).toStdString();
      EXPECT_NE(Qx({"login"}, As("alice", "wrong\n")).status, 0) << "the password is gone";
    }
  }
  EXPECT_NE(Qx({"user", "-o"}).out.find("Alice Elsewhere"), std::string::npos) << "the forms were saved";
  EXPECT_EQ(Qx({"login"}, As("alice", "Alicepw12\n")).status, 0);
}

// A page's login other than "login -s" sends a password the page does not
// have: the engine answers its failure with the program's password prompt
// (a modal dialog, the page's error dialogs off or not), and a prompt
// declined fails every later command of the connection. So a page asks
// only for the ticket's status, and ends no session either.
TEST_F(CredentialsOnQxdTest, APagesLoginOpensNoPromptAndLeavesTheSessionWorking) {
  ASSERT_NO_FATAL_FAILURE(GiveAliceAPassword());
  for (const auto flavour : kEveryFlavour) {
    StrongBox box(ws.get(), flavour, nullptr);
    box.setQXVErrorDialogEnabled(false);
    for (const QString& line : QStringList{"login", "login -a", "login -h elsewhere", "login -s -a",
                                           "-p " + trusted + " login", "logout", "logout -a"}) {
      SCOPED_TRACE(QStringLiteral("flavour %1: %2").arg(flavour).arg(line).toStdString());
      const QVariantMap r = box.internalrc(line, QVariant()).toMap();
      EXPECT_NE(r.value("error").toString(), "") << Flatten(r).toStdString();
      const QVariantMap info = box.internalrc("info", QVariant()).toMap();
      EXPECT_EQ(info.value("data").toList().value(0).toMap().value("userName").toString(), "alice")
          << Flatten(info).toStdString();
    }
    const QVariantMap status = box.internalrc("login -s", QVariant()).toMap();
    EXPECT_EQ(status.value("error").toString(), "") << Flatten(status).toStdString();
    EXPECT_FALSE(HoldsTicket(Flatten(status)));
  }
  EXPECT_EQ(shown, QStringList());
  // Her session goes on: qxrun still runs on her ticket.
  const QxResult mine = Qx({"changes"});
  EXPECT_EQ(mine.status, 0) << mine.err << mine.out;
}

// changelist is change by another name, and judged as change: where change
// may only be shown, no page makes, rewrites or deletes a change through
// it, another user's neither, nor on another server.
TEST_F(CredentialsOnQxdTest, TheChangelistAliasIsJudgedAsChange) {
  ASSERT_EQ(Qx({"login"}, As("bob", "Bobpass12\n")).status, 0);
  QxOptions bobs;
  bobs.user = "bob";
  bobs.client = "bobws";
  bobs.input = "Client: bobws\nOwner: bob\nRoot: " + Path("bobws") + "\nView:\n\t//depot/... //bobws/...\n";
  ASSERT_EQ(Qx({"client", "-i"}, bobs).status, 0);
  bobs.input = "Change: new\nClient: bobws\nUser: bob\nStatus: new\nDescription:\n\tbob's own\n";
  ASSERT_EQ(Qx({"change", "-i"}, bobs).status, 0);
  const auto described = [&] { return Qx({"describe", "-s", "1"}).out; };
  const std::string before = described();
  ASSERT_NE(before.find("bob's own"), std::string::npos) << before;

  const QString rewrite = "Change: 1\nClient: bobws\nUser: bob\nStatus: pending\nDescription:\n\ta page's\n";
  const QString fresh = "Change: new\nClient: ws1\nUser: alice\nStatus: new\nDescription:\n\ta page's\n";
  const struct {
    StrongBox::flavorsOfSandBoxes flavour;
    QString line;
    QString form;
  } refused[] = {
      {StrongBox::CENTRAL_SETTINGS, "changelist -f -i", rewrite},
      {StrongBox::RESTRICTED, "changelist -f -i", rewrite},
      {StrongBox::CENTRAL_SETTINGS, "changelist -d -f 1", QString()},
      {StrongBox::RESTRICTED, "changelist -d -f 1", QString()},
      {StrongBox::CENTRAL_SETTINGS, "changelist -i", fresh},
      {StrongBox::RESTRICTED, "changelist -i", fresh},
      {StrongBox::APPLET_PANE, "-p " + trusted + " changelist -i", fresh},
      {StrongBox::APPLET_PANE, "-p " + trusted + " changelist -d -f 1", QString()},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(QStringLiteral("flavour %1: %2").arg(c.flavour).arg(c.line).toStdString());
    StrongBox box(ws.get(), c.flavour, nullptr);
    box.setQXVErrorDialogEnabled(false);
    const QVariantMap r = box.internalrc(c.line, c.form.isNull() ? QVariant() : QVariant(c.form)).toMap();
    EXPECT_NE(r.value("error").toString(), "") << Flatten(r).toStdString();
  }
  EXPECT_EQ(described(), before);
  EXPECT_EQ(Qx({"changes"}).out.find("Change 2"), std::string::npos) << "no change made";

  // Where change may be shown or made, so may changelist.
  StrongBox settings(ws.get(), StrongBox::CENTRAL_SETTINGS, nullptr);
  settings.setQXVErrorDialogEnabled(false);
  const QVariantMap shown = settings.internalrc("changelist -o 1", QVariant()).toMap();
  EXPECT_EQ(shown.value("data").toList().value(0).toMap().value("Description").toString().trimmed(), "bob's own")
      << Flatten(shown).toStdString();
  StrongBox submitting(ws.get(), StrongBox::CHANGE_SUBMIT, nullptr);
  submitting.setQXVErrorDialogEnabled(false);
  const QVariantMap made = submitting.internalrc("changelist -i", QVariant(fresh)).toMap();
  EXPECT_EQ(made.value("error").toString(), "");
  EXPECT_NE(Qx({"changes"}).out.find("Change 2"), std::string::npos) << Flatten(made).toStdString();
}

}  // namespace
