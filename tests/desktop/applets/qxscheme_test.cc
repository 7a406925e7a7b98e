// qx URLs without a server: how a URL is read against the workspace's
// connection, the error texts, which URLs are refused before any connection
// (and how a refusal is reported to Qt readers), the other schemes handed to
// Qt, web pages that may not pull depot files in, and the one manager of a
// workspace with the process's one cookie jar.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebSettings>

#include "desktop/applets/cookiejar.h"
#include "desktop/applets/qxnetwork.h"
#include "desktop/applets/qxwebpage.h"
#include "desktop/op/context.h"
#include "desktop/shell/appletpermissions.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

using AppletsTest::Eval;

Op::Configuration U1(const QString& port = QStringLiteral("srv:1666")) {
  Op::Configuration c;
  c.setPort(port);
  c.setUser(QStringLiteral("u1"));
  c.setClient(QStringLiteral("ws"));
  c.setCharset(QStringLiteral("utf8"));
  return c;
}

struct Parsed {
  Op::Configuration configuration;
  QString depotPath;
  QUrl canonical;
  bool ok = false;
};

Parsed Parse(const QString& url, const Op::Configuration& base = U1()) {
  Parsed p;
  p.ok = QXNetworkReply::parseUrl(QUrl(url), base, p.configuration, p.depotPath, p.canonical);
  return p;
}

TEST(QxSchemeUrlTest, AUrlIsReadAgainstTheWorkspacesConnection) {
  struct Case {
    const char* url;
    const char* port;
    const char* user;
    const char* depotPath;
    const char* canonical;
    bool ok;
  };
  const Case cases[] = {
      {"qx:///files/depot/main/index.html", "srv:1666", "u1", "//depot/main/index.html",
       "qx://u1@srv:1666/files/depot/main/index.html", true},
      {"qx://depot/main/index.html", "srv:1666", "u1", "//depot/main/index.html",
       "qx://u1@srv:1666/files/depot/main/index.html", true},
      {"qx://u2@srv2/files/depot/x.txt", "srv2:1666", "u2", "//depot/x.txt", "qx://u2@srv2:1666/files/depot/x.txt",
       true},
      {"qx://:1777/files/depot/x", ":1777", "u1", "//depot/x", "qx://u1@:1777/files/depot/x", true},
      // The depot-first form: the host is the depot, the port still counts.
      {"qx://depot:1777/main/x", ":1777", "u1", "//depot/main/x", "qx://u1@:1777/files/depot/main/x", true},
      // "%" first, so that the "%40" made for "@" stays as it is.
      {"qx:///files/depot/a%40b%25.txt", "srv:1666", "u1", "//depot/a%40b%25.txt",
       "qx://u1@srv:1666/files/depot/a@b%25.txt", true},
      {"qx:///files/depot/%23x*.txt", "srv:1666", "u1", "//depot/#x*.txt", "qx://u1@srv:1666/files/depot/%23x*.txt",
       true},
      {"qx://Depot/main/x", "srv:1666", "u1", "//depot/main/x", "qx://u1@srv:1666/files/depot/main/x", true},
      {"qx:///files/depot/a.html?x=1#top", "srv:1666", "u1", "//depot/a.html",
       "qx://u1@srv:1666/files/depot/a.html?x=1#top", true},
      // No path: nothing named.
      {"qx://srv", "srv:1666", "u1", "//", "qx://u1@srv:1666/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Parsed p = Parse(QString::fromUtf8(c.url));
    EXPECT_EQ(p.ok, c.ok);
    EXPECT_EQ(p.configuration.port(), c.port);
    EXPECT_EQ(p.configuration.user(), c.user);
    EXPECT_EQ(p.configuration.client(), "ws");
    EXPECT_EQ(p.configuration.charset(), "utf8");
    EXPECT_EQ(p.depotPath, c.depotPath);
    EXPECT_EQ(p.canonical.toString(), c.canonical);
  }
}

// Configurations compare as text: the URL a page resolves its links against
// must lead back to the workspace's own port text.
TEST(QxSchemeUrlTest, TheCanonicalUrlLeadsBackToTheWorkspacesPortText) {
  struct Case {
    const char* workspacePort;
    const char* url;
    const char* canonical;
  };
  const Case cases[] = {
      // Each server its own origin: the host behind the transport, this
      // host for a bare port, always the port.
      {"1666", "qx:///files/x", "qx://u1@localhost:1666/files/x"},
      {":1666", "qx:///files/x", "qx://u1@localhost:1666/files/x"},
      {"ssl:srv:1666", "qx:///files/x", "qx://u1@srv:1666/files/x"},
      {"tcp:srv:1777", "qx:///files/x", "qx://u1@srv:1777/files/x"},
      {"ssl:1666", "qx:///files/x", "qx://u1@localhost:1666/files/x"},
      {"tcp6:[::1]:1666", "qx:///files/x", "qx://u1@[::1]:1666/files/x"},
      {"srv", "qx:///files/x", "qx://u1@srv:1666/files/x"},
      {"1666", "qx://localhost:1666/files/x", "qx://u1@localhost:1666/files/x"},
      {"srv", "qx://srv:1666/files/x", "qx://u1@srv:1666/files/x"},
      {"SRV:1666", "qx://srv:1666/files/x", "qx://u1@srv:1666/files/x"},
      // The same server without its transport keeps it: no plain connection
      // to a server the workspace reaches over SSL.
      {"ssl:srv:1666", "qx://srv:1666/files/x", "qx://u1@srv:1666/files/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.workspacePort) + " " + c.url);
    const Op::Configuration base = U1(QString::fromUtf8(c.workspacePort));
    const Parsed first = Parse(QString::fromUtf8(c.url), base);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.configuration.port(), c.workspacePort);
    EXPECT_EQ(first.canonical.toString(), c.canonical);
    const Parsed again = Parse(first.canonical.toString(), base);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.configuration, base);
    EXPECT_EQ(again.depotPath, "//x");
  }
}

TEST(QxSchemeUrlTest, ErrorTextsNameTheUrl) {
  QXNetworkReply reply(QUrl("qx://srv"), U1(), nullptr);
  const QString url = reply.url().toString();
  ASSERT_EQ(url, "qx://u1@srv:1666/");
  const struct {
    QNetworkReply::NetworkError code;
    const char* prefix;
  } cases[] = {
      {QNetworkReply::ConnectionRefusedError, "Connection refused: "},
      {QNetworkReply::ContentAccessDenied, "Content access denied: "},
      {QNetworkReply::ContentNotFoundError, "Content not found: "},
      {QNetworkReply::ProtocolUnknownError, "Path not found: "},
      {QNetworkReply::ProtocolFailure, "Protocol Failure. Either malformed qx URI or no access to file: "},
      {QNetworkReply::TimeoutError, "An error has occurred with file: "},
      {QNetworkReply::UnknownNetworkError, "An error has occurred with file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(QXNetworkAccessManager::networkErrorToString(&reply, c.code), c.prefix + url);
  }
  EXPECT_EQ(QXNetworkAccessManager::networkErrorToString(&reply, QNetworkReply::OperationCanceledError), "");
  EXPECT_EQ(QXNetworkAccessManager::networkErrorToString(nullptr, QNetworkReply::ProtocolFailure), "");
}

// What a reply told its reader, in order.
struct Outcome {
  QStringList events;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QString errorString;
  bool finished = false;
  bool printed = false;
  QString printedOn;
};

Outcome Follow(QNetworkReply* reply) {
  Outcome o;
  QObject::connect(reply, &QNetworkReply::errorOccurred, reply,
                   [&o](QNetworkReply::NetworkError code) { o.events << QStringLiteral("errorOccurred %1").arg(code); });
  QSignalSpy oldSignal(reply, SIGNAL(error(QNetworkReply::NetworkError)));
  QObject::connect(reply, &QNetworkReply::finished, reply, [&o] { o.events << QStringLiteral("finished"); });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&o] { o.events << QStringLiteral("readyRead"); });
  EXPECT_TRUE(QxTest::WaitUntil([&] { return o.events.contains(QStringLiteral("finished")); }, 20000));
  // Nothing more follows the end.
  QCoreApplication::processEvents();
  if (!oldSignal.isEmpty()) o.events.prepend(QStringLiteral("error x%1").arg(oldSignal.size()));
  o.error = reply->error();
  o.errorString = reply->errorString();
  o.finished = reply->isFinished();
  if (auto* context = reply->findChild<Op::Context*>()) {
    o.printed = true;
    o.printedOn = context->configuration().port();
  }
  return o;
}

class QxSchemeManagerTest : public AppletsTest::Fixture {
 protected:
  QNetworkAccessManager* manager() const { return ws->networkAccessManager(); }
  QNetworkReply* get(const QString& url) const { return manager()->get(QNetworkRequest(QUrl(url))); }
  // A local port where nothing listens.
  static quint16 ClosedPort() {
    QTcpServer s;
    EXPECT_TRUE(s.listen(QHostAddress::LocalHost, 0));
    return s.serverPort();
  }
};

TEST_F(QxSchemeManagerTest, EachWorkspaceHasOneManagerAndTheProcessOneCookieJar) {
  auto* qx = qobject_cast<QXNetworkAccessManager*>(manager());
  ASSERT_NE(qx, nullptr);
  EXPECT_EQ(manager(), qx);
  EXPECT_EQ(qx->parent(), ws.get());
  EXPECT_EQ(qx->workspace(), ws.get());
  QNetworkCookieJar* jar = qx->cookieJar();
  EXPECT_EQ(jar, QXNetworkCookieJar::getCookieJar());
  EXPECT_EQ(jar->parent(), QCoreApplication::instance());

  QPointer<QNetworkCookieJar> shared(jar);
  {
    AppletsTest::Workspace other;
    QNetworkAccessManager* second = other.networkAccessManager();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, manager());
    EXPECT_EQ(second->cookieJar(), jar);
  }
  // The other workspace and its manager are gone; the jar serves on.
  ASSERT_FALSE(shared.isNull());
  EXPECT_EQ(manager()->cookieJar(), jar);
}

TEST_F(QxSchemeManagerTest, RefusedAndPathlessUrlsConnectNowhereAndReportAsQtExpects) {
  const quint16 closed = ClosedPort();
  struct Case {
    QString url;
    QNetworkReply::NetworkError code;
    QString text;
  };
  const Case cases[] = {
      {"qx://10.255.255.1:1666/files/depot/x", QNetworkReply::ContentAccessDenied,
       "Content access denied: qx://bob@10.255.255.1:1666/files/depot/x"},
      {QStringLiteral("qx://127.0.0.1:%1/files/depot/x").arg(closed), QNetworkReply::ContentAccessDenied,
       QStringLiteral("Content access denied: qx://bob@127.0.0.1:%1/files/depot/x").arg(closed)},
      {"qx://eve@/files/depot/x", QNetworkReply::ContentAccessDenied,
       "Content access denied: qx://eve@127.0.0.1:1/files/depot/x"},
      {"qx://srv", QNetworkReply::ProtocolFailure,
       "Protocol Failure. Either malformed qx URI or no access to file: qx://bob@srv:1666/"},
      // What the server would read as more, or other, than the name spells:
      // a name cut short, a revision, a wildcard.
      {"qx:///files/depot/a.txt%00.html", QNetworkReply::ContentAccessDenied,
       "Content access denied: qx://bob@127.0.0.1:1/files/depot/a.txt%00.html"},
      {"qx:///files/depot/a%0A.html", QNetworkReply::ContentAccessDenied,
       "Content access denied: qx://bob@127.0.0.1:1/files/depot/a%0A.html"},
      {"qx:///files/depot/a%7F.html", QNetworkReply::ContentAccessDenied,
       "Content access denied: qx://bob@127.0.0.1:1/files/depot/a%7F.html"},
      {"qx:///files/depot/a.txt%23N", QNetworkReply::ContentAccessDenied,
       "Content access denied: qx://bob@127.0.0.1:1/files/depot/a.txt%23N"},
      {"qx:///files/depot/*.txt", QNetworkReply::ContentAccessDenied,
       "Content access denied: qx://bob@127.0.0.1:1/files/depot/*.txt"},
      {"qx:///files/depot/%2A.txt", QNetworkReply::ContentAccessDenied,
       "Content access denied: qx://bob@127.0.0.1:1/files/depot/*.txt"},
      {"qx:///files/...", QNetworkReply::ContentAccessDenied,
       "Content access denied: qx://bob@127.0.0.1:1/files/..."},
      {"qx://depot/main/a...b", QNetworkReply::ContentAccessDenied,
       "Content access denied: qx://bob@127.0.0.1:1/files/depot/main/a...b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    std::unique_ptr<QNetworkReply> reply(get(c.url));
    ASSERT_NE(qobject_cast<QXNetworkReply*>(reply.get()), nullptr);
    const Outcome o = Follow(reply.get());
    EXPECT_EQ(o.events.join(", "), QStringLiteral("error x1, errorOccurred %1, finished").arg(c.code));
    EXPECT_EQ(o.error, c.code);
    EXPECT_EQ(o.errorString, c.text);
    EXPECT_TRUE(o.finished);
    EXPECT_FALSE(o.printed);
    EXPECT_EQ(reply->readAll(), QByteArray());
  }
}

TEST_F(QxSchemeManagerTest, ATrustedServerIsPrintedOn) {
  const QString server = QStringLiteral("127.0.0.1:%1").arg(ClosedPort());
  Shell::AppletPermissions permissions;
  permissions.restore();
  permissions.addTrustedServer(server);
  permissions.save();

  std::unique_ptr<QNetworkReply> reply(get(QStringLiteral("qx://%1/files/depot/x").arg(server)));
  const Outcome o = Follow(reply.get());
  EXPECT_TRUE(o.printed);
  EXPECT_EQ(o.printedOn, server);
  // Nothing listens there: the print fails, and a reader learns it.
  EXPECT_EQ(o.error, QNetworkReply::ProtocolFailure);
  EXPECT_TRUE(o.finished);

  // Refused again once the user refuses it.
  permissions.addRefusedServer(server);
  permissions.save();
  std::unique_ptr<QNetworkReply> refused(get(QStringLiteral("qx://%1/files/depot/x").arg(server)));
  const Outcome r = Follow(refused.get());
  EXPECT_FALSE(r.printed);
  EXPECT_EQ(r.error, QNetworkReply::ContentAccessDenied);
}

TEST_F(QxSchemeManagerTest, OtherSchemesGoToQt) {
  AppletsTest::HttpResponder http;
  http.serve("/p", "web body", "text/plain");
  QTemporaryDir dir;
  QFile local(dir.filePath("f.txt"));
  ASSERT_TRUE(local.open(QIODevice::WriteOnly));
  local.write("file body");
  local.close();

  const struct {
    QUrl url;
    QByteArray body;
  } cases[] = {{http.url("/p"), "web body"}, {QUrl::fromLocalFile(local.fileName()), "file body"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.toString().toStdString());
    std::unique_ptr<QNetworkReply> reply(manager()->get(QNetworkRequest(c.url)));
    EXPECT_EQ(qobject_cast<QXNetworkReply*>(reply.get()), nullptr);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return reply->isFinished(); }, 20000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(reply->readAll(), c.body);
  }
}

// Counts the qx requests a page makes.
class RecordingManager : public QXNetworkAccessManager {
 public:
  using QXNetworkAccessManager::QXNetworkAccessManager;
  QStringList qxRequests;
  // Each request as "redirect URL" or "print URL on PORT".
  QStringList answers;

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
    QNetworkReply* reply = QXNetworkAccessManager::createRequest(op, request, data);
    if (request.url().scheme() == QLatin1String("qx")) {
      qxRequests << request.url().toString();
      const bool redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
      const auto* printContext = reply->findChild<Op::Context*>();
      answers << (redirect ? QStringLiteral("redirect ") : QStringLiteral("print ")) + request.url().toString() +
                     (printContext ? " on " + printContext->configuration().port() : QString());
    }
    return reply;
  }
};

TEST_F(QxSchemeManagerTest, AWebPageCannotPullDepotFilesIn) {
  const QByteArray body =
      "<html><body><img src=\"qx:///files/depot/main/a.png\">"
      "<iframe src=\"qx:///files/depot/main/f.html\"></iframe>"
      "<script src=\"qx:///files/depot/main/app.js\"></script>"
      "<script>window.inline = 1;</script></body></html>";
  AppletsTest::HttpResponder http;
  http.serve("/", body);

  RecordingManager recorder(ws.get(), nullptr);
  QXWebPage page;
  page.setNetworkAccessManager(&recorder);
  EXPECT_FALSE(page.settings()->testAttribute(QWebSettings::LocalContentCanAccessRemoteUrls));
  ASSERT_TRUE(AppletsTest::Load(&page, http.url("/")));
  EXPECT_EQ(Eval(&page, "window.inline").toInt(), 1);
  EXPECT_EQ(recorder.qxRequests, QStringList());
  EXPECT_EQ(Eval(&page, "typeof window.ran").toString(), "undefined");

  // The same markup in a page of the qx origin asks for all three.
  AppletsTest::SetHtml(&page, QString::fromUtf8(body), QUrl("qx:///files/depot/main/index.html"));
  const QString asked = recorder.qxRequests.join(' ');
  for (const char* name : {"/a.png", "/f.html", "/app.js"}) EXPECT_TRUE(asked.contains(name)) << name;
}

// Relative links of a page resolve against its document's URL, which the
// engine takes from the request: a page is sent on to the canonical URL
// once, and only where that has a host.
TEST_F(QxSchemeManagerTest, AWebPageIsSentOnToItsCanonicalUrlOnce) {
  // Not port 1, which the engine never connects to, not even by a redirect.
  const QString own = QStringLiteral("127.0.0.1:%1").arg(ClosedPort());
  const QString number = QString::number(ClosedPort());
  const struct {
    QString port;
    QStringList requests;
  } cases[] = {
      {own, {"redirect qx:///files/depot/a.html", "print qx://bob@" + own + "/files/depot/a.html on " + own}},
      // A port text of a number alone, as "1666" is, names this host; a
      // closed one, so the print connects nowhere that may answer.
      {number,
       {"redirect qx:///files/depot/a.html", "print qx://bob@localhost:" + number + "/files/depot/a.html on " + number}},
      // The server behind the transport; the print keeps the transport.
      {"ssl:" + own,
       {"redirect qx:///files/depot/a.html", "print qx://bob@" + own + "/files/depot/a.html on ssl:" + own}},
      // A port the engine refuses: the page stays at its URL.
      {"127.0.0.1:6666", {"print qx:///files/depot/a.html on 127.0.0.1:6666"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port.toStdString());
    AppletsTest::Workspace other;
    ASSERT_EQ(other.init(ShellTest::Config(QStringLiteral("ws"), QStringLiteral("bob"), c.port), false), Op::CCS_Ok);
    ASSERT_TRUE(other.fake()->deliver());
    ASSERT_EQ(other.fake()->configuration().port(), c.port);
    RecordingManager recorder(&other, nullptr);
    QXWebPage page;
    page.setNetworkAccessManager(&recorder);
    // Nothing serves the file: the load fails, after the print.
    EXPECT_FALSE(AppletsTest::Load(&page, QUrl("qx:///files/depot/a.html")));
    EXPECT_EQ(recorder.answers.join(", ").toStdString(), c.requests.join(", ").toStdString());
  }
}

// qx is a local scheme, like file: but not the same origin: a depot page
// cannot read the user's files.
TEST_F(QxSchemeManagerTest, ADepotPageCannotReadLocalFiles) {
  QTemporaryDir dir;
  QFile secret(dir.filePath("secret.txt"));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("local secret");
  secret.close();
  const QString url = QUrl::fromLocalFile(secret.fileName()).toString();
  QXWebPage page;
  page.setNetworkAccessManager(manager());
  ASSERT_TRUE(AppletsTest::SetHtml(&page, "<html><body>x</body></html>", QUrl("qx:///files/depot/main/index.html")));
  const QString xhr = Eval(&page, QStringLiteral("var r; try { var x = new XMLHttpRequest(); x.open('GET', '%1', false);"
                                                 "x.send(); r = x.responseText; } catch (e) { r = 'refused'; } r")
                                      .arg(url))
                          .toString();
  EXPECT_EQ(xhr, "refused");
  Eval(&page, QStringLiteral("window.framed = null; var f = document.createElement('iframe'); f.onload = function() {"
                             "try { framed = f.contentDocument.body.textContent; } catch (e) { framed = 'refused'; } };"
                             "f.src = '%1'; document.body.appendChild(f);")
                  .arg(url));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !Eval(&page, "framed === null").toBool(); }, 10000));
  EXPECT_EQ(Eval(&page, "framed").toString(), "refused");

  // Nor load them as its scripts or images, which would run them or tell
  // which files exist; a local page still may.
  QFile script(dir.filePath("local.js"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("window.localRan = 1;");
  script.close();
  QFile image(dir.filePath("local.png"));
  ASSERT_TRUE(image.open(QIODevice::WriteOnly));
  image.write(AppletsTest::Png16());
  image.close();
  const QString markup =
      QStringLiteral("<html><body><script src=\"%1\"></script>"
                     "<img src=\"%2\" onload=\"window.img = 'loaded'\" onerror=\"window.img = 'refused'\">"
                     "</body></html>")
          .arg(QUrl::fromLocalFile(script.fileName()).toString(), QUrl::fromLocalFile(image.fileName()).toString());
  const struct {
    QUrl base;
    const char* ran;
    const char* img;
  } cases[] = {{QUrl("qx:///files/depot/main/index.html"), "undefined", "refused"},
               {QUrl("qx:///files/depot/main/sub/"), "undefined", "refused"},
               {QUrl::fromLocalFile(dir.filePath("page.html")), "number", "loaded"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base.toString().toStdString());
    ASSERT_TRUE(AppletsTest::SetHtml(&page, markup, c.base));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return Eval(&page, "typeof window.img").toString() == "string"; }, 10000));
    EXPECT_EQ(Eval(&page, "typeof window.localRan").toString(), c.ran);
    EXPECT_EQ(Eval(&page, "window.img").toString(), c.img);
  }
}

}  // namespace
