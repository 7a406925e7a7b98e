/*
 * Runs the applets' pages, web requests and workspace commands inside the test process. Page loads
 * wait under a signal spy, a small socket server answers HTTP, and ItemsContext answers an
 * operation by posting prepared result items to its task. Workspace puts such a context under a
 * real shell workspace. Fixture moves the settings folder and takes a copy of the web engine's
 * global settings before it opens the workspace, and its teardown closes the workspace before it
 * puts them back. PageFixture builds on an opened workspace and deletes its page before that
 * workspace goes.
 */
#include "tests/desktop/applets/testutil_applets.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include "desktop/applets/applets.h"
#include "desktop/applets/cookiejar.h"
#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/op/clientrootsniffer.h"
#include "desktop/op/operation.h"
#include "desktop/op/resultitem.h"
#include "desktop/op/taskwaiter.h"
#include "desktop/shell/workspaceapplets.h"

// The web engine keeps caches it never frees until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt5WebKit.so\n"; }

namespace AppletsTest {

namespace {

const int kLoadMs = 10000;

}  // namespace

// The spy has to exist before start runs: a load may finish inside start, and then wait would sit
// out its timeout for a second signal. Only the first loadFinished counts, and its bool argument
// is the result.
bool WaitForLoad(QWebPage* page, const std::function<void()>& start) {
  QSignalSpy finished(page, &QWebPage::loadFinished);
  start();
  if (finished.isEmpty() && !finished.wait(kLoadMs)) return false;
  return finished.first().first().toBool();
}

bool SetHtml(QWebPage* page, const QString& html, const QUrl& baseUrl) {
  return WaitForLoad(page, [&] { page->mainFrame()->setHtml(html, baseUrl); });
}

bool Load(QWebPage* page, const QUrl& url) {
  return WaitForLoad(page, [&] { page->mainFrame()->load(url); });
}

QVariant Eval(QWebPage* page, const QString& script, QWebFrame* frame) {
  return (frame ? frame : page->mainFrame())->evaluateJavaScript(script);
}

// Recurses through maps and lists, and turns other values into text with toString. Each level adds
// its own newline, so {"a": ["x", "y"]} gives "a: x\ny\n\n". Map entries come in key order.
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

// A frame's window object is cleared for each new document, which takes added objects with it, so
// the box is installed again on every such signal. Call this before the load that needs the API.
// The main frame is handled directly, later ones through frameCreated. With box as the context
// object, the connections end when it is destroyed.
void OfferJsApi(QWebPage* page, StrongBox* box) {
  const auto offer = [box](QWebFrame* frame) {
    QObject::connect(frame, &QWebFrame::javaScriptWindowObjectCleared, box, [frame, box] { box->installInFrame(frame); });
  };
  offer(page->mainFrame());
  QObject::connect(page, &QWebPage::frameCreated, box, offer);
}

HttpResponder::HttpResponder() {
  // Port 0 lets the system choose a free port; port() and url() report the one chosen.
  EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
    // One newConnection may stand for several waiting sockets, so the queue is emptied until it
    // returns null.
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      socket->setParent(this);
      QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

QUrl HttpResponder::url(const QString& path) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

// The path is the lookup key exactly as it stands in the request line, leading slash and query
// included: "/a" does not answer "/a?x=1". Serving a path again replaces its body and type.
void HttpResponder::serve(const QString& path, const QByteArray& body, const QByteArray& type) {
  pages.insert(path, qMakePair(body, type));
}

// Runs on every readyRead, so a head that arrives in pieces is gathered in a property of the
// socket until its blank line is there. The second property keeps later data from being answered
// again.
void HttpResponder::answer(QTcpSocket* socket) {
  // The whole head first; the requests here have no body.
  QByteArray head = socket->property("head").toByteArray() + socket->readAll();
  socket->setProperty("head", head);
  if (!head.contains("\r\n\r\n") || socket->property("answered").toBool()) return;
  socket->setProperty("answered", true);
  // "GET /a.html HTTP/1.1" splits into three words, and the second is the path.
  const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
  const QString path = words.size() >= 2 ? QString::fromLatin1(words.at(1)) : QString();
  // Counted before the lookup, so requests() also reports paths that got a 404.
  ++counts[path];
  const auto page = pages.constFind(path);
  QByteArray reply;
  if (page == pages.constEnd()) {
    reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  } else {
    reply = "HTTP/1.1 200 OK\r\nContent-Type: " + page->second + "\r\nContent-Length: " +
            QByteArray::number(page->first.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
            page->first;
  }
  socket->write(reply);
  // Closes only after the pending reply has been written.
  socket->disconnectFromHost();
}

void ItemsContext::scheduleTask(Op::Operation* operation, bool streamsEnabled) {
  const QString line = operation ? CommandLine(*operation) : QString();
  auto* task = qobject_cast<Op::Task*>(operation);
  // The trailing space matters: a bare "client -o" is no own read and needs an entry in items,
  // which readOwnSpec relies on.
  const bool ownRead = task && line.startsWith(QLatin1String("client -o ")) && operation->isTagged() &&
                       !operation->property("programName").isValid();
  if (!task || isShutdown() || (!ownRead && !items.contains(line))) {
    FakeContext::scheduleTask(operation, streamsEnabled);
    return;
  }
  QList<Op::ResultItem> answer;
  if (ownRead) {
    ownReads << line;
    Op::ResultItem roots(Op::ResultItem::TaggedData);
    roots.tags = ownRoots;
    answer << roots;
  } else {
    records.append(Record{operation->type(), line, operation->args(), {}, operation->isTagged(),
                          operation->suppressErrorDialog()});
    if (operation->isWatched()) emit schedulingOperation(*operation);
    answer = items.value(line);
  }
  // The count and the handler are in place before the first item is posted, so they hold even if
  // Done is delivered at once.
  ++inFlight;
  QObject::connect(task, &Op::Task::doneSent, this, [this](Op::Task* t) {
    --inFlight;
    emit t->finished(*t);
    // Deferred, because the task is still emitting doneSent here.
    t->deleteLater();
  });
  task->postResult(Op::ResultItem(Op::ResultItem::Start));
  for (const Op::ResultItem& item : answer) task->postResult(item);
  task->postResult(Op::ResultItem(Op::ResultItem::Done));
}

Obj::Stash* Workspace::createStash() {
  // The stash gets a bare pointer while the workspace owns the context. ~Workspace therefore drops
  // the stash before this member is destroyed.
  context.reset(new ItemsContext);
  return new Obj::Stash(scopeName(), context.get());
}

// Scripts the bare line for one read and removes it again. A test's own entry for that line would
// go too, and records is emptied completely, so call this before scripting or recording anything
// of that kind.
void Workspace::readOwnSpec() {
  ItemsContext* c = fake();
  if (!c) return;
  const QString line = QStringLiteral("client -o");
  Op::ResultItem spec(Op::ResultItem::TaggedData);
  spec.tags = c->ownRoots;
  c->items.insert(line, {spec});
  Op::Operation* read = Op::Operation::Create(Op::OP_CLIENT);
  read->addArg(QStringLiteral("-o"));
  read->setIsTagged(true);
  // The client view alone learns of it: the object cache's forms and
  // descriptions stay as a test scripts them.
  read->setWatched(false);
  // An unwatched operation is not announced through schedulingOperation, so the sniffer is
  // connected by hand.
  if (auto* sniffer = c->findChild<Op::ClientRootSniffer*>()) sniffer->connectOperation(*read);
  { Op::TaskWaiter waiter(read, c); }
  c->items.remove(line);
  c->records.clear();
}

QByteArray Png16() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(QColor(Qt::red));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

GlobalPageState::GlobalPageState() {
  const QWebSettings* global = QWebSettings::globalSettings();
  localStoragePath = global->localStoragePath();
  offlineStoragePath = global->offlineStoragePath();
  offlineQuota = global->offlineStorageDefaultQuota();
  localStorage = global->testAttribute(QWebSettings::LocalStorageEnabled);
  offlineDatabase = global->testAttribute(QWebSettings::OfflineStorageDatabaseEnabled);
  plugins = global->testAttribute(QWebSettings::PluginsEnabled);
}

void GlobalPageState::restore() {
  QWebSettings* global = QWebSettings::globalSettings();
  global->setAttribute(QWebSettings::LocalStorageEnabled, localStorage);
  global->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, offlineDatabase);
  global->setAttribute(QWebSettings::PluginsEnabled, plugins);
  global->setLocalStoragePath(localStoragePath);
  global->setOfflineStoragePath(offlineStoragePath);
  global->setOfflineStorageDefaultQuota(offlineQuota);
  delete QXNetworkCookieJar::getCookieJar();
}

void Fixture::SetUpTestSuite() { Applets::Install(); }

void Fixture::TearDownTestSuite() {
  Shell::WorkspaceApplets::Install(nullptr);
  Platform::SetWebkitCompatible(false);
}

void Fixture::SetUp() {
  PrefsTest::SetUp();
  // What the applets keep beside the settings (web storage, cookies) goes
  // into the test's folder too.
  configDir = Platform::ConfigDir().path();
  Platform::SetConfigDirPath(root());
  appKey = Platform::getAppKey();
  Platform::SetApplication(Platform::QXVAppKey);
  pageState.reset(new GlobalPageState);
  ws.reset(new Workspace);
  ASSERT_EQ(ws->init(ShellTest::Config(QStringLiteral("ws"), QStringLiteral("bob"), QLatin1String(kOwnPort)), false),
            Op::CCS_Ok);
  // What opening the connection ran is not the test's.
  ASSERT_TRUE(context()->deliver());
  context()->records.clear();
}

// Runs even when SetUp failed part way, hence the null check. The settings folder is switched back
// last, because restore still writes the cookies into the test's folder.
void Fixture::TearDown() {
  ws.reset();
  if (pageState) pageState->restore();
  pageState.reset();
  Platform::SetApplication(appKey);
  PrefsTest::TearDown();
  Platform::SetConfigDirPath(configDir);
}

void PageFixture::SetUp() {
  Fixture::SetUp();
  // A failed ASSERT in the base only returns from the base, so it is checked here before ws is
  // used.
  if (HasFatalFailure()) return;
  page = new QXWebPage;
  box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, page);
  OfferJsApi(page, box);
  ASSERT_TRUE(SetHtml(page, "<html><body>applet</body></html>"));
}

// The box was built on ws, so the page goes before the workspace. If SetUp stopped early, page is
// null and the delete does nothing.
void PageFixture::TearDown() {
  delete page;
  Fixture::TearDown();
}

}  // namespace AppletsTest
