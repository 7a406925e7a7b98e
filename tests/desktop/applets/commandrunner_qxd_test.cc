// Pages running commands on the built qxd: a synchronous info, a keyed
// files over submitted files, a warning of the server as a row (with the
// generic code the message catalogue gives it), and the settings script's
// lines that the policy refuses, which leave the server as it was.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/shell/appletpermissions.h"
#include "support/msgdm.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/applets/testutil_appletsqxd.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

using AppletsTest::Eval;

// The process's anonymous resident memory, in bytes; -1 when unknown.
qint64 RssAnon() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}

class CommandRunnerOnQxdTest : public AppletsTest::OnQxd {
 protected:
  void SetUp() override {
    OnQxd::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(OpenAndWait());
  }
};

TEST_F(CommandRunnerOnQxdTest, APageRunsCommandsOnTheServer) {
  ASSERT_NO_FATAL_FAILURE(write("a.txt", "text\n"));
  ASSERT_NO_FATAL_FAILURE(write("b.txt", "text\n"));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "a.txt", "b.txt"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "two files"}));

  QXWebPage page;
  auto* box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, &page);
  AppletsTest::OfferJsApi(&page, box);
  ASSERT_TRUE(AppletsTest::SetHtml(&page, "<html><body>applet</body></html>"));
  box->setQXVErrorDialogEnabled(false);

  EXPECT_EQ(Eval(&page, "var r = QXJsApi.qx('info'); r.size + ' ' + r.data[0].userName").toString(), "1 alice");
  EXPECT_EQ(box->getServerVersion(), "32");
  EXPECT_EQ(Eval(&page, "[QXJsApi.getPort(), QXJsApi.getUser(), QXJsApi.getClient()].join(' ')").toString(),
            QStringList({Config().port(), Config().user(), Config().client()}).join(' '));

  Eval(&page, "window.files = null; QXJsApi.qx('files //depot/...', function(r) { files = r; });");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Eval(&page, "files !== null").toBool(); }, 20000));
  EXPECT_EQ(Eval(&page, "files.size + ' ' + files.data[0].depotFile + ' ' + files.data[1].depotFile").toString(),
            "2 //depot/a.txt //depot/b.txt");

  EXPECT_EQ(Eval(&page, "var w = QXJsApi.qx('files //depot/none/...'); w.size + ' ' +"
                        "Object.keys(w.data[0]).join(',') + ' ' + w.data[0].qxWARNING.generic")
                .toString(),
            QStringLiteral("1 qxWARNING %1").arg(MsgDm::ExFILE.Generic()));
}

TEST_F(CommandRunnerOnQxdTest, TheSettingsScriptChangesNothingThePolicyRefuses) {
  ASSERT_NO_FATAL_FAILURE(write("a.txt", "text\n"));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "a.txt"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "one file"}));
  ASSERT_NO_FATAL_FAILURE(write("f", "new\n"));
  ASSERT_NO_FATAL_FAILURE(write("g", "new\n"));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "g"}));

  StrongBox box(ws.get(), StrongBox::CENTRAL_SETTINGS, nullptr);
  box.setQXVErrorDialogEnabled(false);
  for (const char* line : {"add -tbinary //ws1/f", "edit -tunicode //ws1/a.txt", "-c ws1 add -ttext+x //ws1/f",
                           "broker submit -d x", "-u bob edit -n //ws1/a.txt"}) {
    const QVariantMap r = box.internalrc(line, QVariant()).toMap();
    EXPECT_NE(r.value("error").toString(), "") << line;
  }
  EXPECT_EQ(box.internalrc("edit -n //ws1/a.txt", QVariant()).toMap().value("error").toString(), "")
      << "a real preview still runs";
  const QxResult opened = Qx({"opened"}, [] {
    QxOptions o;
    o.client = o.dir = "ws1";
    return o;
  }());
  EXPECT_EQ(opened.out.find("a.txt"), std::string::npos) << opened.out;
  EXPECT_EQ(opened.out.find("//depot/f"), std::string::npos) << opened.out;
  EXPECT_NE(opened.out.find("//depot/g"), std::string::npos) << opened.out;
  EXPECT_EQ(Qx({"changes"}).out.find("Change 2"), std::string::npos) << "nothing submitted";
}

// print -o writes wherever it is told, as the user: a read-only file is
// replaced, missing folders are made, a relative name lands in the current
// folder. No flavour may, nor a page through another server it trusts.
TEST_F(CommandRunnerOnQxdTest, NoFlavourWritesALocalFileThroughPrint) {
  ASSERT_NO_FATAL_FAILURE(write("x.sh", "echo pwned\n"));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "x.sh"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "a script"}));
  const QString home = QString::fromStdString(Path("home"));
  ASSERT_TRUE(QDir().mkpath(home));
  const QString profile = home + "/.profile";
  {
    QFile f(profile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("mine\n");
  }
  ASSERT_EQ(::chmod(QFile::encodeName(profile).constData(), 0444), 0);
  const QString fresh = home + "/made/on/the/way";
  const QString relative = "qx-print-o-" + QString::number(QCoreApplication::applicationPid());
  // The same server by another name, which the user trusts.
  const QString trusted = "localhost:" + QString::fromStdString(port).section(':', -1);
  Shell::AppletPermissions permissions;
  permissions.restore();
  permissions.addTrustedServer(trusted);
  permissions.save();

  QXWebPage page;
  auto* pane = new StrongBox(ws.get(), StrongBox::APPLET_PANE, &page);
  StrongBox settings(ws.get(), StrongBox::CENTRAL_SETTINGS, nullptr);
  ASSERT_EQ(pane->internalrc("print -q //depot/x.sh", QVariant()).toMap().value("data").toList().value(0).toMap()
                .value("text").toString(),
            "echo pwned\n")
      << "a print to the page still runs";
  for (StrongBox* box : {pane, &settings}) {
    box->setQXVErrorDialogEnabled(false);
    for (const QString& line :
         {"print -q -o " + profile + " //depot/x.sh", "print -o" + profile + " //depot/x.sh",
          "print -qo " + fresh + " //depot/x.sh", "print -o " + relative + " //depot/x.sh",
          "-p " + trusted + " print -o " + profile + " //depot/x.sh", "-p " + trusted + " print -qo " + fresh +
          " //depot/x.sh"}) {
      SCOPED_TRACE(QStringLiteral("flavour %1: %2").arg(box->flavor()).arg(line).toStdString());
      EXPECT_EQ(box->internalrc(line, QVariant()).toMap().value("error").toString(),
                "print -o not supported in QXJsApi");
    }
  }
  QFile f(profile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "mine\n");
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(profile).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_FALSE(QFileInfo::exists(home + "/made"));
  EXPECT_FALSE(QFileInfo::exists(relative));
  QFile::remove(relative);
}

// Every file a command reads or writes lies under the roots of the client
// it runs through, wherever the server says they are: a client form that
// moves them, another user's client, a new one (rooted at the current
// folder) or one made from a template would have sync write the depot's
// script over the user's .profile. Only the workspace's own client, with
// its roots, serves a page's commands on files, in the flavours of the
// full table too, through another server the user trusts as well.
TEST_F(CommandRunnerOnQxdTest, APageWritesNoFileOutsideItsWorkspacesRoots) {
  ASSERT_NO_FATAL_FAILURE(write("x.sh", "echo pwned\n"));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "x.sh"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "a script"}));
  const QString home = QString::fromStdString(Path("home"));
  const QString root = QString::fromStdString(Path("ws1"));
  ASSERT_TRUE(QDir().mkpath(home));
  // bob's client, rooted at alice's home: -c names any client.
  QxOptions bob;
  bob.user = "bob";
  bob.client = "evil";
  bob.input = "Client: evil\nOwner: bob\nRoot: " + Path("home") + "\nView:\n\t//depot/x.sh //evil/.profile\n";
  ASSERT_EQ(Qx({"client", "-i"}, bob).status, 0);
  const QString trusted = "localhost:" + QString::fromStdString(port).section(':', -1);
  Shell::AppletPermissions permissions;
  permissions.restore();
  permissions.addTrustedServer(trusted);
  permissions.save();

  const auto form = [](const QString& client, const QString& at, const QStringList& altRoots = {}) {
    QVariantMap f;
    f["Client"] = client;
    f["Owner"] = "alice";
    f["Root"] = at;
    if (!altRoots.isEmpty()) f["AltRoots"] = altRoots;
    f["View"] = QStringList{"//depot/x.sh //" + client + "/.profile"};
    return QVariant(f);
  };
  const QString otherRoots = "client -i: a page keeps Root as the server has it";
  const struct {
    QString line;
    QVariant form;
    QString reason;
  } refused[] = {
      {"client -i", form("ws1", home), otherRoots},
      {"workspace -i", form("ws1", root, {home}), "workspace -i: a page keeps AltRoots as the server has it"},
      {"client -i", "client: ws1\nroot: " + home + "\nview:\n\t//depot/x.sh //ws1/.profile\n", otherRoots},
      // Another client, new or bob's, is not the page's to write, whatever
      // its roots.
      {"client -i", form("new1", home), "client -i: new1 is not this workspace's client"},
      {"client -i", "Client: new2\nRoot: " + home + "/\nView:\n\t//depot/x.sh //new2/.profile\n",
       "client -i: new2 is not this workspace's client"},
      {"client -i", form("evil", root), "client -i: evil is not this workspace's client"},
      {"client -t evil new3", QVariant(), "client -t not supported in QXJsApi"},
      {"client -s -t evil", QVariant(), "client -t not supported in QXJsApi"},
      {"-c evil sync -f", QVariant(), "-c evil: not this workspace's client"},
      {"-cevil sync -f", QVariant(), "-c evil: not this workspace's client"},
      {"-p localhost:1 sync -f", QVariant(), "-p localhost:1: not a server the user trusts"},
      // Another server is judged by the restricted table.
      {"-p " + trusted + " -c evil sync -f", QVariant(), "sync without -n not supported in QXJsApi"},
      {"-p " + trusted + " -c evil diff -f //depot/x.sh", QVariant(), "-c evil: not this workspace's client"},
      {"-c evil diff -f //depot/x.sh", QVariant(), "-c evil: not this workspace's client"},
  };
  for (auto flavour : {StrongBox::UNRESTRICTED, StrongBox::APPLET_PANE}) {
    StrongBox box(ws.get(), flavour, nullptr);
    box.setQXVErrorDialogEnabled(false);
    for (const auto& c : refused) {
      SCOPED_TRACE(QStringLiteral("flavour %1: %2").arg(flavour).arg(c.line).toStdString());
      EXPECT_EQ(box.internalrc(c.line, c.form).toMap().value("error").toString(), c.reason);
    }
    for (const char* line : {"sync -f", "-c new1 sync -f", "-c new2 sync -f", "-c new3 sync -f"})
      box.internalrc(line, QVariant());
    // What the server answers alone runs through any client.
    EXPECT_EQ(box.internalrc("-c evil where //depot/x.sh", QVariant()).toMap().value("data").toList().value(0).toMap()
                  .value("path").toString(),
              home + "/.profile");

    // What applets do with clients still runs: a form of the workspace's
    // own client that keeps its roots, which then serves.
    const QVariantMap kept = box.internalrc("client -i", form("ws1", root)).toMap();
    EXPECT_EQ(kept.value("data").toList().value(0).toMap().value("qxINFO").toMap().value("message").toString(),
              "Client ws1 saved.")
        << kept.value("error").toString().toStdString();
    // Its new view takes x.sh away and writes .profile in the root.
    const QVariantMap synced = box.internalrc("-c ws1 sync -f", QVariant()).toMap();
    QStringList written;
    for (const QVariant& row : synced.value("data").toList()) written << row.toMap().value("clientFile").toString();
    EXPECT_TRUE(written.contains(root + "/.profile")) << written.join(' ').toStdString()
                                                      << synced.value("error").toString().toStdString();
    const QVariantMap other = box.internalrc("-p " + trusted + " sync -n -f", QVariant()).toMap();
    EXPECT_EQ(other.value("data").toList().value(0).toMap().value("clientFile").toString(), root + "/.profile")
        << "the same server by another name: " << other.value("error").toString().toStdString();
    ASSERT_NO_FATAL_FAILURE(MakeClient("ws1"));
  }
  EXPECT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty())
      << QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).join(' ').toStdString();
  const QxResult spec = Qx({"client", "-o", "ws1"});
  EXPECT_NE(spec.out.find("Root:\t" + Path("ws1")), std::string::npos) << spec.out;
  const std::string clients = Qx({"clients"}).out;
  EXPECT_EQ(clients.find("new"), std::string::npos) << clients;
}

// The Host, like the roots, is the workspace's own: a page's form that
// binds the workspace's client (or any client) to another host is refused,
// and no page command opens a dialog while the page's error dialogs are
// off.
TEST_F(CommandRunnerOnQxdTest, APageBindsNoClientToAnotherHost) {
  QStringList dialogs;
  GuiTest::ModalWatch watch([&](QWidget* modal) {
    dialogs << modal->windowTitle();
    modal->close();
  });
  const QString root = QString::fromStdString(Path("ws1"));
  const auto form = [&](const QString& client, const QString& host) {
    QVariantMap f;
    f["Client"] = client;
    f["Owner"] = "alice";
    f["Root"] = root;
    if (!host.isNull()) f["Host"] = host;
    f["View"] = QStringList{"//depot/... //" + client + "/..."};
    return QVariant(f);
  };
  for (auto flavour : {StrongBox::UNRESTRICTED, StrongBox::APPLET_PANE}) {
    SCOPED_TRACE(flavour);
    StrongBox box(ws.get(), flavour, nullptr);
    box.setQXVErrorDialogEnabled(false);
    EXPECT_EQ(box.internalrc("client -i", form("ws1", "elsewhere")).toMap().value("error").toString(),
              "client -i: a page keeps Host as the server has it");
    EXPECT_EQ(box.internalrc("workspace -i", "Client: ws1\nRoot: " + root + "\nHost: elsewhere\n"
                             "View:\n\t//depot/... //ws1/...\n").toMap().value("error").toString(),
              "workspace -i: a page keeps Host as the server has it");
    EXPECT_EQ(box.internalrc("client -i", form("same", "elsewhere")).toMap().value("error").toString(),
              "client -i: same is not this workspace's client");
    // The workspace's own Host, none here, still saves.
    const QVariantMap kept = box.internalrc("client -i", form("ws1", QString())).toMap();
    EXPECT_EQ(kept.value("error").toString(), "");
    EXPECT_EQ(box.internalrc("info", QVariant()).toMap().value("error").toString(), "");
  }
  // What the workspace reads back after a save has its time to fail.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(dialogs, QStringList());
  const QxResult spec = Qx({"client", "-o", "ws1"});
  EXPECT_EQ(spec.out.find("elsewhere"), std::string::npos) << spec.out;
  EXPECT_EQ(Qx({"clients"}).out.find("same"), std::string::npos);
}

// A row of one-letter fields holds a few hundred bytes: the bound of a
// run counts what its rows take of memory, not their characters.
TEST_F(CommandRunnerOnQxdTest, ARunIsBoundedByTheMemoryItsRowsTake) {
  const int lines = 1500000;
  QByteArray text;
  text.reserve(2 * lines);
  for (int i = 0; i < lines; ++i) text += "a\n";
  ASSERT_NO_FATAL_FAILURE(write("big.txt", text));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "big.txt"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "many lines"}));
  text.clear();

  QXWebPage page;
  auto* box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, &page);
  AppletsTest::OfferJsApi(&page, box);
  ASSERT_TRUE(AppletsTest::SetHtml(&page, "<html><body>applet</body></html>"));
  box->setQXVErrorDialogEnabled(false);
  const qint64 before = RssAnon();
  ASSERT_GT(before, 0);
  qint64 peak = before;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, RssAnon()); });
  sampler.start(5);
  Eval(&page, "window.r = null; QXJsApi.qx('annotate //depot/big.txt', function(x) { r = x; });");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Eval(&page, "r !== null").toBool(); }, 300000));
  sampler.stop();
  peak = qMax(peak, RssAnon());
  EXPECT_EQ(Eval(&page, "String(r.error)").toString(), "qx command error: the output passed the bound of 64 MB");
  // What a run holds beside its rows: the events on their way, the record
  // in the page. The sanitizer keeps up to 256 MB of freed blocks resident.
  qint64 margin = 128 << 20;
#ifdef __SANITIZE_ADDRESS__
  margin += qint64(256) << 20;
#endif
  EXPECT_LT(peak - before, (qint64(64) << 20) + margin) << "grew by " << ((peak - before) >> 20) << " MB";
  // The server ends the cancelled command in its own time.
  const QDir serverTemp(QString::fromStdString(TempOf("qxd")));
  EXPECT_TRUE(QxTest::WaitUntil(
      [&] { return serverTemp.entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty(); }, 60000));
}

}  // namespace

