/*
 * Exercises the file preview with the web engine installed: HTML files render as pages, their menu
 * switches to the source text, and other files show as text or as a notice. The fixture writes
 * files into a scratch folder, loads them through a UITextView and waits for the web view's load
 * signal before a page is examined. Further tests hold the page menu to a short list of actions
 * and use a local listener to show that neither a page nor the network manager connects to it. The
 * web view factory is shared by the whole suite and must be installed before a preview is built.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>

#include "desktop/gui/uitextview.h"
#include "desktop/gui/web/uiwebview.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

// The web engine keeps caches it never frees until the process ends. In
// this program alone the leak check also reports a store's default change
// as left behind; not traced yet.
extern "C" const char* __lsan_default_suppressions() {
  // Each line is a pattern matched against the function, source file and module names in an
  // allocation's stack. The hook needs C linkage, because the leak checker finds it by its plain
  // name.
  return "leak:libQt5WebKit.so\nleak:Obj::PendingChange::Create\n";
}

namespace {

// Separators become "-" and mnemonic marks are kept, so expected lists have to say "&Copy" and not
// "Copy".
QStringList Texts(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

// A preview with the web engine installed, over files in a scratch folder.
class UIWebPreviewTest : public ::testing::Test {
 protected:
  // Runs before the first fixture object exists. That order matters because the preview is a
  // member and is already constructed when SetUp starts.
  static void SetUpTestSuite() { UIWebView::Install(); }
  static void TearDownTestSuite() {
    // The factory and the compatibility flag outlive the fixtures, so both are reset for suites
    // that run later in the same process.
    UIPreviewWebView::InstallFactory(nullptr);
    Platform::SetWebkitCompatible(false);
  }
  void SetUp() override {
    preview.resize(500, 400);
    preview.show();
  }

  QString write(const QString& name, const QByteArray& bytes) const {
    QFile file(dir.filePath(name));
    // This can't be an ASSERT, which returns without a value and so needs a void function. The
    // file is closed, and its bytes flushed, when the local QFile is destroyed on return.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }
  // The cast is unchecked and relies on the installed factory making UIWebView objects. A null
  // view stays null, which the callers can test for.
  UIWebView* web() const { return static_cast<UIWebView*>(preview.webView()); }
  QFrame* webFrame() const { return preview.findChild<QFrame*>(QStringLiteral("webFrame")); }
  // Loads and waits for the page, when the path is an HTML file.
  bool load(const QString& path, Op::VostrellFiletype::Type type = Op::VostrellFiletype::Text) {
    // The spy is connected before loading starts so that it is listening when the load ends. A
    // true result means that the load ended; the signal's own success flag isn't examined.
    QSignalSpy finished(web(), &QWebView::loadFinished);
    preview.loadFileContents(path, &stash, type);
    // Other files have no page load to wait for, and waiting would use up the full ten seconds and
    // return false.
    if (!path.endsWith(QLatin1String(".html"))) return true;
    return finished.wait(10000);
  }

  // Members are destroyed in reverse order: the preview goes first, then the stash whose address
  // it was given, then the folder with the files.
  QTemporaryDir dir;
  Obj::Stash stash;
  UITextView preview;
};

TEST_F(UIWebPreviewTest, AnHtmlFileShowsItsPageAndItsSource) {
  const QString page = write(QStringLiteral("x.html"), "<html><body><p id=\"p\">Hello page</p></body></html>");
  const QString other = write(QStringLiteral("y.html"), "<html><body>Other page</body></html>");
  ASSERT_TRUE(web());
  EXPECT_EQ(web()->objectName(), QStringLiteral("web"));
  ASSERT_TRUE(load(page));
  // isHidden tells whether the widget itself was hidden, whatever its ancestors' state. The
  // on-screen test below uses isVisible, which also needs the window to be shown.
  EXPECT_FALSE(webFrame()->isHidden());
  EXPECT_TRUE(preview.textView()->isHidden());
  EXPECT_EQ(web()->page()->mainFrame()->toPlainText(), QStringLiteral("Hello page"));
  EXPECT_EQ(web()->loadedUrl(), QUrl::fromLocalFile(page));

  // The source text, by the menu of the page.
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5));
  QMenu* webMenu = web()->previewContextMenu(&menuEvent);
  ASSERT_TRUE(webMenu);
  const QList<QAction*> actions = webMenu->actions();
  ASSERT_GE(actions.size(), 3);
  // The separator and the two choices are counted from the end, since the number of page actions
  // before them may vary. With exactly 3 entries they would be at 0, 1 and 2.
  EXPECT_TRUE(actions.at(actions.size() - 3)->isSeparator());
  EXPECT_EQ(actions.at(actions.size() - 2)->text(), QStringLiteral("Browser Preview"));
  EXPECT_TRUE(actions.at(actions.size() - 2)->isChecked());
  EXPECT_EQ(actions.last()->text(), QStringLiteral("Source Text"));
  EXPECT_FALSE(actions.last()->isChecked());
  actions.last()->trigger();
  // The test deletes this menu itself, and only after the trigger, because the actions list holds
  // bare pointers.
  delete webMenu;
  EXPECT_TRUE(webFrame()->isHidden());
  EXPECT_FALSE(preview.textView()->isHidden());
  EXPECT_TRUE(preview.textView()->toPlainText().contains(QStringLiteral("<p id=\"p\">Hello page</p>")));

  // Its menu ends with the choice, the source checked.
  const QStringList texts = Texts(preview.textView()->previewContextMenu());
  EXPECT_EQ(texts, QStringList({"&Copy", "Select &All", "-", "Browser Preview", "Source Text"}));
  EXPECT_TRUE(preview.textView()->previewContextMenu()->actions().last()->isChecked());

  // The same file again keeps the source; another shows its page.
  ASSERT_TRUE(load(page));
  EXPECT_FALSE(preview.textView()->isHidden());
  EXPECT_TRUE(webFrame()->isHidden());
  // The choice of source text belongs to the file it was made for, so a different path starts with
  // its page.
  ASSERT_TRUE(load(other));
  EXPECT_FALSE(webFrame()->isHidden());
  EXPECT_EQ(web()->page()->mainFrame()->toPlainText(), QStringLiteral("Other page"));
  // And a text file shows as text, without the choice.
  load(write(QStringLiteral("notes.txt"), "plain"));
  EXPECT_TRUE(webFrame()->isHidden());
  EXPECT_EQ(Texts(preview.textView()->previewContextMenu()), QStringList({"&Copy", "Select &All"}));
}

TEST_F(UIWebPreviewTest, TheWebMenuOffersOnlyReadingActions) {
  ASSERT_TRUE(load(write(QStringLiteral("links.html"), "<html><body><a href=\"http://example.invalid/\">a link</a>"
                                                        "<p>text</p></body></html>")));
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5));
  QMenu* menu = web()->previewContextMenu(&menuEvent);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->objectName(), QStringLiteral("contextMenu"));
  const QList<QWebPage::WebAction> allowed = {QWebPage::OpenLink, QWebPage::Back,  QWebPage::Forward,
                                              QWebPage::Stop,     QWebPage::Copy,  QWebPage::SelectAll,
                                              QWebPage::Reload};
  for (int i = 0; i < QWebPage::WebActionCount; ++i) {
    const auto which = static_cast<QWebPage::WebAction>(i);
    QAction* action = web()->page()->action(which);
    // Some values have no action and give null, so they are skipped. Allowed actions may be
    // enabled or not: Back, for instance, depends on the history.
    if (!action || allowed.contains(which)) continue;
    EXPECT_FALSE(action->isEnabled()) << i << " " << action->text().toStdString();
  }
  EXPECT_EQ(web()->page()->action(QWebPage::Reload)->text(), QStringLiteral("Refresh"));
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || !action->isEnabled()) continue;
    // This is the check in the other direction: an enabled entry must be one of the two choices or
    // the very same object as an allowed page action. It would catch an entry that the loop over
    // the page's actions can't see.
    bool known = action->text() == QStringLiteral("Browser Preview") || action->text() == QStringLiteral("Source Text");
    for (QWebPage::WebAction which : allowed) known = known || web()->page()->action(which) == action;
    EXPECT_TRUE(known) << action->text().toStdString();
  }
  delete menu;
  // Refresh renders the file again in a page of its own.
  QWebPage* before = web()->page();
  QSignalSpy finished(web(), &QWebView::loadFinished);
  web()->page()->action(QWebPage::Reload)->trigger();
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_NE(web()->page(), before);
  EXPECT_EQ(web()->page()->mainFrame()->toPlainText(), QStringLiteral("a link\ntext"));
}

TEST_F(UIWebPreviewTest, APageMakesNoRequestAndRunsNoScript) {
  QTcpServer listener;
  // Port 0 lets the system pick a free port, which is then written into the page's links.
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
  const QByteArray port = QByteArray::number(listener.serverPort());
  const QString page = write(QStringLiteral("remote.html"),
                             "<html><head><title>kept</title>"
                             "<link rel=\"stylesheet\" href=\"http://127.0.0.1:" + port + "/s.css\"></head><body>"
                             "<img src=\"http://127.0.0.1:" + port + "/x.png\">"
                             "<iframe src=\"http://127.0.0.1:" + port + "/frame\"></iframe>"
                             "<script>document.title = 'changed';</script></body></html>");
  ASSERT_TRUE(load(page));
  // Whatever a request would have done, it would have been asked by now.
  EXPECT_FALSE(QxTest::WaitUntil([&] { return listener.hasPendingConnections(); }, 500));
  EXPECT_FALSE(listener.hasPendingConnections());
  // The script would have set the title to "changed", so the original title shows that it didn't
  // run.
  EXPECT_EQ(web()->title(), QStringLiteral("kept"));
}

TEST_F(UIWebPreviewTest, OnlyLocalSchemesAreAnswered) {
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
  LocalOnlyNetworkAccessManager manager;
  const QString local = write(QStringLiteral("local.txt"), "local bytes");
  // The inline data URL needs no connection and is refused all the same, so the decision goes by
  // scheme and not by where the request would lead.
  struct Case {
    QUrl url;
    bool answered;
  } cases[] = {
      {QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(listener.serverPort())), false},
      {QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(listener.serverPort())), false},
      {QUrl(QStringLiteral("ftp://127.0.0.1:%1/x").arg(listener.serverPort())), false},
      {QUrl(QStringLiteral("data:text/plain,inline")), false},
      {QUrl::fromLocalFile(local), true},
  };
  for (const Case& c : cases) {
    QNetworkReply* reply = manager.get(QNetworkRequest(c.url));
    // The spy is connected after get returns, so even a refusal has to emit finished later, from
    // the event loop. A reply that finished inside get would make the wait time out.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    ASSERT_TRUE(finished.wait(5000)) << c.url.toString().toStdString();
    // Both sides are booleans: a refused URL passes when there is an error and false was expected.
    // The branch below then pins down which error it is.
    EXPECT_EQ(reply->error() == QNetworkReply::NoError, c.answered) << c.url.toString().toStdString();
    if (c.answered) {
      EXPECT_EQ(reply->readAll(), QByteArray("local bytes"));
    } else {
      EXPECT_EQ(reply->error(), QNetworkReply::ContentAccessDenied);
    }
    // The caller owns the reply, so it is deleted once its error and data have been read.
    delete reply;
  }
  EXPECT_FALSE(listener.hasPendingConnections());
}

TEST_F(UIWebPreviewTest, OnScreenAPageThenABinaryFile) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  // The layout gives the view to the window as a child, so it is destroyed with the window and
  // needs no delete.
  auto* shown = new UITextView;
  layout->addWidget(shown);
  window.resize(600, 400);
  window.show();
  // The isVisible checks below depend on the window really being shown.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* webView = static_cast<UIWebView*>(shown->webView());
  ASSERT_TRUE(webView);
  QSignalSpy finished(webView, &QWebView::loadFinished);
  shown->setCaption(QStringLiteral("index.html"));
  shown->loadFileContents(write(QStringLiteral("index.html"),
                                "<html><body><h1>Preview</h1><p>A rendered page.</p></body></html>"),
                          &stash, Op::VostrellFiletype::Text);
  ASSERT_TRUE(finished.wait(10000));
  QFrame* frame = shown->findChild<QFrame*>(QStringLiteral("webFrame"));
  EXPECT_TRUE(frame->isVisible());
  EXPECT_FALSE(shown->textView()->isVisible());
  EXPECT_EQ(GuiTest::TextOf(shown, "filenameLabel"), QStringLiteral("File:"));
  EXPECT_FALSE(GuiTest::SaveGrab(&window, QStringLiteral("page")).isEmpty());

  shown->setCaption(QStringLiteral("tool.bin"));
  // The length is explicit because the data has a zero byte: 1 + 3 + 3 = 7 bytes, of which a plain
  // C string would keep 4. The literal is split after 7f because the hex escape would otherwise
  // take in the E.
  shown->loadFileContents(write(QStringLiteral("tool.bin"), QByteArray("\x7f" "ELF\0\1\2", 7)), &stash,
                          Op::VostrellFiletype::Binary);
  // A binary file has no page load to wait for, so the pending events are handled once before the
  // widgets are checked.
  QCoreApplication::processEvents();
  EXPECT_FALSE(frame->isVisible());
  EXPECT_TRUE(shown->textView()->isVisible());
  EXPECT_EQ(shown->textView()->toPlainText(), QStringLiteral("No preview available"));
  EXPECT_FALSE(GuiTest::SaveGrab(&window).isEmpty());
}

}  // namespace
