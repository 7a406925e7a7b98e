// The applet web page and view: the user agent, the console messages, the
// Reload that becomes a signal, the reduced context menu, and which frames
// may see QXJsApi.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QTemporaryDir>
#include <QWebSecurityOrigin>
#include <QWebSettings>

#include "desktop/applets/applets.h"
#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/qxwebview.h"
#include "tests/desktop/applets/testutil_applets.h"

namespace {

using AppletsTest::Eval;
using AppletsTest::Load;
using AppletsTest::SetHtml;

// The tests compare a menu's entries with the page's own QAction objects by pointer, so page and
// view must outlive each comparison.
class AppletWebPageTest : public AppletsTest::Fixture {
 protected:
  // What the menu of a context-menu event at pos shows.
  struct MenuSeen {
    // Stays 0 when no menu came up. Tests assert this count before using the other fields, which
    // hold the values of the menu seen last.
    int menus = 0;
    QString name;
    // Meant for comparing with page->action() once the menu has closed. The texts are copied while
    // the menu is up, so failure output need not touch these pointers.
    QList<QAction*> actions;
    QStringList texts;
    // Stays null unless the click was made on screen.
    QImage grab;
  };
  // The first lambda raises the context-menu event and the second is handed the menu that appears,
  // so everything a test needs is copied into seen while the menu still exists.
  MenuSeen rightClick(QXWebView* view, const QPoint& pos, bool onScreen = false) {
    MenuSeen seen;
    GuiTest::WhileMenusShow(
        [&] {
          if (onScreen) {
            // A real click goes to the native window, so pos is mapped from the view to its
            // window. The view must have been shown, because windowHandle() is null before that.
            QTest::mouseClick(view->window()->windowHandle(), Qt::RightButton, {}, view->mapTo(view->window(), pos));
          } else {
            // Sending the event straight to the view needs no visible window. It carries the
            // position twice, in view and in global coordinates.
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->mapToGlobal(pos));
            QApplication::sendEvent(view, &event);
          }
        },
        [&](QMenu* menu) {
          ++seen.menus;
          seen.name = menu->objectName();
          seen.actions = menu->actions();
          // A dash stands for a separator, so that the joined texts in a failure message show the
          // menu's layout.
          for (QAction* a : seen.actions) seen.texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
          if (onScreen) {
            // Gives the menu 50 ms of event processing before its picture is taken.
            QTest::qWait(50);
            seen.grab = menu->grab().toImage();
            // The Refresh entry tells the background's menu from a link's and so picks the name of
            // the saved picture.
            GuiTest::SaveGrab(menu, seen.texts.contains(QStringLiteral("Refresh")) ? "page" : "link");
          }
        });
    return seen;
  }

  // The layout fixes the click positions: without a body margin the link fills y 0 to 100, so (20,
  // 20) hits it, while (20, 250) in a 300 pixel high view lies below the paragraph. The link is
  // never followed.
  static constexpr const char* kLinkPage =
      "<html><body style=\"margin:0\"><a id=\"link\" href=\"http://127.0.0.1:1/elsewhere\" "
      "style=\"display:block;height:100px;font-size:40px\">a link</a><p>text below</p></body></html>";
};

TEST_F(AppletWebPageTest, TheUserAgentNamesTheApi) {
  AppletsTest::HttpResponder http;
  http.serve("/", "<html><body>x</body></html>");
  QXWebPage page;
  ASSERT_TRUE(Load(&page, http.url("/")));
  const QString agent = Eval(&page, "navigator.userAgent").toString();
  EXPECT_TRUE(agent.endsWith(", QXJsApi 1.2")) << agent.toStdString();
  // The suffix alone would pass the check above; the greater length shows that the engine's own
  // agent text comes before it.
  EXPECT_GT(agent.size(), QString(", QXJsApi 1.2").size());
}

TEST_F(AppletWebPageTest, TheReloadActionClearsTheMessagesAndOnlySignals) {
  AppletsTest::HttpResponder http;
  http.serve("/", "<html><body><script>console.log('first');\nnoSuchFunction();</script>body text</body></html>");
  QXWebPage page;
  ASSERT_TRUE(Load(&page, http.url("/")));
  ASSERT_EQ(page.consoleMessages().size(), 2);
  EXPECT_EQ(page.consoleMessages().at(0).message, "first");
  const QXWebPageError error = page.consoleMessages().at(1);
  EXPECT_TRUE(error.message.contains("noSuchFunction")) << error.message.toStdString();
  EXPECT_EQ(error.lineNumber, 2);
  EXPECT_EQ(error.sourceID, http.url("/").toString());
  // The marker lives in the loaded document's window. A real reload would replace that window and
  // lose the 7.
  Eval(&page, "window.marker = 7;");

  // Both spies start after the first load, so their counts cover the action alone.
  QSignalSpy triggered(&page, &QXWebPage::reloadTriggered);
  QSignalSpy loads(&page, &QWebPage::loadStarted);
  page.triggerAction(QWebPage::Reload);
  EXPECT_EQ(triggered.count(), 1);
  EXPECT_TRUE(page.consoleMessages().isEmpty());
  // wait() notices a load that starts within these 300 ms. The marker and the request count below
  // cover one that started during triggerAction() itself.
  EXPECT_FALSE(loads.wait(300));
  EXPECT_EQ(Eval(&page, "window.marker").toInt(), 7);
  EXPECT_EQ(http.requests("/"), 1);

  // Other actions are the page's own.
  page.triggerAction(QWebPage::SelectAll);
  EXPECT_TRUE(page.selectedText().contains("body text")) << page.selectedText().toStdString();
}

// The counterpart of the Reload action: reload() fetches again, shown by the second request and
// the lost marker, and does not emit reloadTriggered.
TEST_F(AppletWebPageTest, ReloadReallyReloadsWithoutTheSignal) {
  AppletsTest::HttpResponder http;
  http.serve("/", "<html><body><script>console.log('loaded');</script></body></html>");
  QXWebPage page;
  ASSERT_TRUE(Load(&page, http.url("/")));
  Eval(&page, "window.marker = 7;");
  QSignalSpy triggered(&page, &QXWebPage::reloadTriggered);
  ASSERT_TRUE(AppletsTest::WaitForLoad(&page, [&] { page.reload(); }));
  EXPECT_EQ(triggered.count(), 0);
  EXPECT_EQ(Eval(&page, "typeof window.marker").toString(), "undefined");
  EXPECT_EQ(http.requests("/"), 2);
  // Cleared, then the reloaded page's own message.
  ASSERT_EQ(page.consoleMessages().size(), 1);
  EXPECT_EQ(page.consoleMessages().at(0).message, "loaded");
}

TEST_F(AppletWebPageTest, TheEmptyPagesHtmlIsPinned) {
  QXWebPage page;
  // Nothing has been loaded, so this is the skeleton that a new page's main frame starts with.
  EXPECT_EQ(page.mainFrame()->toHtml(), "<html><head></head><body></body></html>");
}

TEST_F(AppletWebPageTest, TheMenuOfALinkOpensNoWindowAndDownloadsNothing) {
  QXWebView view;
  // The view is the page's parent, so the page is destroyed with it and needs no delete.
  auto* page = new QXWebPage(&view);
  view.setPage(page);
  view.resize(400, 300);
  ASSERT_TRUE(SetHtml(page, kLinkPage));
  const MenuSeen seen = rightClick(&view, QPoint(20, 20));
  ASSERT_EQ(seen.menus, 1);
  EXPECT_EQ(seen.name, "contextMenu");
  // All four are looked up on the page rather than in the menu, since a link's menu need not list
  // the frame and image actions.
  for (QWebPage::WebAction which : {QWebPage::OpenLinkInNewWindow, QWebPage::OpenFrameInNewWindow,
                                    QWebPage::DownloadLinkToDisk, QWebPage::OpenImageInNewWindow}) {
    QAction* action = page->action(which);
    ASSERT_TRUE(action) << which;
    EXPECT_FALSE(action->isEnabled()) << which;
  }
  // The two actions are disabled but not removed: the menu still lists them.
  EXPECT_TRUE(seen.actions.contains(page->action(QWebPage::OpenLinkInNewWindow)));
  EXPECT_TRUE(seen.actions.contains(page->action(QWebPage::DownloadLinkToDisk)));
  // These work on the same link, so their being enabled shows that the click hit it and that the
  // others are not disabled merely for want of a link.
  EXPECT_TRUE(page->action(QWebPage::OpenLink)->isEnabled());
  EXPECT_TRUE(page->action(QWebPage::CopyLinkToClipboard)->isEnabled());
  EXPECT_EQ(page->action(QWebPage::Reload)->text(), "Refresh");

  // The page's background offers Refresh, which only signals.
  const MenuSeen background = rightClick(&view, QPoint(20, 250));
  ASSERT_EQ(background.menus, 1);
  QAction* reload = page->action(QWebPage::Reload);
  ASSERT_TRUE(background.actions.contains(reload)) << background.texts.join("|").toStdString();
  EXPECT_TRUE(background.texts.contains("Refresh"));
  EXPECT_TRUE(reload->isEnabled());
  QSignalSpy triggered(page, &QXWebPage::reloadTriggered);
  // Triggering the QAction takes the path of a user's choice in the menu, unlike a direct call of
  // triggerAction().
  reload->trigger();
  EXPECT_EQ(triggered.count(), 1);
}

TEST_F(AppletWebPageTest, APageThatTakesTheEventGetsNoMenu) {
  QXWebView view;
  auto* page = new QXWebPage(&view);
  view.setPage(page);
  view.resize(400, 300);
  // Returning false cancels the default action, which is the menu. The handler counts its calls,
  // from undefined to 1, so an event delivered twice would show as 2.
  ASSERT_TRUE(SetHtml(page, "<html><body oncontextmenu=\"window.taken = (window.taken || 0) + 1; return false;\">"
                            "<p>own menu</p></body></html>"));
  const MenuSeen seen = rightClick(&view, QPoint(20, 20));
  EXPECT_EQ(seen.menus, 0);
  EXPECT_EQ(Eval(page, "window.taken").toInt(), 1) << "the page is offered the event once";
}

TEST_F(AppletWebPageTest, OnlyAFrameOfTheQxOriginMayHaveTheApi) {
  AppletsTest::HttpResponder http;
  http.serve("/", "<html><body>web</body></html>");
  http.serve("/frame", "<html><body>framed</body></html>");
  QXWebPage page;
  // The URL passed with the HTML gives the document its origin, so no qx server is needed. The
  // second URL adds a user, host and port, and the answer stays the same.
  ASSERT_TRUE(SetHtml(&page, "<html><body>qx</body></html>", QUrl("qx:///files/depot/a.html")));
  EXPECT_TRUE(Applets::MayOfferJsApi(page.mainFrame()));
  ASSERT_TRUE(SetHtml(&page, "<html><body>qx</body></html>", QUrl("qx://alice@h:1666/files/depot/a.html")));
  EXPECT_TRUE(Applets::MayOfferJsApi(page.mainFrame()));

  ASSERT_TRUE(Load(&page, http.url("/")));
  EXPECT_FALSE(Applets::MayOfferJsApi(page.mainFrame()));
  ASSERT_TRUE(Load(&page, QUrl("about:blank")));
  EXPECT_FALSE(Applets::MayOfferJsApi(page.mainFrame()));
  EXPECT_FALSE(Applets::MayOfferJsApi(nullptr));

  // The main frame holds a qx document while its children have other origins: a web server's, that
  // of a data URL, and the unique one that a sandbox without allow-same-origin gets.
  ASSERT_TRUE(SetHtml(&page,
                      QStringLiteral("<html><body><iframe src=\"%1\"></iframe>"
                                     "<iframe src=\"data:text/html,data\"></iframe>"
                                     "<iframe sandbox srcdoc=\"sandboxed\"></iframe></body></html>")
                          .arg(http.url("/frame").toString())));
  EXPECT_TRUE(Applets::MayOfferJsApi(page.mainFrame()));
  const QList<QWebFrame*> children = page.mainFrame()->childFrames();
  ASSERT_EQ(children.size(), 3);
  // The framed page arrives over HTTP after the outer load. Checking earlier could meet the
  // frame's initial empty document instead of the server's.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return children.at(0)->toPlainText() == "framed"; }));
  for (QWebFrame* child : children)
    EXPECT_FALSE(Applets::MayOfferJsApi(child)) << child->url().toString().toStdString() << " "
                                                 << child->securityOrigin().scheme().toStdString();
}

TEST_F(AppletWebPageTest, OnlyAnHtmlDocumentOfTheQxOriginMayHaveTheApi) {
  QXWebPage page;
  // The URL is the same in each case and its .txt ending does not matter: the type passed to
  // setContent() decides.
  const QUrl qx("qx:///files/depot/notes.txt");
  const QByteArray body = "<html><body><script>window.ran = 1;</script>text</body></html>";
  // text/html comes twice, the second time after two refusals on the same page, to show that a
  // refusal does not stick.
  const struct {
    const char* type;
    bool offered;
  } cases[] = {{"text/html", true}, {"text/plain", false}, {"text/css", false}, {"text/html", true},
               {"application/javascript", false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(AppletsTest::WaitForLoad(&page, [&] { page.mainFrame()->setContent(body, c.type, qx); })) << c.type;
    EXPECT_EQ(Applets::MayOfferJsApi(page.mainFrame()), c.offered) << c.type;
    // The script runs when the body is parsed as HTML; for the other types it is plain text. A
    // leftover from the HTML case before would show here as true.
    EXPECT_EQ(Eval(&page, "window.ran === 1").toBool(), c.offered) << c.type;
  }
}

// A qx page without a host (a server on a port the web engine refuses, or
// behind a command) has the one origin every such server's pages share:
// it gets no web storage, so that no other server's page reads what it
// keeps. A page of a server with a host keeps its storage.
TEST_F(AppletWebPageTest, AHostLessQxPageHasNoWebStorage) {
  // A new directory makes the stored state empty, so the first read of the key gives null.
  QTemporaryDir storage;
  ASSERT_TRUE(storage.isValid());
  // Storage is switched on for all pages, so a page without it was denied it and did not just
  // inherit a default.
  QWebSettings* global = QWebSettings::globalSettings();
  global->setAttribute(QWebSettings::LocalStorageEnabled, true);
  global->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, true);
  global->setLocalStoragePath(storage.path());
  global->setOfflineStoragePath(storage.path());
  // The script reads before it writes: found is "null" for a missing key, "kept" for one stored
  // earlier, and "none" when using localStorage throws.
  const QString page =
      "<html><body><script>var found; try { found = String(localStorage.getItem('k'));"
      " localStorage.setItem('k', 'kept'); } catch (e) { found = 'none'; }"
      " var db; try { db = openDatabase('t', '1', 't', 1000) ? 'db' : 'nodb'; } catch (e) { db = 'nodb'; }"
      "</script></body></html>";
  // first and second are what two pages opened one after the other find. The 6666 URL has a user
  // and a port but an empty host, so it counts as host-less.
  const struct {
    const char* url;
    const char* first;
    const char* second;
    const char* db;
  } cases[] = {
      {"qx:///files/depot/a.html", "none", "none", "nodb"},
      {"qx://alice@:6666/files/depot/a.html", "none", "none", "nodb"},
      {"qx://alice@localhost:1666/files/depot/a.html", "null", "kept", "db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Each round makes a new page, so "kept" in the second can come only from storage, not from
    // the first page's window.
    for (const char* expected : {c.first, c.second}) {
      QXWebPage p;
      ASSERT_TRUE(SetHtml(&p, page, QUrl(QLatin1String(c.url))));
      EXPECT_EQ(Eval(&p, "found").toString(), expected);
      EXPECT_EQ(Eval(&p, "db").toString(), c.db);
      // Nor through a frame of its own making.
      EXPECT_EQ(Eval(&p, "var f = document.createElement('iframe'); document.body.appendChild(f);"
                         "var w = f.contentWindow; var s; try { s = w.localStorage ? 'storage' : 'none'; }"
                         " catch (e) { s = 'none'; }"
                         "s + (typeof w.openDatabase == 'function' ? ' db' : ' nodb')")
                    .toString(),
                QString(c.db) == "db" ? "storage db" : "none nodb");
    }
  }
}

TEST_F(AppletWebPageTest, OnScreenTheMenuOfALinkAndOfThePage) {
  QXWebView view;
  auto* page = new QXWebPage(&view);
  view.setPage(page);
  view.resize(400, 300);
  view.show();
  // The native click and the grabs need a window that is really on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_TRUE(SetHtml(page, kLinkPage));
  EXPECT_FALSE(GuiTest::SaveGrab(&view, "view").isEmpty());

  // True as soon as one pixel differs from the top left one; a null or single-coloured image
  // counts as blank.
  const auto notBlank = [](const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != first) return true;
    return false;
  };
  const MenuSeen link = rightClick(&view, QPoint(20, 20), true);
  ASSERT_EQ(link.menus, 1);
  EXPECT_TRUE(notBlank(link.grab));
  QAction* newWindow = page->action(QWebPage::OpenLinkInNewWindow);
  ASSERT_TRUE(link.actions.contains(newWindow)) << link.texts.join("|").toStdString();
  EXPECT_FALSE(newWindow->isEnabled());
  EXPECT_TRUE(page->action(QWebPage::OpenLink)->isEnabled());

  // The same view is clicked again, now on the background, so the menu must be built anew for what
  // lies under the pointer.
  const MenuSeen background = rightClick(&view, QPoint(20, 250), true);
  ASSERT_EQ(background.menus, 1);
  EXPECT_TRUE(notBlank(background.grab));
  QAction* reload = page->action(QWebPage::Reload);
  ASSERT_TRUE(background.actions.contains(reload)) << background.texts.join("|").toStdString();
  EXPECT_EQ(reload->text(), "Refresh");
  EXPECT_TRUE(reload->isEnabled());
}

}  // namespace
