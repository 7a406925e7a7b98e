// The applet view without a server: what the URL line opens (web
// addresses, local files, texts that are neither), which documents get
// QXJsApi, the report of a page left empty (escaped), Refresh, the
// workspace's selection, downloads over existing files, the submit change,
// the settings script and the cookies kept when the view goes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebFrame>
#include <QWebSettings>

#include "desktop/applets/cookiejar.h"
#include "desktop/applets/qxcentralsettingsfile.h"
#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/qxwebview.h"
#include "desktop/applets/vscriptwidget.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appletpermissions.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

using AppletsTest::Eval;

// Stands in for the file dialogs: while one is alive, the applet view's questions for a file are
// answered from open and save, and the captions and suggested names are recorded. It registers
// itself for the whole process and its destructor clears the registration, so a test keeps one at
// a time.
class Chooser : public VScriptWidget::FileChooser {
 public:
  Chooser() { VScriptWidget::SetFileChooser(this); }
  ~Chooser() override { VScriptWidget::SetFileChooser(nullptr); }
  QString openFile(QWidget*, const QString& caption, const QString&) override {
    captions << caption;
    return open;
  }
  QString saveFile(QWidget*, const QString& caption, const QString& suggested) override {
    captions << caption;
    suggestions << suggested;
    return save;
  }
  // An empty answer is a cancelled dialog, which is what a test gets until it sets a path.
  QString open, save;
  QStringList captions, suggestions;
};

// Gives a marker text for a file that can't be opened, so a missing file is not mistaken for an
// empty one.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Counts the key releases that reach the object it filters.
class ReleaseCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease) ++count;
    return false;
  }
  int count = 0;
};

// Base of the view tests: an initialized view on the fixture's workspace, a spy on the names it
// reports, a scratch folder and a small HTTP server. Texts are opened through enter() or
// setHtmlFile, and the page is then examined by script.
class AppletViewTest : public AppletsTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    ASSERT_TRUE(scratch.isValid());
    view = std::make_unique<VScriptWidget>(nullptr, ws.get(), StrongBox::APPLET_PANE);
    view->init();
    names = std::make_unique<QSignalSpy>(view.get(), &VScriptWidget::loadedName);
  }
  // The spy and the view go before the base class tears down, because the view was built on the
  // workspace's raw pointer.
  void TearDown() override {
    names.reset();
    view.reset();
    Fixture::TearDown();
  }
  QXWebPage* page() const { return view->page(); }
  QString body() { return Eval(page(), "document.body ? document.body.innerHTML : ''").toString(); }
  // typeof gives "undefined" for a name that does not exist instead of throwing, so this can be
  // asked in documents without the object.
  QString typeOfApi(QWebFrame* frame = nullptr) { return Eval(page(), "typeof QXJsApi", frame).toString(); }
  bool enter(const QString& text) {
    return AppletsTest::WaitForLoad(page(), [&] { view->handleEnterPressed(text); });
  }
  // Waits until the main frame holds the text (the applet, or its report).
  bool waitFor(const QString& text) {
    return QxTest::WaitUntil([&] { return page()->mainFrame()->toHtml().contains(text); }, 10000);
  }
  // The name may hold folders, such as "site/img/a.png", which are made first. The file is closed
  // on return, so a view can read it whole. The check is an EXPECT because an ASSERT can't be used
  // in a function that returns a value.
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = scratch.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QStringList emittedNames() const {
    QStringList out;
    for (const QList<QVariant>& args : *names) out << args.first().toString();
    return out;
  }

  QTemporaryDir scratch;
  AppletsTest::HttpResponder http;
  std::unique_ptr<VScriptWidget> view;
  std::unique_ptr<QSignalSpy> names;
};

TEST_F(AppletViewTest, InitBuildsAHiddenUrlLineAndNoPlugins) {
  ASSERT_NE(view->webView(), nullptr);
  EXPECT_EQ(view->webView()->page(), page());
  EXPECT_EQ(page()->networkAccessManager(), ws->networkAccessManager());
  // isHidden is asked rather than isVisible: the view itself is not shown, so isVisible would be
  // false for both widgets even after showBrowse.
  EXPECT_TRUE(view->urlLine()->isHidden());
  EXPECT_TRUE(view->browseButton()->isHidden());
  EXPECT_EQ(view->browseButton()->text(), "Browse...");
  EXPECT_FALSE(QWebSettings::globalSettings()->testAttribute(QWebSettings::PluginsEnabled));
  EXPECT_FALSE(page()->settings()->testAttribute(QWebSettings::PluginsEnabled));
  view->showBrowse();
  EXPECT_FALSE(view->urlLine()->isHidden());
  EXPECT_FALSE(view->browseButton()->isHidden());
}

TEST_F(AppletViewTest, StorageFollowsTheAppletSettingsInAPrivateFolder) {
  const QString folder = scratch.filePath("store/Offline Storage");
  // On comes first, so that the second pass has to switch off what the first left on in the
  // process-wide settings.
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    Prefs::SetValue<bool>(Prefs::FQ(Shell::DATABASE_ENABLED), enabled);
    Prefs::SetValue<QString>(Prefs::FQ(Shell::DATABASE_LOCATION), folder);
    // init() applies the preferences, so a new view is made after they are set; the fixture's view
    // had its init before.
    VScriptWidget other(nullptr, ws.get(), StrongBox::APPLET_PANE);
    other.init();
    QWebSettings* global = QWebSettings::globalSettings();
    EXPECT_EQ(global->testAttribute(QWebSettings::LocalStorageEnabled), enabled);
    EXPECT_EQ(global->testAttribute(QWebSettings::OfflineStorageDatabaseEnabled), enabled);
    if (!enabled) continue;
    EXPECT_EQ(global->localStoragePath(), folder);
    EXPECT_EQ(global->offlineStoragePath(), folder);
    // The quota is in bytes: 10 * 1024 * 1024.
    EXPECT_EQ(global->offlineStorageDefaultQuota(), 10485760);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type bits from the mode; what remains must grant access to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST_F(AppletViewTest, TextsThatAreNeitherHttpNorAFileAreNotFoundEscaped) {
  // Two addresses with schemes the line does not open, and an absolute path with no file behind
  // it, whose markup would become a b element if the report were not escaped.
  const char* texts[] = {"qx:///files/x", "https://h/x", "/no/such/<b>x</b>.html"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(enter(QString::fromUtf8(text)));
    EXPECT_EQ(Eval(page(), "document.body.textContent").toString(),
              QStringLiteral("File %1 not found").arg(QString::fromUtf8(text)));
    EXPECT_EQ(Eval(page(), "document.getElementsByTagName('b').length").toInt(), 0);
    EXPECT_EQ(typeOfApi(), "undefined");
  }
  EXPECT_TRUE(names->isEmpty());
}

TEST_F(AppletViewTest, AWebAddressIsLoadedUnderItsShortName) {
  http.serve("/dir/page.html", "<html><body>page</body></html>");
  http.serve("/x/a.htm.html", "<html><body>a</body></html>");
  http.serve("/dir/", "<html><body>dir</body></html>");
  // The name is the last part of the path up to its first dot: "a.htm.html" gives "a". An address
  // ending in a slash has an empty last part, and the empty name is still reported.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"/dir/page.html", "page"}, {"/x/a.htm.html", "a"}, {"/dir/", ""}};
  QStringList expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(enter(http.url(c.path).toString()));
    EXPECT_EQ(http.requests(c.path), 1);
    EXPECT_EQ(typeOfApi(), "undefined");
    expected << QString::fromUtf8(c.name);
  }
  EXPECT_EQ(emittedNames(), expected);
}

TEST_F(AppletViewTest, ALocalFileHasItsFolderAsBaseAndTheApiButNotItsWebFrame) {
  http.serve("/frame.html", "<html><body>web frame</body></html>");
  http.serve("/away.html", "<html><body>away</body></html>");
  write("site/img/a.png", AppletsTest::Png16());
  // The bytes are UTF-8 and the page declares no charset. The literal is cut before the "e"
  // because a hex escape takes in all hex digits that follow, so the "e" would be read as part of
  // the last byte's escape.
  const QString path = write("site/Local Page.htm",
                             "<html><body><img id='i' src='img/a.png'>gr\xc3\xbc\xc3\x9f"
                             "e<iframe src='" +
                                 http.url("/frame.html").toString().toUtf8() + "'></iframe></body></html>");
  ASSERT_TRUE(enter(path));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return http.requests("/frame.html") == 1; }, 10000));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Eval(page(), "document.getElementById('i').complete").toBool(); }));
  // complete is also true for an image that failed, so the width of 16 is what proves that
  // "img/a.png" was found from the file's own folder.
  EXPECT_EQ(Eval(page(), "document.getElementById('i').naturalWidth").toInt(), 16);
  EXPECT_TRUE(body().contains(QString::fromUtf8("gr\xc3\xbc\xc3\x9f" "e")));
  EXPECT_EQ(typeOfApi(), "object");
  EXPECT_EQ(Eval(page(), "QXJsApi.encodeForHTML('<')").toString(), "&lt;");
  ASSERT_EQ(page()->mainFrame()->childFrames().size(), 1);
  QWebFrame* frame = page()->mainFrame()->childFrames().first();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return frame->toHtml().contains("web frame"); }, 10000));
  EXPECT_EQ(typeOfApi(frame), "undefined");
  EXPECT_EQ(emittedNames(), QStringList("Local Page"));

  // The local page leaves for the web: the web page gets nothing.
  ASSERT_TRUE(AppletsTest::WaitForLoad(page(), [&] {
    Eval(page(), QStringLiteral("location.href = '%1'").arg(http.url("/away.html").toString()));
  }));
  EXPECT_EQ(body(), "away");
  EXPECT_EQ(typeOfApi(), "undefined");
}

// A frame that starts a document gets the object; the frames that keep
// theirs keep their core script, and with it the callbacks they wait for.
TEST_F(AppletViewTest, AChildFramesNewDocumentLeavesTheMainFramesScriptAlone) {
  http.serve("/frame.html", "<html><body>web frame</body></html>");
  ASSERT_TRUE(AppletsTest::SetHtml(page(), "<html><body>applet</body></html>"));
  ASSERT_EQ(typeOfApi(), "object");
  // Keeps the function object of the core script. Running that script again would make a new
  // function, and the comparison by === at the end would fail.
  Eval(page(), "window.before = QXJsApi.openqxvCallback;");
  Eval(page(), QStringLiteral("var f = document.createElement('iframe'); f.src = '%1';"
                              "document.body.appendChild(f);")
                   .arg(http.url("/frame.html").toString()));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return http.requests("/frame.html") == 1; }, 10000));
  ASSERT_EQ(page()->mainFrame()->childFrames().size(), 1);
  QWebFrame* frame = page()->mainFrame()->childFrames().first();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return frame->toHtml().contains("web frame"); }, 10000));
  EXPECT_EQ(typeOfApi(frame), "undefined");
  EXPECT_TRUE(Eval(page(), "window.before === QXJsApi.openqxvCallback").toBool());
}

TEST_F(AppletViewTest, BrowseOpensTheChosenFileByItsAbsolutePath) {
  Chooser chooser;
  const QString path = write("b.html", "<html><body>chosen</body></html>");
  view->showBrowse();
  view->browseButton()->click();  // cancelled: nothing
  EXPECT_EQ(view->urlLine()->text(), "");
  chooser.open = path;
  ASSERT_TRUE(AppletsTest::WaitForLoad(page(), [&] { view->browseButton()->click(); }));
  EXPECT_EQ(chooser.captions, QStringList({"Select HTML File", "Select HTML File"}));
  EXPECT_EQ(view->urlLine()->text(), path);
  EXPECT_EQ(body(), "chosen");
  EXPECT_EQ(emittedNames(), QStringList("b"));
}

TEST_F(AppletViewTest, EnterInTheUrlLineOpensItsTextAndTheReleaseGoesOn) {
  const QString path = write("typed.html", "<html><body>typed</body></html>");
  view->showBrowse();
  view->setDefaultUrl(path);
  EXPECT_EQ(view->urlLine()->text(), path);
  EXPECT_TRUE(names->isEmpty()) << "setting the text loads nothing";
  QSignalSpy entered(view->urlLine(), &UrlLineEdit::enterPressed);
  ReleaseCounter releases;
  // A filter on the view sees the releases that the line passes up to its parent.
  view->installEventFilter(&releases);
  QTest::keyClick(view->urlLine(), Qt::Key_A);
  EXPECT_EQ(releases.count, 1) << "the parent hears the release";
  EXPECT_TRUE(entered.isEmpty());
  // Takes back the typed letter, so that Return opens the path as it was set.
  QTest::keyClick(view->urlLine(), Qt::Key_Backspace);
  ASSERT_TRUE(AppletsTest::WaitForLoad(page(), [&] { QTest::keyClick(view->urlLine(), Qt::Key_Return); }));
  ASSERT_EQ(entered.size(), 1);
  EXPECT_EQ(entered.first().first().toString(), path);
  EXPECT_EQ(body(), "typed");
  EXPECT_EQ(emittedNames(), QStringList("typed"));
}

TEST_F(AppletViewTest, AnEmptyPageShowsTheErrorsAndMessagesAsText) {
  Chooser chooser;
  chooser.save = scratch.filePath("missing.bin");
  // Leaves an error in the view's list before the applet loads: nothing is served under this path.
  // The list is kept over the load below, so the report has both an error and messages to show.
  emit page()->downloadRequested(QNetworkRequest(http.url("/missing.bin")));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !view->errors().isEmpty(); }, 10000));
  ASSERT_EQ(view->errors().size(), 1);
  EXPECT_FALSE(QFile::exists(chooser.save));

  http.serve("/app.html",
             "<html><head><script>console.log('m1');console.log('<img src=x>');"
             "window.onload=function(){document.documentElement.innerHTML='<head></head><body></body>';};"
             "</script></head></html>");
  const QString applet = http.url("/app.html").toString();
  view->setHtmlFile(applet);
  ASSERT_TRUE(waitFor("m1")) << page()->mainFrame()->toHtml().toStdString();
  const QString error = view->errors().first();
  // The error comes first, under the applet's address, then each message as source(line): text.
  // The three-argument arg() fills all places in one go, so a percent sign in an address or error
  // is not taken for a place.
  EXPECT_EQ(Eval(page(), "document.body.innerText").toString().toStdString(),
            QStringLiteral("%1: %2\n%3(1): m1\n%3(1): <img src=x>\n").arg(applet, error, applet).toStdString());
  // innerText has shown the text the user reads; innerHTML shows that the markup in it is escaped
  // and that each line ends in a br.
  EXPECT_EQ(body().toStdString(), QStringLiteral("%1: %2<br>%3(1): m1<br>%3(1): &lt;img src=x&gt;<br>")
                                      .arg(applet.toHtmlEscaped(), error.toHtmlEscaped(), applet.toHtmlEscaped())
                                      .toStdString());
  EXPECT_EQ(Eval(page(), "document.getElementsByTagName('img').length").toInt(), 0);
  EXPECT_EQ(typeOfApi(), "undefined");
}

// The web engine shows its own page for a failed fetch; with nothing
// collected the view puts no report over it.
TEST_F(AppletViewTest, AnUnfetchableAppletWithNothingToReportGetsNoReport) {
  // Two finished loads are awaited, so that the checks run after the engine's own page has come
  // and not right after the failed fetch.
  QSignalSpy loads(page(), &QWebPage::loadFinished);
  view->setHtmlFile(http.url("/none.html").toString());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return http.requests("/none.html") == 1 && loads.size() >= 2; }, 10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(view->webView()->url(), http.url("/none.html"));
  EXPECT_EQ(view->appletUrl(), http.url("/none.html"));
  EXPECT_TRUE(view->errors().isEmpty());
  EXPECT_FALSE(page()->mainFrame()->toHtml().contains("<br>"));
}

// A page with content hides what was collected from the user; the debug
// log has it, and only from level 1 of its category.
TEST_F(AppletViewTest, APageWithContentKeepsItsMessagesToTheDebugLog) {
  const QString log = scratch.filePath("applets.log");
  // With no prefix a logged line is just the message, so whole lines can be compared below.
  DebugLog::SetPrefixFormat("");
  DebugLog::SetOutputFile(log);
  DebugLog::Enable(true);
  http.serve("/quiet.html", "<html><head><script>console.log('at level 0');</script></head><body>quiet</body></html>");
  http.serve("/loud.html", "<html><head><script>console.log('at level 1');</script></head><body>shown</body></html>");
  view->setHtmlFile(http.url("/quiet.html").toString());
  ASSERT_TRUE(waitFor("quiet"));
  // The first message must be in before the level goes up, so that its load runs wholly at level
  // 0.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return page()->consoleMessages().size() == 1; }));
  DebugLog::GetCategory("QXApplets")->setLevel(1);
  view->setHtmlFile(http.url("/loud.html").toString());
  ASSERT_TRUE(waitFor("shown"));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return ReadAll(log).contains("at level 1"); }, 10000));
  // The log's switches hold for the whole process, so they are put back before the results are
  // checked; a check failing below then leaves nothing switched on for other tests.
  DebugLog::Enable(false);
  DebugLog::GetCategory("QXApplets")->setLevel(0);
  DebugLog::SetOutputFile("-");
  EXPECT_EQ(body(), "shown");
  const QString lines = QString::fromUtf8(ReadAll(log));
  // The messages carry over from load to load: the first is logged again.
  QStringList expected;
  for (const QXWebPageError& m : page()->consoleMessages())
    expected << QStringLiteral("%1(%2): %3").arg(m.sourceID).arg(m.lineNumber).arg(m.message);
  ASSERT_EQ(expected.size(), 2);
  EXPECT_TRUE(expected[0].endsWith("): at level 0"));
  for (const QString& line : expected) EXPECT_TRUE(lines.contains(line + '\n')) << lines.toStdString();
  // If a message were also logged in pieces, its text would be found more often than its full
  // line.
  EXPECT_EQ(lines.count("at level 1"), lines.count(expected[1])) << "every line whole";
}

TEST_F(AppletViewTest, RefreshReloadsThePageOrTheAppletAfterErrors) {
  http.serve("/app.html", "<html><body>applet<script>console.log('hi');</script></body></html>");
  const QUrl applet = http.url("/app.html");
  view->setHtmlFile(applet.toString());
  ASSERT_TRUE(waitFor("applet"));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return view->page()->consoleMessages().size() == 1; }));
  EXPECT_EQ(http.requests("/app.html"), 1);

  // No errors: the page itself reloads, its messages cleared first.
  QSignalSpy loads(page(), &QWebPage::loadFinished);
  page()->triggerAction(QWebPage::Reload);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return http.requests("/app.html") == 2 && !loads.isEmpty(); }, 10000));
  // One, not two: the message from before the reload is gone and the reloaded page has logged its
  // own.
  EXPECT_EQ(page()->consoleMessages().size(), 1);

  // With an error while on the applet: the error list goes, the applet
  // loads again.
  Chooser chooser;
  chooser.save = scratch.filePath("x.bin");
  // Puts an error in the list without leaving the applet, which takes refresh() down its other
  // path.
  emit page()->downloadRequested(QNetworkRequest(http.url("/none.bin")));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !view->errors().isEmpty(); }, 10000));
  ASSERT_EQ(view->webView()->url(), applet);
  view->refresh();
  EXPECT_TRUE(view->errors().isEmpty());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return http.requests("/app.html") == 3; }, 10000));
  ASSERT_TRUE(waitFor("applet"));
}

class AppletViewSelectionTest : public AppletViewTest {
 protected:
  Ptr<Obj::Object> file(const QString& path) const {
    Ptr<Obj::File> f = ws->stash()->createFile(path);
    f->state()->disposition = Op::FileDisp_InDepot;
    f->state()->depotPath = path;
    f->markValid(true);
    return Ptr<Obj::Object>(f);
  }
};

TEST_F(AppletViewSelectionTest, TheSelectedObjectReachesThePageFirst) {
  ASSERT_TRUE(AppletsTest::SetHtml(page(), "<html><body>applet</body></html>"));
  ASSERT_EQ(typeOfApi(), "object");
  Eval(page(), "window.events = []; document.addEventListener('qxselection', function(e) {"
               "events.push(JSON.stringify(e.customData)); });");
  const QVector<Ptr<Obj::Object>> current = {file("//depot/a"), file("//depot/b"), file("//depot/c")};
  // The selected object moves to the front and the others keep their order: c from a, b, c gives
  // c, a, b. The first one stays where it is, and an object outside the current list is not added.
  const struct {
    Ptr<Obj::Object> selected;
    const char* event;
  } cases[] = {
      {current[2], R"(["qx:///files/depot/c","qx:///files/depot/a","qx:///files/depot/b"])"},
      {current[0], R"(["qx:///files/depot/a","qx:///files/depot/b","qx:///files/depot/c"])"},
      {file("//depot/other"), R"(["qx:///files/depot/a","qx:///files/depot/b","qx:///files/depot/c"])"},
  };
  QStringList expected;
  for (const auto& c : cases) {
    ws->selectionManager()->itemChanged(c.selected, this->view.get(), nullptr, current);
    expected << QString::fromUtf8(c.event);
  }
  // Comparing the joined events also proves that each change sent exactly one event.
  EXPECT_EQ(Eval(page(), "events.join(' ')").toString(), expected.join(' '));
}

TEST_F(AppletViewTest, ADownloadIsSavedWholeOrLeavesTheFileAsItWas) {
  Chooser chooser;
  http.serve("/d/data.bin", "new bytes", "application/octet-stream");
  // Longer than the new bytes, so a save that wrote over it without cutting it off would leave its
  // tail behind.
  const QByteArray old = "an older and much longer content";
  // The second path is not served, so that download fails: the old content has to stay and one
  // error is added.
  const struct {
    const char* path;
    QByteArray after;
    int errors;
  } cases[] = {{"/d/data.bin", "new bytes", 0}, {"/d/gone.bin", old, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    chooser.save = write("save.bin", old);
    const int before = view->errors().size();
    emit page()->downloadRequested(QNetworkRequest(http.url(c.path)));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return http.requests(c.path) == 1; }, 10000));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return ReadAll(chooser.save) == c.after || view->errors().size() > before; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadAll(chooser.save), c.after);
    EXPECT_EQ(view->errors().size(), before + c.errors);
    EXPECT_EQ(chooser.suggestions.last(), QFileInfo(c.path).fileName());
  }
  // Only the files asked for were written.
  EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files), QStringList("save.bin"));
  // A cancelled dialog asks for nothing.
  chooser.save.clear();
  emit page()->downloadRequested(QNetworkRequest(http.url("/d/data.bin")));
  QCoreApplication::processEvents();
  EXPECT_EQ(http.requests("/d/data.bin"), 1);
}

TEST_F(AppletViewTest, OnlyChangeIsData) {
  EXPECT_TRUE(view->setData("change", "12"));
  EXPECT_EQ(view->jsApi()->getSubmitChange(), "12");
  // The key is case-sensitive, and a refused key leaves the stored change at 12.
  EXPECT_FALSE(view->setData("Change", "13"));
  EXPECT_FALSE(view->setData("other", "14"));
  EXPECT_EQ(view->jsApi()->getSubmitChange(), "12");
}

TEST_F(AppletViewTest, TheSettingsScriptRunsOnlyInTheProgramsOwnDocuments) {
  QXCentralSettingsFile* settings = QXCentralSettingsFile::Of(ws.get());
  ASSERT_NE(settings, nullptr);
  // acceptFile is given the script's text and address directly, without a server. The script logs
  // a line and returns the key with "!" added, so both its running and its result can be seen:
  // "key1" gives "key1!".
  settings->acceptFile("(function(){ console.log('cs ran'); return QXJsApi.centralSettingsKey() + '!'; })()",
                       "qx:///files/depot/settings.js");
  // A view before init() must answer with an invalid value instead of running the script.
  VScriptWidget fresh(nullptr, ws.get(), StrongBox::APPLET_PANE);
  EXPECT_FALSE(fresh.readCS("k").isValid());

  ASSERT_TRUE(AppletsTest::SetHtml(page(), "<html><body>applet</body></html>"));
  EXPECT_EQ(view->readCS("key1").toString(), "key1!");
  // What the settings script logs is listed among the view's errors.
  EXPECT_EQ(view->errors().size(), 1);
  EXPECT_TRUE(view->errors().first().endsWith("cs ran")) << view->errors().first().toStdString();

  http.serve("/web.html", "<html><body>web</body></html>");
  ASSERT_TRUE(enter(http.url("/web.html").toString()));
  EXPECT_FALSE(view->readCS("key2").isValid());
  EXPECT_EQ(Eval(page(), "typeof QXJsApi").toString(), "undefined");

  // Without a settings object there is no script.
  ASSERT_TRUE(AppletsTest::SetHtml(page(), "<html><body>applet</body></html>"));
  ws->setCentralSettingsFile(nullptr);
  EXPECT_FALSE(view->readCS("key3").isValid());
  // Put back so that the teardown gets the workspace as it was set up.
  ws->setCentralSettingsFile(settings);
}

TEST_F(AppletViewTest, WithoutASettingsObjectTheEntryPointIsAUrl) {
  CentralSettingsFile* settings = ws->centralSettingsFile();
  ws->setCentralSettingsFile(nullptr);
  http.serve("/e.html", "<html><body>entry</body></html>");
  view->setHtmlFile(http.url("/e.html").toString());
  EXPECT_TRUE(waitFor("entry"));
  EXPECT_EQ(view->appletUrl(), http.url("/e.html"));
  ws->setCentralSettingsFile(settings);
}

TEST_F(AppletViewTest, TheViewSavesTheCookiesWhenItGoes) {
  const QString folder = scratch.filePath("private/Cookies");
  Prefs::SetValue<QString>(Prefs::FQ(Shell::COOKIES_LOCATION), folder);
  Prefs::SetValue<bool>(Prefs::FQ(Shell::SAVE_COOKIES), true);
  // The process-wide jar takes up the new folder and the switch to save here, so the preferences
  // must be set before this call.
  QXNetworkCookieJar::getCookieJar()->loadCookies();
  http.serve("/c.html", "<html><body><script>document.cookie = 'during=life; path=/';</script>c</body></html>");
  ASSERT_TRUE(enter(http.url("/c.html").toString()));
  const QString file = QDir(folder).filePath("cookies.txt");
  // Setting a cookie has not written the file; the end of the view does.
  EXPECT_FALSE(QFile::exists(file));
  view.reset();
  EXPECT_TRUE(ReadAll(file).contains("during=life"));
  // The process's jar forgets the cookie, or it would save it into the
  // test's folder again at the process's end, after the folder went.
  Prefs::SetValue<bool>(Prefs::FQ(Shell::SAVE_COOKIES), false);
  QXNetworkCookieJar::getCookieJar()->loadCookies();
}

}  // namespace
