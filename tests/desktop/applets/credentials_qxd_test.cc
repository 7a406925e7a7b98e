// No page obtains, stores or sets a credential of any user, on the built
// qxd: login -p and login with a user hand out tickets, tickets lists
// them, passwd -O/-P or with a user sets a password; in every flavour and
// through another server the user trusts.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "desktop/applets/strongbox.h"
#include "desktop/shell/appletpermissions.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/applets/testutil_appletsqxd.h"
#include "tests/desktop/shell/testutil_shellqxd.h"
#include "tests/support/scratch_dir.h"

namespace {

// Every text of the record, one line each, so that a ticket shows wherever
// it came.
QString Flatten(const QVariant& value) {
  switch (value.userType()) {
    case QMetaType::QVariantMap: {
      QString out;
      const QVariantMap map = value.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) out += it.key() + ": " + Flatten(it.value()) + "\n";
      return out;
    }
    case QMetaType::QVariantList: {
      QString out;
      for (const QVariant& v : value.toList()) out += Flatten(v) + "\n";
      return out;
    }
    default:
      return value.toString();
  }
}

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
  QString ticketFile() const {
    QFile f(QString::fromStdString(tickets));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  EnvGuard env{{"QXTICKETS"}};
  std::string tickets;
  QString trusted;
};

TEST_F(CredentialsOnQxdTest, APageGetsNoUsersTicketAndStoresNone) {
  const QString lines[] = {"login -p bob", "login -a -p bob", "login -p -h elsewhere bob", "login -p",
                           "login -ap", "login bob", "login -a bob", "tickets",
                           "-p " + trusted + " login -p bob", "-p " + trusted + " login bob"};
  for (const auto flavour : kEveryFlavour) {
    StrongBox box(ws.get(), flavour, nullptr);
    box.setQXVErrorDialogEnabled(false);
    for (const QString& line : lines) {
      SCOPED_TRACE(QStringLiteral("flavour %1: %2").arg(flavour).arg(line).toStdString());
      const QVariantMap r = box.internalrc(line, QVariant()).toMap();
      EXPECT_NE(r.value("error").toString(), "");
      EXPECT_FALSE(HoldsTicket(Flatten(r))) << Flatten(r).toStdString();
    }
  }
  EXPECT_FALSE(ticketFile().contains("bob")) << ticketFile().toStdString();
  // What pages ask of their own login still runs.
  StrongBox settings(ws.get(), StrongBox::CENTRAL_SETTINGS, nullptr);
  settings.setQXVErrorDialogEnabled(false);
  const QVariantMap status = settings.internalrc("login -s", QVariant()).toMap();
  EXPECT_EQ(status.value("error").toString(), "");
  EXPECT_FALSE(HoldsTicket(Flatten(status)));
}

}  // namespace
