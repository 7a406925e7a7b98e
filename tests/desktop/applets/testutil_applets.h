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

#include "desktop/op/resultitem.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellworkspace.h"

class QTcpSocket;
class QWebFrame;
class QWebPage;
class QXWebPage;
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

// Installs box in each frame of the page whose window object is cleared,
// as the hosts do.
void OfferJsApi(QWebPage* page, StrongBox* box);

// Every text of a run-output record, one line each, so that what a
// command answered shows wherever it came.
QString Flatten(const QVariant& value);

// A red 16×16 PNG image.
QByteArray Png16();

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

// Records the addresses the desktop is asked to open (a URL handler).
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QStringList opened;

 public slots:
  void open(const QUrl& url) { opened << url.toString(); }
};

// A fake context whose command lines given in items answer with those
// result items in order (text and binary among them), then done; every
// other line as FakeContext answers it. The runner's own reads of a
// client's roots (a tagged "client -o" without a page's program name)
// are answered with ownRoots and kept in ownReads, not in records.
class ItemsContext : public FakeContext {
 public:
  using Op::Context::scheduleTask;
  void scheduleTask(Op::Operation* operation, bool streamsEnabled) override;

  QHash<QString, QList<Op::ResultItem>> items;
  Op::TagDict ownRoots{{QStringLiteral("Client"), QStringLiteral("ws")}, {QStringLiteral("Root"), QStringLiteral("/ws")}};
  QStringList ownReads;
};

// A shell workspace on an items context whose connection check answers ok.
class Workspace : public Shell::Workspace {
 public:
  Workspace() : Shell::Workspace(Shell::WorkspaceScopeName(QByteArray(ShellTest::kScope)), nullptr) {}
  ~Workspace() override { setStash(nullptr); }
  ItemsContext* fake() const { return context.get(); }
  // Reads the workspace's own spec (the context's ownRoots) into the
  // context's client view alone, as a connection check would: the view
  // the workspace is opened with, which a page's file commands need.
  void readOwnSpec();
  Shell::RefreshTimer* timer() const { return findChild<Shell::RefreshTimer*>(); }

 protected:
  Obj::Stash* createStash() override;
  Op::CheckConnectionStatus checkConnection() override { return Op::CCS_Ok; }
  bool showError(Op::CheckConnectionStatus) override { return false; }

 private:
  std::unique_ptr<ItemsContext> context;
};

// What the applets set process-wide and outlives a test: the web engine's
// storage paths and switches, taken when made and put back by restore, and
// the process's cookie jar, saved (into the test's folder) and deleted by
// restore, so that nothing is written where a test's folder was and the
// next test's jar loads its own settings. Restore after the workspaces and
// managers are gone, while the test's settings are still in place.
class GlobalPageState {
 public:
  GlobalPageState();
  void restore();

 private:
  QString localStoragePath;
  QString offlineStoragePath;
  qint64 offlineQuota = 0;
  bool localStorage = false;
  bool offlineDatabase = false;
  bool plugins = false;
};

// The port of the fixture's connection: nothing listens there, so that a
// context made for another configuration fails at once.
const char kOwnPort[] = "127.0.0.1:1";

// The applets installed for the suite; each test has a settings folder and
// a shell workspace (ws) opened for bob in ws at kOwnPort on its fake
// context.
class Fixture : public GuiTest::PrefsTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  ItemsContext* context() const { return ws->fake(); }

  std::unique_ptr<Workspace> ws;

 private:
  Platform::AppKey appKey = Platform::NoAppKey;
  QString configDir;
  std::unique_ptr<GlobalPageState> pageState;
};

// The same with an applet's page holding the workspace's API object.
class PageFixture : public Fixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  QXWebPage* page = nullptr;
  StrongBox* box = nullptr;
};

}  // namespace AppletsTest

#endif
