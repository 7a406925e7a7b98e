// Finding, fetching and accepting a workspace's central settings file: the
// permissions table's line, the default file, the JSON settings and their
// redirects (bounded), the locations that are read, a load that replaces
// one still waiting; and the trust gate per program mode and server with
// the question of the administration mode, the settings page's object and
// the customisations listing. The depot is a fake network manager; the
// HTTP pages come from a responder on 127.0.0.1.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <QWebFrame>
#include <functional>

#include "desktop/applets/applets.h"
#include "desktop/applets/qxcentralsettingsfile.h"
#include "desktop/applets/qxprotectsreader.h"
#include "desktop/applets/workspacehook.h"
#include "desktop/gui/vscriptwarningdialog.h"
#include "desktop/op/protectssniffer.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appletpermissions.h"
#include "desktop/shell/appprefs.h"
#include "desktop/shell/features.h"
#include "support/tunable.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/applets/testutil_appletsqxd.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

// GoogleTest finds these printers through the argument's type, and Qt's types live in the global
// namespace. Inside the unnamed namespace below they would not be found.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
static void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "[" << l.join(QStringLiteral("|")).toStdString() << "]";
}

namespace {

const char kServer[] = "srv:1666";
const char kDefaultPref[] = "ApplicationSettings.xml:DefaultCentralSettings";

// A reply with a canned body, or a "not found" error without one.
class FakeReply : public QNetworkReply {
 public:
  // A failing reply may carry a body all the same (an error page).
  FakeReply(const QUrl& url, const QByteArray* body, bool fail, QObject* parent) : QNetworkReply(parent) {
    setUrl(url);
    setOperation(QNetworkAccessManager::GetOperation);
    setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/html"));
    // A copy, so the reply does not depend on the entry it was made from, which a test may replace
    // or remove before the reply is finished.
    if (body) data = *body;
    // A body alone is not enough: with fail set the reply counts as not found, though its body can
    // still be read.
    found = body != nullptr && !fail;
    // A reply has to be open before it can be read.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Only stored here; the signal waits for finish, because nobody can be connected to a reply
    // still being constructed.
    if (!found) setError(ContentNotFoundError, QStringLiteral("Not found: %1").arg(url.toString()));
  }
  // Plays the end of a transfer in one go: the error if there is one, then the finished state,
  // then the signals that data and the end have come. A second call does nothing, so a reply ends
  // once.
  void finish() {
    if (isFinished()) return;
    if (!found) emit errorOccurred(ContentNotFoundError);
    setFinished(true);
    emit readyRead();
    emit finished();
  }
  // Does nothing on purpose: a reply the load has given up can still be finished later, as long as
  // it exists, which is how late arrivals are played.
  void abort() override {}
  bool isSequential() const override { return true; }
  // The base class's count is added to the unread rest of the body, as QIODevice asks of
  // sequential devices.
  qint64 bytesAvailable() const override { return data.size() - offset + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* out, qint64 max) override {
    // Hands out what fits: a body of 10 bytes read 6 at a time gives 6, then 4, and then -1 for
    // the end.
    const qint64 n = qMin<qint64>(max, data.size() - offset);
    if (n <= 0) return -1;
    memcpy(out, data.constData() + offset, static_cast<size_t>(n));
    offset += n;
    return n;
  }

 private:
  QByteArray data;
  qint64 offset = 0;
  bool found = false;
};

// Serves the files it holds by URL; HTTP requests to 127.0.0.1 go out as
// usual. While holding, replies wait for release.
class FakeNetwork : public QNetworkAccessManager {
 public:
  using QNetworkAccessManager::QNetworkAccessManager;
  QHash<QString, QByteArray> files;
  QSet<QString> failing;  // answered with an error, and the file as its body
  // Notes each request answered here, found or not, so a test can prove that a location was never
  // asked for.
  QStringList requested;
  bool hold = false;
  // The receiver may delete a reply while it is held; the guarded pointer then turns null and
  // release passes over it.
  QList<QPointer<FakeReply>> held;

  void release(int i) {
    if (i < held.size() && held[i]) held[i]->finish();
  }

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* body) override {
    const QUrl url = request.url();
    if (url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"))
      return QNetworkAccessManager::createRequest(op, request, body);
    // Placed after the passage for the local responder, so pages fetched over real HTTP are not in
    // the list.
    requested << url.toString();
    const auto it = files.constFind(url.toString());
    // The pointer into the hash is used only during construction, where the body is copied.
    auto* reply =
        new FakeReply(url, it == files.constEnd() ? nullptr : &it.value(), failing.contains(url.toString()), this);
    // Looked at when the request is made: replies already held stay held even if hold is cleared
    // later. Otherwise the reply finishes from the event loop, after the caller has had time to
    // connect, and not at all if it has been deleted by then.
    if (hold)
      held << reply;
    else
      QTimer::singleShot(0, reply, &FakeReply::finish);
    return reply;
  }
};

class FakeNetworkHook : public Applets::WorkspaceHook {
 public:
  QNetworkAccessManager* createNetworkAccessManager(Shell::Workspace*) override { return new FakeNetwork; }
};

// One line of the permissions table as the server would send it. An exclusion is marked by the
// mere presence of the unmap field, whose value is empty.
Op::TagDict Row(const QString& host, const QString& line, const QString& depotFile, bool unmap = false) {
  Op::TagDict row;
  row.insert("perm", "read");
  row.insert("host", host);
  row.insert("user", "*");
  row.insert("line", line);
  row.insert("depotFile", depotFile);
  if (unmap) row.insert("unmap", "");
  return row;
}

// Chooses the radio button (the one checked at the start when null) and
// presses Ok, or Cancel when cancel is set.
std::function<void(QWidget*)> Answer(const char* radio, bool cancel = false,
                                     const std::function<void(QWidget*)>& inspect = {}) {
  // Captured by value, since the returned function outlives this call. It looks at the dialog
  // first, while the initial choice is still untouched.
  return [=](QWidget* modal) {
    if (inspect) inspect(modal);
    if (radio) {
      auto* b = modal->findChild<QRadioButton*>(QLatin1String(radio));
      if (b) b->setChecked(true);
      // A button that is not found is reported, but the dialog is still closed below, so the test
      // fails instead of hanging in it.
      EXPECT_TRUE(b) << radio;
    }
    auto* box = modal->findChild<QDialogButtonBox*>();
    QAbstractButton* button = box ? box->button(cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok) : nullptr;
    if (button) {
      button->click();
      return;
    }
    ADD_FAILURE() << "no button box";
    // Last resort to leave the dialog's event loop when there is nothing to press.
    if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
  };
}

// A test sets the stored permissions, the scripted table, the served files and the program mode,
// then calls load and reads the result, the startup lines and the requests. All but the HTTP pages
// and the real-server tests stays within the process.
class SettingsLoadTest : public AppletsTest::Fixture {
 protected:
  void SetUp() override {
    // Installed before any workspace is made, so that the workspaces get the fake network manager.
    Shell::WorkspaceApplets::Install(&hook);
    Fixture::SetUp();
    if (HasFatalFailure()) return;
    // The fixture's workspace again, on the server text of these cases.
    ws.reset(new AppletsTest::Workspace);
    ws->setFeatureEnabled(Gui::Features::QXVAPPLETS, true);
    ASSERT_EQ(ws->init(ShellTest::Config("ws", "bob", kServer), false), Op::CCS_Ok);
    ASSERT_TRUE(context()->deliver());
    // Opening the workspace may have run commands; from here on the records show what a load runs.
    context()->records.clear();
    ASSERT_TRUE(file());
    // Null if the workspace has a network manager of another type, in which case the hook did not
    // take effect.
    ASSERT_TRUE(net());
    spy.reset(new QSignalSpy(file(), &CentralSettingsFile::loaded));
    mode(Platform::QXVAppKey);
  }
  void TearDown() override {
    // The spy watches an object that belongs to the workspace, so it goes before the base takes
    // the workspace down.
    spy.reset();
    Fixture::TearDown();
    // The hook is a member of this fixture and ends with it, so the applets' regular installation
    // has to take its place.
    Applets::Install();
  }

  QXCentralSettingsFile* file() const { return QXCentralSettingsFile::Of(ws.get()); }
  FakeNetwork* net() const { return dynamic_cast<FakeNetwork*>(ws->networkAccessManager()); }
  void mode(Platform::AppKey key) { Platform::SetApplication(key); }
  // Sets the level straight on the connection's sniffer, with no command run. Despite the name,
  // other levels can be passed to play a lesser administrator.
  void superUser(Op::MaxPerm perm = Op::MaxPermSuper) {
    context()->findChild<Op::ProtectsSniffer*>()->setMaxPerm(perm);
  }

  // Replaces both lists and saves them, so permissions(true) also wipes the answers that an
  // earlier step stored.
  static void permissions(bool allowed, const QStringList& trusted = {}, const QStringList& refused = {}) {
    Shell::AppletPermissions p;
    p.restore();
    p.setAppletsAllowed(allowed);
    p.setTrustedServers(trusted);
    p.setRefusedServers(refused);
    p.save();
  }
  static Shell::AppletPermissions stored() {
    // Read afresh from the preferences, so a test sees what was really saved and not an object in
    // memory.
    Shell::AppletPermissions p;
    p.restore();
    return p;
  }
  // The scripted answer stays in force for later loads until another call replaces it; an empty
  // list of rows means that the table names no file.
  void protects(const QList<Op::TagDict>& rows) { context()->script("protects", FakeContext::Answer{rows, {}}); }
  // The table names this depot file for the user.
  void settingsAt(const QString& depotPath) { protects({Row("centralsettings", "1", depotPath)}); }
  void serve(const QString& depotPath, const QByteArray& text) {
    net()->files.insert(file()->ensureAbsolutePath(depotPath).toString(), text);
  }

  // Runs one load to its end; its result. Later emissions show in spy.
  bool load() {
    // A result left from an earlier load would otherwise end the wait at once.
    spy->clear();
    file()->init();
    const bool ended = QxTest::WaitUntil([&] { return !spy->isEmpty(); }, 20000);
    EXPECT_TRUE(ended) << "the load did not end";
    // Without an emission there is no first entry to read below.
    if (!ended) return false;
    // Whatever else the load left queued, so that a second end would show.
    context()->deliver();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // A load may pass through several files and a question, but it must report its end once.
    EXPECT_EQ(spy->size(), 1) << "one loaded per load";
    return spy->first().first().toBool();
  }
  QStringList lines() const { return file()->startupInfo(); }

  FakeNetworkHook hook;
  std::unique_ptr<QSignalSpy> spy;
};

// Here the file and its path are always in order at the start, so the outcome of a load depends on
// the permissions, the mode, the user's level and the answer given.
class AppletTrustTest : public SettingsLoadTest {
 protected:
  void SetUp() override {
    SettingsLoadTest::SetUp();
    if (HasFatalFailure()) return;
    settingsAt("//depot/settings.js");
    serve("//depot/settings.js", "var x = 1;");
    // Kept for a test that makes a new workspace, whose network manager starts with no files.
    hookFiles = net()->files;
  }
  QHash<QString, QByteArray> hookFiles;
  // The load in the administration mode with the dialog answered by act;
  // how many questions were asked.
  int adminLoad(const std::function<void(QWidget*)>& act, bool* ok) {
    // Sets all that is needed for the question to come up, except the lists: the mode, the level
    // and an answer. The watch lives only for this load, so its count is the questions of this
    // load.
    mode(Platform::QXAdminAppKey);
    superUser();
    GuiTest::ModalWatch watch(act);
    *ok = load();
    // Any override cursor still set here would stay on the whole application after the dialog has
    // closed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the dialog's cursor is popped";
    return watch.seen();
  }
};

TEST_F(AppletTrustTest, AppletsDisallowedInThePreferencesRunNowhere) {
  // The server is on the trusted list, yet the general switch outranks it, in both modes and even
  // for a super user.
  permissions(false, {kServer});
  for (Platform::AppKey key : {Platform::QXVAppKey, Platform::QXAdminAppKey}) {
    mode(key);
    superUser();
    GuiTest::ModalWatch watch(Answer("trustButton"));
    EXPECT_FALSE(load()) << key;
    // With applets off there is nothing to decide, so no dialog may appear.
    EXPECT_EQ(watch.seen(), 0) << key;
    EXPECT_TRUE(lines().contains("Applets disabled in Preferences for all servers")) << key;
    EXPECT_FALSE(file()->isLoaded());
  }
}

TEST_F(AppletTrustTest, ARefusedServerIsNeverAskedAboutEvenWhenTrusted) {
  // The server is in both lists, and the refusal decides. The prepared answer would trust it, so a
  // question asked by mistake would also show in the result.
  permissions(true, {kServer}, {kServer});
  bool ok = true;
  EXPECT_EQ(adminLoad(Answer("trustButton"), &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(lines().contains("Applets disabled in Preferences for \"srv:1666\"")) << lines().join('\n').toStdString();
  EXPECT_TRUE(lines().contains("Vostrell applets accepted for this server: no"));
}

TEST_F(AppletTrustTest, AnEmptyServerTextIsNotAllowedAndNotAskedAboutUnlessTheDefaultFileIsInUse) {
  // Even an empty entry in the trusted list does not make a workspace with an empty port text
  // trusted.
  permissions(true, {""});
  ws.reset(new AppletsTest::Workspace);
  ws->setFeatureEnabled(Gui::Features::QXVAPPLETS, true);
  ws->init(ShellTest::Config("ws", "bob", ""), false);
  ASSERT_TRUE(context()->deliver());
  ASSERT_EQ(ws->configuration().port(), "");
  // The new workspace has its own settings file object, so the old spy would see nothing.
  spy.reset(new QSignalSpy(file(), &CentralSettingsFile::loaded));
  net()->files = hookFiles;
  settingsAt("//depot/settings.js");
  mode(Platform::QXAdminAppKey);
  superUser();
  GuiTest::ModalWatch watch(Answer("trustButton"));
  EXPECT_FALSE(load());
  EXPECT_EQ(lines().last(), "Vostrell applets accepted for this server: no");

  // With no line in the table the default file steps in, and its use alone is enough for
  // acceptance: the empty server text no longer matters.
  protects({});
  Prefs::SetValue<QString>(Prefs::FQ(kDefaultPref), "//depot/settings.js");
  EXPECT_TRUE(load());
  EXPECT_EQ(lines().last(), "Vostrell applets accepted for this server: yes");
  // Counts both loads: neither the refusal nor the acceptance came from a question.
  EXPECT_EQ(watch.seen(), 0);
}

TEST_F(AppletTrustTest, TheVisualClientTakesOnlyTrustedServersOrTheDefaultFile) {
  // In neither list: this mode refuses without asking, where the administration mode would open
  // the dialog.
  permissions(true);
  GuiTest::ModalWatch watch(Answer("trustButton"));
  EXPECT_FALSE(load());
  EXPECT_EQ(lines().last(), "Vostrell applets accepted for this server: no");

  permissions(true, {kServer});
  EXPECT_TRUE(load()) << "with the empty demo host every server reaches the lists";
  EXPECT_EQ(lines().last(), "Vostrell applets accepted for this server: yes");

  // Both lists are emptied again, so the acceptance that follows can only come from the default
  // file.
  permissions(true);
  protects({});
  Prefs::SetValue<QString>(Prefs::FQ(kDefaultPref), "//depot/settings.js");
  EXPECT_TRUE(load());
  EXPECT_TRUE(file()->usingDefaultFile());
  EXPECT_EQ(lines().last(), "Vostrell applets accepted for this server: yes");
  EXPECT_EQ(watch.seen(), 0);
}

TEST_F(AppletTrustTest, AnAdministratorBelowSuperIsNeitherAskedNorTold) {
  permissions(true);
  mode(Platform::QXAdminAppKey);
  // One level below super: the load fails, no dialog opens and the startup lines say nothing about
  // acceptance.
  superUser(Op::MaxPermAdmin);
  GuiTest::ModalWatch watch(Answer("trustButton"));
  EXPECT_FALSE(load());
  EXPECT_EQ(watch.seen(), 0);
  for (const QString& line : lines()) EXPECT_FALSE(line.contains("Vostrell applets")) << line.toStdString();
}

TEST_F(AppletTrustTest, TheAdministratorsAnswersAndWhatIsKept) {
  // Pressing Ok without choosing is the same as refusing once, and so is Cancel. Only trustButton
  // and refuseButton leave a mark in the stored lists; the two once buttons decide this load
  // alone.
  const struct {
    const char* radio;  // null: the choice checked at the start
    bool cancel;
    bool accepted;
    bool trusted;
    bool refused;
  } cases[] = {
      {nullptr, false, false, false, false},
      {nullptr, true, false, false, false},
      {"refuseOnceButton", false, false, false, false},
      {"acceptOnceButton", false, true, false, false},
      {"trustButton", false, true, true, false},
      {"refuseButton", false, false, false, true},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.radio ? c.radio : "unchanged") + (c.cancel ? " cancel" : "");
    // Empties the lists, since a server stored by the case before would keep the question from
    // coming up.
    permissions(true);
    // Starts as the opposite of the expected result, so a value that was never written would fail.
    bool ok = !c.accepted;
    QString shown;
    EXPECT_EQ(adminLoad(Answer(c.radio, c.cancel, [&](QWidget* w) { shown = GuiTest::TextOf(w, "trustButton"); }), &ok),
              1)
        << name;
    EXPECT_TRUE(shown.contains(kServer)) << name << ": " << shown.toStdString();
    EXPECT_EQ(ok, c.accepted) << name;
    // This line belongs to the dialog's answer and has no "for this server", unlike the line
    // written when the lists decide.
    EXPECT_EQ(lines().contains("Vostrell applets accepted: no"), !c.accepted) << name;
    EXPECT_EQ(stored().isTrustedServer(kServer), c.trusted) << name;
    EXPECT_EQ(stored().isRefusedServer(kServer), c.refused) << name;
  }
}

TEST_F(AppletTrustTest, AStoredAnswerIsNotAskedAgainButASessionAnswerIs) {
  permissions(true);
  bool ok = true;
  EXPECT_EQ(adminLoad(Answer("refuseButton"), &ok), 1);
  // The dialog is prepared with the opposite answer, so one opened by mistake would turn the
  // result around.
  EXPECT_EQ(adminLoad(Answer("trustButton"), &ok), 0) << "refused for good";
  EXPECT_FALSE(ok);
  EXPECT_TRUE(lines().contains("Applets disabled in Preferences for \"srv:1666\""));

  permissions(true);
  EXPECT_EQ(adminLoad(Answer("trustButton"), &ok), 1);
  EXPECT_EQ(adminLoad(Answer("refuseButton"), &ok), 0) << "trusted for good";
  EXPECT_TRUE(ok);

  permissions(true);
  // The file's last expression is its answer: asked for the key centralSettingsFile it names
  // second.js, which is taken relative to its own folder, and the load goes on there.
  serve("//depot/settings.js", "QXJsApi.centralSettingsKey() == 'centralSettingsFile' ? 'second.js' : 'x'");
  serve("//depot/second.js", "var y = 1;");
  // Two files are accepted in this load, but the answer given for the first holds for the second.
  EXPECT_EQ(adminLoad(Answer("acceptOnceButton"), &ok), 1) << "one question for the whole load";
  EXPECT_TRUE(ok);
  EXPECT_EQ(file()->contents(), "var y = 1;");
  EXPECT_EQ(adminLoad(Answer("acceptOnceButton"), &ok), 1) << "the next load asks again";
  // Accepting once must leave nothing behind in the preferences.
  EXPECT_FALSE(stored().isTrustedServer(kServer));
}

TEST_F(AppletTrustTest, ALoadStartedWhileTheQuestionIsOpenIsTheOnlyOneThatEnds) {
  permissions(true);
  serve("//depot/new.js", "var fresh = 1;");
  // Whichever way the outdated question is answered, the result must be the new load's.
  for (const char* first : {"refuseOnceButton", "acceptOnceButton"}) {
    int questions = 0;
    bool ok = false;
    // The first question starts a new load and is answered; the new load's
    // question is accepted.
    const int asked = adminLoad(
        [&](QWidget* modal) {
          // Runs inside the first dialog's event loop: init starts the second load while the first
          // still waits for this answer. The counter tells the two dialogs apart, as both come
          // through this function.
          if (++questions == 1) {
            settingsAt("//depot/new.js");
            file()->init();
            Answer(first)(modal);
          } else {
            Answer("acceptOnceButton")(modal);
          }
        },
        &ok);
    // One question per load; the first load's answer comes too late to count, and load has already
    // checked that just one end was reported.
    EXPECT_EQ(asked, 2) << first;
    EXPECT_TRUE(ok) << first;
    EXPECT_EQ(file()->contents(), "var fresh = 1;") << first;
    // The next round has to begin with the old file again.
    settingsAt("//depot/settings.js");
  }
}

TEST_F(AppletTrustTest, TheSettingsPageOffersTheObjectOnlyToQxPages) {
  permissions(true, {kServer});
  ASSERT_TRUE(load());
  QXWebPage* page = file()->settingsPage();
  ASSERT_TRUE(page);
  ASSERT_TRUE(file()->jsApi());
  // The flavor sets this object apart from the one made for an applet pane.
  EXPECT_EQ(file()->jsApi()->flavor(), StrongBox::CENTRAL_SETTINGS);
  EXPECT_EQ(page->mainFrame()->evaluateJavaScript("typeof QXJsApi.qx").toString(), "function");

  // Navigating within the qx scheme keeps the object, although the page is no longer the one the
  // load set up.
  serve("//depot/page.html", "<html><body>page</body></html>");
  ASSERT_TRUE(AppletsTest::Load(page, QUrl("qx:///files/depot/page.html")));
  EXPECT_EQ(page->mainFrame()->evaluateJavaScript("typeof QXJsApi.qx").toString(), "function");

  AppletsTest::HttpResponder http;
  http.serve("/p.html", "<html><body>web</body></html>");
  // A page from the web, in the same page object, finds no QXJsApi at all. The earlier checks ask
  // for a member's type; here the object itself is undefined.
  ASSERT_TRUE(AppletsTest::Load(page, http.url("/p.html")));
  EXPECT_EQ(page->mainFrame()->evaluateJavaScript("typeof QXJsApi").toString(), "undefined");

  // Guarded pointers, which turn null on deletion. A plain pointer could not show that the old
  // page and its object are gone.
  QPointer<QXWebPage> first(page);
  QPointer<StrongBox> firstBox(file()->jsApi());
  ASSERT_TRUE(load());
  EXPECT_TRUE(first.isNull()) << "a new accepted file gets a new page";
  EXPECT_TRUE(firstBox.isNull());
}

TEST_F(AppletTrustTest, TheListingPerProgramMode) {
  // 30 entries, more than the listing shows, to reach its limit.
  QStringList tabs;
  for (int i = 0; i < 30; ++i) tabs << QStringLiteral("'tab%1'").arg(i);
  // The value of the case that is hit is the script's answer, either one string or a list. The
  // detail panes share a case, so four of them give the same page.
  serve("//depot/settings.js", QStringLiteral("switch (QXJsApi.centralSettingsKey()) {"
                                              "case 'qxadmin_mainTabs': [%1]; break;"
                                              "case 'qxv_submitDialog': ['submit.html', 'other.html']; break;"
                                              "case 'qxv_detailspane_file': ['<b>x']; break;"
                                              "case 'qxv_detailspane_revision':"
                                              "case 'qxv_detailspane_job':"
                                              "case 'qxv_detailspane_label':"
                                              "case 'qxv_detailspane_workspace': 'pane.html'; break;"
                                              "default: '';}")
                                   .arg(tabs.join(','))
                                   .toUtf8());
  permissions(true, {kServer});
  mode(Platform::QXAdminAppKey);
  superUser();
  ASSERT_TRUE(load());
  QStringList list = file()->customizationsList("-");
  // One heading and 25 entries: tab0 to tab24 are listed and tab25 to tab29 left out.
  ASSERT_EQ(list.size(), 26);
  EXPECT_EQ(list.first(), "Main tabs:");
  EXPECT_EQ(list.at(1), "-tab0");
  EXPECT_EQ(list.last(), "-tab24");

  mode(Platform::QXVAppKey);
  // No new load is needed: the listing follows the mode at the time of the call. Of the two submit
  // pages only the first is shown, and markup in a name is escaped, so <b>x is listed as text.
  list = file()->customizationsList("-");
  EXPECT_EQ(list,
            QStringList({"Submit dialog:", "-submit.html", "Details panes:", "-Files: &lt;b&gt;x",
                         "-Revisions: pane.html", "-Jobs: pane.html", "-Labels: pane.html", "-Workspaces: pane.html"}));
  QString message;
  // The count returned is the number of listed lines, headings included. The message puts the
  // diagnostic text first and indents entries with two hard spaces.
  EXPECT_EQ(file()->customizationsMessage(message), list.size());
  EXPECT_TRUE(message.startsWith(file()->diagnosticMessage() + "<br>Submit dialog:<br>&nbsp;&nbsp;submit.html"))
      << message.toStdString();
  EXPECT_TRUE(message.contains("&nbsp;&nbsp;Files: &lt;b&gt;x"));

  // This mode has no customisations to list, so the message is the diagnostic text alone and the
  // count is 0.
  mode(Platform::QXMergeAppKey);
  EXPECT_TRUE(file()->customizationsList("-").isEmpty());
  EXPECT_EQ(file()->customizationsMessage(message), 0);
  EXPECT_EQ(message, file()->diagnosticMessage());
}

TEST_F(AppletTrustTest, OnScreenTheQuestionNamesTheServer) {
  permissions(true);
  QString grab;
  QString text;
  int choices = 0;
  bool ok = false;
  EXPECT_EQ(adminLoad(Answer("trustButton", false,
                             [&](QWidget* w) {
                               // Grabbed while the dialog is open, before the answer closes it.
                               grab = GuiTest::SaveGrab(w);
                               for (QRadioButton* b : w->findChildren<QRadioButton*>()) {
                                 ++choices;
                                 text += b->text() + "\n";
                               }
                               EXPECT_TRUE(w->isVisible());
                               EXPECT_EQ(w->windowModality(), Qt::WindowModal);
                             }),
                      &ok),
            1);
  EXPECT_FALSE(grab.isEmpty());
  // One button each for trusting, refusing, accepting once and refusing once.
  EXPECT_EQ(choices, 4);
  EXPECT_TRUE(text.contains(kServer)) << text.toStdString();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(file()->isLoaded());
}

TEST_F(SettingsLoadTest, TheHighestCentralSettingsLineOfTheTableWins) {
  permissions(true, {kServer});
  protects({Row("centralsettings", "3", "//depot/three.js"), Row("centralsettings", "7", "//depot/seven.js"),
            Row("CentralSettings", "8", "//depot/eight.js"), Row("centralsettings", "7", "//depot/later.js"),
            Row("centralsettings", "9", "//depot/nine.js", true), Row("somehost", "10", "//depot/ten.js")});
  serve("//depot/seven.js", "var x = 1;");
  EXPECT_TRUE(load());
  EXPECT_EQ(net()->requested, QStringList{"qx:///files/depot/seven.js"});
  EXPECT_EQ(file()->path(), "qx:///files/depot/seven.js");
  // Only the first four lines are compared; what follows them is about acceptance.
  EXPECT_EQ(lines().mid(0, 4),
            QStringList({"Checking permissions table for central settings file",
                         "Central settings file specified for user: yes (line 7 of permissions table)",
                         "Loading central settings file qx:///files/depot/seven.js, waiting at most 30 s",
                         "Loaded central settings file at qx:///files/depot/seven.js"}));
  // The whole load costs one command on the connection. It asks for tagged output and keeps errors
  // out of a dialog.
  ASSERT_EQ(context()->records.size(), 1);
  EXPECT_EQ(context()->records.first().commandLine, "protects");
  EXPECT_TRUE(context()->records.first().tagged);
  EXPECT_TRUE(context()->records.first().suppressErrorDialog);

  // A line that is not a number counts as 0, above nothing.
  protects({Row("centralsettings", "x", "//depot/x.js")});
  QObject owner;
  // The reader is used directly here because the number it reports is the point of the check. It
  // starts by itself when constructed.
  QSignalSpy done(new QXProtectsReader(&owner, context()), &QXProtectsReader::done);
  ASSERT_TRUE(done.wait(10000));
  EXPECT_EQ(done.first().at(0).toString(), "//depot/x.js");
  EXPECT_EQ(done.first().at(1).toInt(), 0);
}

TEST_F(SettingsLoadTest, WithoutALineTheDefaultFileIsUsedWhenAppletsAreAllowed) {
  protects({});
  Prefs::SetValue<QString>(Prefs::FQ(kDefaultPref), "//depot/default.js");
  serve("//depot/default.js", "var x = 1;");
  // With applets off the default file is not even requested, although the table was still read.
  permissions(false);
  EXPECT_FALSE(load());
  EXPECT_TRUE(lines().contains("Central settings file specified for user: no path found in permissions table"));
  EXPECT_TRUE(net()->requested.isEmpty());

  permissions(true);
  // The user's own choice of a default file stands in for trust in the server.
  EXPECT_TRUE(load()) << "accepted although the server is in neither list";
  EXPECT_TRUE(
      lines().contains("Central settings file specified for user: yes: default central settings file specified"));
  EXPECT_EQ(net()->requested, QStringList{"qx:///files/depot/default.js"});

  // Neither a line in the table nor a default: the load ends at once without a file.
  Prefs::SetValue<QString>(Prefs::FQ(kDefaultPref), QString());
  EXPECT_FALSE(load());
  EXPECT_FALSE(file()->isLoaded());
}

TEST_F(SettingsLoadTest, TheFilesContentAndItsJson) {
  permissions(true, {kServer});
  settingsAt("//depot/s.js");
  const struct {
    const char* text;
    bool accepted;
    const char* line;  // among the startup lines
  } cases[] = {
      {"var noJson = 1;", true, "Loaded central settings file at qx:///files/depot/s.js"},
      {"var QXCentralSettingsJSON = {\n  \"a\": 1 ]\n};", true, "Parse error at line 1, column 9: expected '}' or ','"},
      {"var QXCentralSettingsJSON = {\"Redirect\": 5, \"QXVOverrides\": []};", true,
       "Vostrell applets accepted for this server: yes"},
      {"", false, "Warning: central settings file not found at qx:///files/depot/s.js"},
  };
  for (const auto& c : cases) {
    serve("//depot/s.js", c.text);
    ASSERT_TRUE(load() || !c.accepted);  // a load before leaves contents to clear
    EXPECT_EQ(file()->isLoaded(), c.accepted) << c.text;
    // A refused load must not leave the contents of the file accepted before it.
    EXPECT_EQ(file()->contents(), c.accepted ? QString::fromUtf8(c.text) : QString()) << c.text;
    EXPECT_TRUE(lines().contains(c.line)) << c.text << ": " << lines().join('\n').toStdString();
  }

  const QStringList failed({"Content not found: qx:///files/depot/s.js",
                            "Warning: central settings file not found at qx:///files/depot/s.js"});
  // The body is a valid script, so only the reply's error can keep it from being taken.
  serve("//depot/s.js", "var errorPage = 1;");
  net()->failing.insert("qx:///files/depot/s.js");
  EXPECT_FALSE(load()) << "an error's body is not the file";
  EXPECT_EQ(lines().mid(lines().size() - 2), failed);
  // Now there is no body either, and the outcome is the same two lines.
  net()->files.clear();
  EXPECT_FALSE(load());
  EXPECT_EQ(lines().mid(lines().size() - 2), failed);
}

TEST_F(SettingsLoadTest, AFilePastTheCapIsRefused) {
  permissions(true, {kServer});
  settingsAt("//depot/s.js");
  // Ends in a comment sign, so the padding is part of a comment and the file stays a valid script
  // at any length.
  const QByteArray head = "var big = 1;//";
  const qint64 cap = QXCentralSettingsFile::kMaxFileBytes;
  // The cap itself is still allowed, one byte more is not. The largest size shows that a file far
  // beyond the cap is refused with the same line.
  const struct {
    qint64 size;
    bool accepted;
  } cases[] = {{cap, true}, {cap + 1, false}, {64 * cap, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The padding makes up the rest: the head has 14 bytes, so the total is exactly the size of
    // the case.
    serve("//depot/s.js", head + QByteArray(int(c.size - head.size()), 'x'));
    EXPECT_EQ(load(), c.accepted);
    EXPECT_EQ(file()->isLoaded(), c.accepted);
    EXPECT_EQ(lines().contains("Central settings file refused: qx:///files/depot/s.js is larger than 4 MB"),
              !c.accepted)
        << lines().join('\n').toStdString();
  }
}

TEST_F(SettingsLoadTest, RedirectsByJsonAndByEntryPoint) {
  permissions(true, {kServer});
  settingsAt("//depot/a/s.js");
  // Names two targets. The JSON redirect is followed first, so first.js is never requested.
  serve("//depot/a/s.js", "var QXCentralSettingsJSON = {\"Redirect\": \"b.js\"};\n'first.js'");
  // Found by the relative name b.js, so it lies in the folder of the file that redirects. This one
  // redirects by its entry point, with an absolute depot path.
  serve("//depot/a/b.js", "QXJsApi.centralSettingsKey() == 'centralSettingsFile' ? '//depot/c.js' : 'b'");
  serve("//depot/c.js", "var c = 1;");
  // Held replies stop the load at each hop, so the state in between can be looked at.
  net()->hold = true;
  spy->clear();
  file()->init();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return net()->held.size() == 1; }));
  net()->release(0);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return net()->held.size() == 2; }));
  EXPECT_FALSE(file()->isLoaded()) << "a redirecting file is never accepted";
  net()->release(1);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return net()->held.size() == 3; }));
  // An entry point can only be asked once the script has been taken in, so this file is in force
  // for a moment, unlike one that redirects by JSON.
  EXPECT_EQ(file()->contents(), QString::fromUtf8(net()->files.value("qx:///files/depot/a/b.js")))
      << "accepted, then redirected";
  // An accepted file that redirects is not the end of the load, so nothing is reported yet.
  EXPECT_TRUE(spy->isEmpty());
  net()->release(2);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !spy->isEmpty(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(spy->size(), 1);
  EXPECT_TRUE(spy->first().first().toBool());
  EXPECT_EQ(file()->contents(), "var c = 1;");
  EXPECT_EQ(net()->requested,
            QStringList({"qx:///files/depot/a/s.js", "qx:///files/depot/a/b.js", "qx:///files/depot/c.js"}));
  EXPECT_TRUE(lines().contains("Central settings file redirect to: b.js"));
  EXPECT_TRUE(lines().contains("Central settings redirect: //depot/c.js"));
}

TEST_F(SettingsLoadTest, RedirectLoopsAndLongChainsEnd) {
  permissions(true, {kServer});
  settingsAt("//depot/a.js");
  // The loop mixes both kinds of redirect: a.js leads to b.js by JSON, and b.js back to a.js by
  // its entry point.
  serve("//depot/a.js", "var QXCentralSettingsJSON = {\"Redirect\": \"b.js\"};");
  serve("//depot/b.js", "QXJsApi.centralSettingsKey() == 'centralSettingsFile' ? 'a.js' : ''");
  EXPECT_FALSE(load());
  EXPECT_EQ(lines().last(), "Central settings redirect limit reached at qx:///files/depot/a.js");
  // The file seen before is not fetched again: the loop ends when a.js comes up the second time,
  // after one request each.
  EXPECT_EQ(net()->requested.size(), 2);

  // c0 to c(n-1) each redirect to the next; cn is the settings.
  const auto chain = [&](int n) {
    net()->files.clear();
    net()->requested.clear();
    settingsAt("//depot/c0.js");
    for (int i = 0; i < n; ++i)
      serve(QStringLiteral("//depot/c%1.js").arg(i),
            QStringLiteral("var QXCentralSettingsJSON = {\"Redirect\": \"c%1.js\"};").arg(i + 1).toUtf8());
    serve(QStringLiteral("//depot/c%1.js").arg(n), "var end = 1;");
    return load();
  };
  // A chain of exactly the allowed length still reaches its settings.
  EXPECT_TRUE(chain(QXCentralSettingsFile::kMaxRedirects));
  EXPECT_EQ(file()->contents(), "var end = 1;");
  EXPECT_FALSE(chain(QXCentralSettingsFile::kMaxRedirects + 1));
  // One redirect too many: with a limit of 10, the files c0 to c10 are fetched, which makes 11
  // requests, and c11 is named in the refusal without being requested.
  EXPECT_EQ(net()->requested.size(), QXCentralSettingsFile::kMaxRedirects + 1);
  EXPECT_EQ(lines().last(), "Central settings redirect limit reached at qx:///files/depot/c11.js");
  EXPECT_TRUE(file()->contents().isEmpty());
}

TEST_F(SettingsLoadTest, OnlyQxAndHttpsLocationsAreRead) {
  permissions(true, {kServer});
  const QString local = QStringLiteral("file:///tmp/settings.js");
  // The local file could be served, so when it is refused below, that is due to its location and
  // not to a failed fetch.
  net()->files.insert(local, "var local = 1;");
  net()->files.insert("https://h/s.js", "var secure = 1;");
  const struct {
    const char* location;
    bool read;
  } cases[] = {
      {"http://h/s.js", false}, {"file:///tmp/settings.js", false}, {"ftp://h/s.js", false}, {"https://h/s.js", true}};
  for (const auto& c : cases) {
    net()->requested.clear();
    settingsAt(c.location);
    EXPECT_EQ(load(), c.read) << c.location;
    // A refused location is turned down before any request is made for it.
    EXPECT_EQ(net()->requested.size(), c.read ? 1 : 0) << c.location;
    if (!c.read) {
      EXPECT_EQ(
          lines().last(),
          QStringLiteral("Central settings file refused: %1 (only qx and https locations are read)").arg(c.location));
    }
  }

  protects({});
  Prefs::SetValue<QString>(Prefs::FQ(kDefaultPref), local);
  net()->requested.clear();
  // The same local file that the table may not name is read when the user's own preference names
  // it.
  EXPECT_TRUE(load()) << "the user's own default file";
  EXPECT_EQ(net()->requested, QStringList{local});
  EXPECT_EQ(file()->contents(), "var local = 1;");

  Prefs::SetValue<QString>(Prefs::FQ(kDefaultPref), "//depot/d.js");
  // The exception is for the preference's own location and does not carry over to where that file
  // redirects.
  serve("//depot/d.js", "var QXCentralSettingsJSON = {\"Redirect\": \"file:///tmp/settings.js\"};");
  EXPECT_FALSE(load()) << "a redirect to a local file is not the user's own";
  EXPECT_EQ(lines().last(),
            "Central settings file refused: file:///tmp/settings.js (only qx and https locations are read)");
}

TEST_F(SettingsLoadTest, OverridesApplyInTheVisualClientOnly) {
  permissions(true, {kServer});
  settingsAt("//depot/s.js");
  serve(
      "//depot/s.js",
      "var QXCentralSettingsJSON = {\"QXVOverrides\": {\"Connection/RefreshRate\": 30, \"DisableJobsColumn\": true}};");
  // The fallback of -100 is a value neither setting has, so a key that cannot be read would stand
  // out.
  const auto rate = [&] { return Prefs::Value<int>(Prefs::WS(ws->scopeName(), Gui::REFRESH_RATE), -100); };
  const auto jobs = [&] { return Prefs::Value<int>(Prefs::WS(ws->scopeName(), "%:DisableJobsColumn"), -100); };
  mode(Platform::QXAdminAppKey);
  superUser();
  // Taken before the load, so the check does not rest on a particular default.
  const int before = rate();
  EXPECT_TRUE(load());
  EXPECT_EQ(rate(), before);
  // Still off in the administration mode, although the file was accepted and names the setting.
  EXPECT_EQ(jobs(), 0);
  mode(Platform::QXVAppKey);
  EXPECT_TRUE(load());
  EXPECT_EQ(rate(), 30);
  // The JSON true is stored so that it reads back as the number 1.
  EXPECT_EQ(jobs(), 1);
}

// A file that arrives too slowly (a server sending a byte a second) ends
// the load at a deadline: net.maxwait when it is set, else 30 s. The
// startup lines say what is loading and how long it may take.
TEST_F(SettingsLoadTest, AFileThatDoesNotArriveInTimeEndsTheLoad) {
  permissions(true, {kServer});
  settingsAt("//depot/s.js");
  serve("//depot/s.js", "var s = 1;");
  const QString url = "qx:///files/depot/s.js";
  // The first load runs with the tunable unset and shows the limit it falls back to.
  EXPECT_TRUE(load());
  EXPECT_TRUE(lines().contains("Loading central settings file " + url + ", waiting at most 30 s"))
      << lines().join('\n').toStdString();

  qxtunable.Set("net.maxwait=1");
  // The reply is held, so only the deadline can end this load.
  net()->hold = true;
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(load());
  // Well below 30 s, so the tunable was followed. The lower bound leaves 100 ms for a timer that
  // fires slightly early.
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_GE(clock.elapsed(), 900);
  // The tunable is global to the process. All checks above let the test go on when they fail, so
  // this line is reached and later tests get the usual limit.
  qxtunable.Unset("net.maxwait");
  EXPECT_FALSE(file()->isLoaded());
  const QStringList expected = {"Loading central settings file " + url + ", waiting at most 1 s",
                                "Central settings file refused: " + url + " did not arrive within 1 s"};
  EXPECT_EQ(lines().mid(lines().size() - 2), expected) << lines().join('\n').toStdString();
  // What arrives afterwards changes nothing.
  net()->release(0);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // The late reply must neither report a second end nor bring the file in.
  EXPECT_EQ(spy->size(), 1);
  EXPECT_FALSE(file()->isLoaded());
}

TEST_F(SettingsLoadTest, ASecondInitDropsTheFirstLoadsReply) {
  permissions(true, {kServer});
  serve("//depot/one.js", "var one = 1;");
  serve("//depot/two.js", "var two = 1;");
  // Both replies have to be pending together, and the test decides in which order they arrive.
  net()->hold = true;
  settingsAt("//depot/one.js");
  file()->init();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return net()->held.size() == 1; }));
  settingsAt("//depot/two.js");
  // Started while the first reply is still held; from here on the first load no longer counts.
  file()->init();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return net()->held.size() == 2; }));
  // The newer reply arrives first. The older one follows after the load has ended, when it could
  // still overwrite the result.
  net()->release(1);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !spy->isEmpty(); }));
  net()->release(0);
  context()->deliver();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // The spy was not cleared between the two loads, so this count covers both.
  EXPECT_EQ(spy->size(), 1);
  EXPECT_EQ(file()->contents(), "var two = 1;");
  EXPECT_FALSE(lines().contains("Loaded central settings file at qx:///files/depot/one.js"));
}

}  // namespace

namespace {

// The applets' own network manager: a qx location on a server that is not
// trusted is never fetched, and its refusal is the line.
class SettingsLoadOnTheQxSchemeTest : public AppletsTest::Fixture {};

TEST_F(SettingsLoadOnTheQxSchemeTest, AnotherServersFileIsReadOnlyWhenThatServerIsTrusted) {
  Shell::AppletPermissions p;
  p.restore();
  p.setAppletsAllowed(true);
  // Trust covers the workspace's own server only. The table, which that server supplies, names a
  // file on another one.
  p.addTrustedServer(AppletsTest::kOwnPort);
  p.save();
  context()->script("protects",
                    FakeContext::Answer{{Row("centralsettings", "1", "qx://10.255.255.1:1666/files/depot/s.js")}, {}});
  QXCentralSettingsFile* file = QXCentralSettingsFile::Of(ws.get());
  ASSERT_TRUE(file);
  QSignalSpy loaded(file, &CentralSettingsFile::loaded);
  file->init();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !loaded.isEmpty(); }));
  EXPECT_FALSE(loaded.first().first().toBool());
  const QStringList lines = file->startupInfo();
  // The access is denied first, and the load then treats the file as not found. The lines name the
  // address with the workspace's user filled in.
  EXPECT_EQ(lines.mid(lines.size() - 2),
            QStringList({"Content access denied: qx://bob@10.255.255.1:1666/files/depot/s.js",
                         "Warning: central settings file not found at qx://bob@10.255.255.1:1666/files/depot/s.js"}))
      << lines.join('\n').toStdString();
  ASSERT_TRUE(context()->deliver());
  // A fetch over this connection would have left a second command here.
  EXPECT_EQ(context()->commandLines(), QStringList{"protects"}) << "nothing printed";
}

class SettingsLoadOnQxdTest : public AppletsTest::InstalledOnQxd {};

TEST_F(SettingsLoadOnQxdTest, AFilePastTheCapIsCutShortAndRefused) {
  QByteArray big = "var QXCentralSettingsJSON = {\"a\": ";
  // Five times the cap, and nothing but opening brackets, each of which a JSON reader would have
  // to nest. The refusal must come from the size, before the text is read as JSON.
  big += QByteArray(int(QXCentralSettingsFile::kMaxFileBytes) * 5, '[');
  ASSERT_NO_FATAL_FAILURE(write("settings/settings.js", big));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "settings/settings.js"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "central settings"}));
  std::unique_ptr<QSignalSpy> loaded;
  // Opens the workspace with the settings file in place and hands back a spy that already holds
  // the load's result.
  ASSERT_NO_FATAL_FAILURE(OpenWithCentralSettings(&loaded));
  QXCentralSettingsFile* file = QXCentralSettingsFile::Of(ws.get());
  EXPECT_FALSE(loaded->first().first().toBool());
  EXPECT_FALSE(file->isLoaded());
  // The address carries the server's real port text, which differs from run to run, so the line is
  // put together here.
  EXPECT_EQ(file->startupInfo().last(),
            QStringLiteral("Central settings file refused: qx://alice@%1/files/depot/settings/settings.js is larger "
                           "than 4 MB")
                .arg(QString::fromStdString(port)))
      << file->startupInfo().join('\n').toStdString();
}

TEST_F(SettingsLoadOnQxdTest, AWorkspaceLoadsTheFileTheTableNamesAndFollowsItsRedirect) {
  // Answers one key with a page and every other key with an empty string, so the redirect question
  // gets no further target.
  const QByteArray real =
      "switch (QXJsApi.centralSettingsKey()) {\n"
      "  case 'qxv_detailspane_file': 'qx:///files/depot/applets/file.html'; break;\n"
      "  default: '';\n"
      "}\n";
  // The JSON is found even though a comment stands before it, and it redirects by absolute depot
  // path.
  ASSERT_NO_FATAL_FAILURE(write("settings/settings.js",
                                "// the administrator's settings\n"
                                "var QXCentralSettingsJSON = {\"Redirect\": \"//depot/settings/real.js\"};\n"));
  ASSERT_NO_FATAL_FAILURE(write("settings/real.js", real));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "settings/settings.js", "settings/real.js"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "central settings"}));
  std::unique_ptr<QSignalSpy> spy;
  ASSERT_NO_FATAL_FAILURE(OpenWithCentralSettings(&spy));
  const QSignalSpy& loaded = *spy;
  QXCentralSettingsFile* file = QXCentralSettingsFile::Of(ws.get());
  // Lets the connection finish and runs what is queued, so that a second report would be counted
  // below.
  ASSERT_TRUE(ws->context()->wait(20000));
  QCoreApplication::processEvents();
  EXPECT_EQ(loaded.size(), 1);
  EXPECT_TRUE(loaded.first().first().toBool()) << file->startupInfo().join('\n').toStdString();
  // The redirecting file leaves nothing behind: the contents are those of the target alone.
  EXPECT_EQ(file->contents(), QString::fromUtf8(real));
  EXPECT_EQ(file->entryPointsAsStrings("qxv_detailspane_file"), QStringList{"qx:///files/depot/applets/file.html"});
  const QStringList lines = file->startupInfo();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.first(), "Checking permissions table for central settings file");
  EXPECT_EQ(lines.last(), "Vostrell applets accepted for this server: yes");
  // Here the line number comes from the server's own table, not from a scripted row.
  EXPECT_TRUE(lines.contains("Central settings file specified for user: yes (line 3 of permissions table)"))
      << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("Central settings file redirect to: //depot/settings/real.js"));
}

}  // namespace
