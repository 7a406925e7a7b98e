// Helpers of the applets' tests: the applets installed for the program as a
// hosting program installs them, a shell workspace of bob in ws on the fake
// context of the object model's tests (with a settings folder per test),
// pages that load and evaluate with bounded waits, the QXJsApi object added
// to the frames that may have it, and an HTTP responder on 127.0.0.1.

#ifndef QX_TESTS_DESKTOP_APPLETS_TESTUTIL_APPLETS_H
#define QX_TESTS_DESKTOP_APPLETS_TESTUTIL_APPLETS_H

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

#include "desktop/settings/platform.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellworkspace.h"

class QTcpSocket;
class QWebFrame;
class QWebPage;
class StrongBox;

namespace AppletsTest {

// The address of a depot file as applets name it.
const char kQxPage[] = "qx:///files/depot/a.html";

// Waits for the load that start begins; its result, false after 10 s.
bool WaitForLoad(QWebPage* page, const std::function<void()>& start);
bool SetHtml(QWebPage* page, const QString& html, const QUrl& baseUrl = QUrl(QLatin1String(kQxPage)));
bool Load(QWebPage* page, const QUrl& url);
// In the main frame unless a frame is given.
QVariant Eval(QWebPage* page, const QString& script, QWebFrame* frame = nullptr);

// Adds box as "QXJsApi" to each frame of the page whose window object is
// cleared while Applets::MayOfferJsApi holds for it.
void OfferJsApi(QWebPage* page, StrongBox* box);

// Answers GET requests for the paths it serves with 200 and the body, any
// other with 404, and closes each connection after its answer.
class HttpResponder : public QObject {
 public:
  HttpResponder();
  quint16 port() const { return server.serverPort(); }
  QUrl url(const QString& path) const;
  void serve(const QString& path, const QByteArray& body, const QByteArray& type = "text/html");
  int requests(const QString& path) const { return counts.value(path); }

 private:
  void answer(QTcpSocket* socket);

  QTcpServer server;
  QHash<QString, QPair<QByteArray, QByteArray>> pages;
  QHash<QString, int> counts;
};

// The applets installed for the suite; each test has a settings folder and
// a shell workspace (ws) opened for bob in ws on its fake context.
class Fixture : public GuiTest::PrefsTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  FakeContext* context() const { return ws->fake(); }

  std::unique_ptr<ShellTest::TestShellWorkspace> ws;

 private:
  Platform::AppKey appKey = Platform::NoAppKey;
};

}  // namespace AppletsTest

#endif
