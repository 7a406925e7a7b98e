// Applets served by the built qxd: which frames of an applet get QXJsApi
// (its own, a qx child frame; not a web frame, not a frame below a child,
// not a web page it goes to), and a file details pane whose central
// settings file, loaded from the server, names an applet for it: the applet
// shows the file and its server data in place of the pane's fields, also in
// a real window.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebSettings>

#include "desktop/applets/applets.h"
#include "desktop/applets/qxcentralsettingsfile.h"
#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/qxwebview.h"
#include "desktop/applets/vscriptpanes.h"
#include "desktop/gui/panes/filedetailspane.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/appletpermissions.h"
#include "desktop/shell/workspaceapplets.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/applets/testutil_appletsqxd.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

using AppletsTest::Eval;

class AppletViewOnQxdTest : public AppletsTest::InstalledOnQxd {
 protected:
  void submit(const std::vector<std::string>& files) {
    std::vector<std::string> add = {"add"};
    add.insert(add.end(), files.begin(), files.end());
    ASSERT_NO_FATAL_FAILURE(Ok(add));
    ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "applet files"}));
  }
  static QString typeOfApi(QWebFrame* frame) { return frame->evaluateJavaScript("typeof QXJsApi").toString(); }
  static bool holds(QWebFrame* frame, const char* text) {
    return QxTest::WaitUntil([&] { return frame->toHtml().contains(QLatin1String(text)); }, 20000);
  }
};

TEST_F(AppletViewOnQxdTest, OnlyTheAppletAndItsQxChildFramesGetTheApi) {
  AppletsTest::HttpResponder http;
  http.serve("/web.html", "<html><body>web frame</body></html>");
  http.serve("/away.html", "<html><body>away</body></html>");
  ASSERT_NO_FATAL_FAILURE(write("applets/main.html",
                                "<html><body>main<iframe src=\"child.html\"></iframe><iframe src=\"" +
                                    http.url("/web.html").toString().toUtf8() + "\"></iframe></body></html>"));
  ASSERT_NO_FATAL_FAILURE(
      write("applets/child.html", "<html><body>child<iframe src=\"grand.html\"></iframe></body></html>"));
  ASSERT_NO_FATAL_FAILURE(write("applets/grand.html", "<html><body>grand</body></html>"));
  ASSERT_NO_FATAL_FAILURE(submit({"applets/main.html", "applets/child.html", "applets/grand.html"}));
  ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  ASSERT_TRUE(ws->context()->wait(20000));

  VScriptWidget view(nullptr, ws.get(), StrongBox::APPLET_PANE);
  view.init();
  // The web storage goes into the test's settings folder, not the build's.
  for (const QString& path :
       {QWebSettings::globalSettings()->offlineStoragePath(), QWebSettings::globalSettings()->localStoragePath()})
    EXPECT_TRUE(path.startsWith(settings.path() + "/")) << path.toStdString();
  view.setHtmlFile("qx:///files/depot/applets/main.html");
  QWebFrame* main = view.page()->mainFrame();
  ASSERT_TRUE(holds(main, "main"));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return main->childFrames().size() == 2; }, 20000));
  QWebFrame* child = main->childFrames().at(0);
  QWebFrame* web = main->childFrames().at(1);
  ASSERT_TRUE(holds(child, "child"));
  ASSERT_TRUE(holds(web, "web frame"));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return child->childFrames().size() == 1; }, 20000));
  QWebFrame* grand = child->childFrames().first();
  ASSERT_TRUE(holds(grand, "grand"));
  EXPECT_EQ(typeOfApi(main), "object");
  EXPECT_EQ(typeOfApi(child), "object");
  EXPECT_EQ(typeOfApi(web), "undefined");
  EXPECT_EQ(typeOfApi(grand), "undefined");
  // The child frame's load did not reset the main frame's core script.
  EXPECT_EQ(main->evaluateJavaScript("typeof QXJsApi.qx").toString(), "function");

  ASSERT_TRUE(AppletsTest::WaitForLoad(view.page(), [&] {
    main->evaluateJavaScript(QStringLiteral("location.href = '%1'").arg(http.url("/away.html").toString()));
  }));
  ASSERT_TRUE(holds(main, "away"));
  EXPECT_EQ(typeOfApi(main), "undefined");

  view.setHtmlFile("qx:///files/depot/applets/main.html");
  ASSERT_TRUE(holds(main, "main"));
  EXPECT_EQ(typeOfApi(main), "object");
}

// The applet of "qxv_detailspane_file" writes the file's depot path and its
// head revision as the server gives it, over a red box.
const char kFileApplet[] =
    "<html><body style=\"margin:0\"><div id=\"t\">waiting</div>"
    "<div id=\"box\" style=\"position:absolute;left:100px;top:60px;width:120px;height:80px;background:#ff0000\">"
    "</div><script>\n"
    "function show() {\n"
    "  var d = QXJsApi.getDetailItem();\n"
    "  if (!d || !d.file) return;\n"
    "  var r = QXJsApi.qx('fstat //depot/main/a.txt');\n"
    "  document.getElementById('t').textContent = d.file.depotPath + ' ' + r.data[0].headRevision;\n"
    "}\n"
    "document.addEventListener('qxselection', show);\n"
    "show();\n"
    "</script></body></html>";

class AppletPanesOnQxdTest : public AppletViewOnQxdTest {
 protected:
  // The settings file, the applet and a.txt on the server; the workspace
  // open with its settings loaded.
  void prepare() {
    ASSERT_NO_FATAL_FAILURE(write("settings/settings.js",
                                  "switch (QXJsApi.centralSettingsKey()) {\n"
                                  "  case 'qxv_detailspane_file': 'qx:///files/depot/applets/file.html'; break;\n"
                                  "  default: '';\n"
                                  "}\n"));
    ASSERT_NO_FATAL_FAILURE(write("applets/file.html", kFileApplet));
    ASSERT_NO_FATAL_FAILURE(write("main/a.txt", "text\n"));
    ASSERT_NO_FATAL_FAILURE(submit({"settings/settings.js", "applets/file.html", "main/a.txt"}));
    std::unique_ptr<QSignalSpy> loaded;
    ASSERT_NO_FATAL_FAILURE(OpenWithCentralSettings(&loaded));
    ASSERT_TRUE(loaded->first().first().toBool())
        << QXCentralSettingsFile::Of(ws.get())->startupInfo().join('\n').toStdString();
  }
  // The pane alone in a window of the size, showing a.txt, its applet's
  // text written.
  void showPane(int width, int height) {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    pane = new FileDetailsPane(window.get());
    pane->init(ws.get(), Obj::FILE);
    layout->addWidget(pane);
    window->resize(width, height);
    window->show();
    applet = pane->findChild<VScriptObjectWidget*>();
    ASSERT_NE(applet, nullptr);
    file = ws->stash()->createFile("//depot/main/a.txt");
    pane->handleObjectChanged(file.get());
    ASSERT_TRUE(QxTest::WaitUntil([&] { return text() == "//depot/main/a.txt 1"; }, 30000))
        << text().toStdString() << "\n"
        << page()->mainFrame()->toHtml().toStdString();
  }
  QXWebPage* page() const { return applet->view()->page(); }
  QString text() const { return Eval(page(), "document.getElementById('t') ? document.getElementById('t').textContent : ''").toString(); }
  void TearDown() override {
    file.reset();
    window.reset();
    AppletViewOnQxdTest::TearDown();
  }

  std::unique_ptr<QWidget> window;
  FileDetailsPane* pane = nullptr;
  VScriptObjectWidget* applet = nullptr;
  Ptr<Obj::File> file;
};

TEST_F(AppletPanesOnQxdTest, TheFilePanesAppletShowsTheFileInPlaceOfTheFields) {
  ASSERT_NO_FATAL_FAILURE(prepare());
  ASSERT_NO_FATAL_FAILURE(showPane(400, 300));
  EXPECT_EQ(applet->objectType(), Obj::FILE);
  EXPECT_EQ(applet->view()->appletUrl().toString(), "qx:///files/depot/applets/file.html");
  EXPECT_EQ(applet->view()->jsApi()->flavor(), StrongBox::APPLET_PANE);
  for (const char* field : {"rev", "depot"}) {
    const QLineEdit* edit = pane->findChild<QLineEdit*>(QLatin1String(field));
    ASSERT_NE(edit, nullptr) << field;
    EXPECT_FALSE(edit->isVisible()) << field;
  }
  EXPECT_TRUE(applet->isVisible());
}

TEST_F(AppletPanesOnQxdTest, OnScreenTheAppletFillsThePaneAndShowsItsBox) {
  ASSERT_NO_FATAL_FAILURE(prepare());
  ASSERT_NO_FATAL_FAILURE(showPane(400, 300));
  QXWebView* web = applet->view()->webView();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return web->isVisible() && web->width() > 300; }, 10000));
  // The view takes the pane but for its own small bottom and right margins.
  const QRect inPane(web->mapTo(pane, QPoint(0, 0)), web->size());
  EXPECT_EQ(applet->geometry().size(), pane->size());
  EXPECT_LE(pane->width() - inPane.right() - 1, 1);
  EXPECT_LE(pane->height() - inPane.bottom() - 1, 5);
  EXPECT_EQ(inPane.topLeft(), applet->view()->mapTo(pane, QPoint(0, 0)));
  QCoreApplication::processEvents();
  const QString saved = GuiTest::SaveGrab(window.get());
  EXPECT_FALSE(saved.isEmpty());
  const QImage shot = window->grab().toImage();
  const QPoint centre = web->mapTo(window.get(), QPoint(100 + 60, 60 + 40));
  const QColor pixel = shot.pixelColor(centre * shot.devicePixelRatio());
  EXPECT_EQ(pixel.red(), 255) << pixel.name().toStdString();
  EXPECT_EQ(pixel.green(), 0) << pixel.name().toStdString();
  EXPECT_EQ(pixel.blue(), 0) << pixel.name().toStdString();
  EXPECT_EQ(text(), "//depot/main/a.txt 1");
}

}  // namespace
