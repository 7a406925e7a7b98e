// qx URLs on the built qxd: an applet whose script and image come by
// relative links, a missing file, a file streamed in chunks (also one whose
// name holds "@" and "%"), a request aborted before its first chunk, the
// content type each file gets from its server type (a text file holding
// script is shown as text, without the API), and paths that would name
// more or other than they spell.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QWebFrame>
#include <QWebSettings>

#include "desktop/applets/applets.h"
#include "desktop/applets/qxnetwork.h"
#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/workspaceapplets.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/applets/testutil_appletsqxd.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

using AppletsTest::Eval;

// Puts files into a running qxd, asks for them back by qx URL through a workspace's network
// manager, and checks what arrives: page content, signals, content types, origins and cookies. A
// test that needs files writes and adds them first, then calls submit(), which also opens the
// workspace that get() and the pages use. Replies do their work on the event loop, so a test that
// follows one connects its handlers straight after get() and then waits. The fixture further down
// does the same for two servers, with workspaces it opens itself.
class QxSchemeOnQxdTest : public AppletsTest::InstalledOnQxd {
 protected:
  // Call this after the adds, as it submits before it opens ws. A failed ASSERT leaves only this
  // helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test too.
  void submit() {
    ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "applet files"}));
    ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
    ASSERT_TRUE(ws->context()->wait(20000));
  }
  // Needs an open ws. The caller owns the reply and keeps it in a unique_ptr.
  QNetworkReply* get(const QString& url) const {
    return ws->networkAccessManager()->get(QNetworkRequest(QUrl(url)));
  }
  // Expected URLs put this text whole after "alice@", so port has to hold a host and a number, not
  // a number alone.
  QString server() const { return QString::fromStdString(port); }
};

TEST_F(QxSchemeOnQxdTest, AnAppletLoadsItsScriptAndImageByRelativeLinks) {
  ASSERT_NO_FATAL_FAILURE(write("main/index.html",
                                "<html><head><script src=\"app.js\"></script></head>"
                                "<body><img id=\"i\" src=\"img/a.png\"></body></html>"));
  // The markup has no title of its own, so "app ran" can only come from this script.
  ASSERT_NO_FATAL_FAILURE(write("main/app.js", "document.title = 'app ran';\n"));
  ASSERT_NO_FATAL_FAILURE(write("main/img/a.png", AppletsTest::Png16()));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "main/index.html", "main/app.js"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "-t", "binary", "main/img/a.png"}));
  ASSERT_NO_FATAL_FAILURE(submit());

  QXWebPage page;
  page.setNetworkAccessManager(ws->networkAccessManager());
  ASSERT_TRUE(AppletsTest::Load(&page, QUrl("qx:///files/depot/main/index.html")));
  EXPECT_EQ(page.mainFrame()->title(), "app ran");
  // An image that failed to load would have a natural width of 0.
  EXPECT_EQ(Eval(&page, "document.getElementById('i').naturalWidth").toInt(), 16);
  // The page was asked for without user or host, yet its document carries both. Relative links
  // resolve against this URL: "app.js" becomes /files/depot/main/app.js on the same server.
  EXPECT_EQ(Eval(&page, "document.URL").toString(),
            QStringLiteral("qx://alice@%1/files/depot/main/index.html").arg(server()));
}

TEST_F(QxSchemeOnQxdTest, AMissingFileIsPathNotFound) {
  ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  std::unique_ptr<QNetworkReply> reply(get("qx:///files/depot/none.txt"));
  QStringList events;
  QObject::connect(reply.get(), &QNetworkReply::errorOccurred, [&](QNetworkReply::NetworkError code) {
    // Notes whether the reply already counts as finished while the signal is being delivered; the
    // order of the two states is part of what is checked.
    events << QStringLiteral("error %1 finished=%2").arg(code).arg(reply->isFinished());
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, [&] {
    events << QStringLiteral("finished %1 finished=%2").arg(reply->error()).arg(reply->isFinished());
  });
  ASSERT_TRUE(QxTest::WaitUntil([&] { return reply->isFinished(); }, 20000));
  // The single arg() fills both "%1", so both signals must carry the same code. With
  // ProtocolUnknownError being 301 this reads "error 301 finished=0, finished 301 finished=1".
  EXPECT_EQ(events.join(", "), QStringLiteral("error %1 finished=0, finished %1 finished=1")
                                   .arg(QNetworkReply::ProtocolUnknownError));
  EXPECT_EQ(reply->errorString(),
            QStringLiteral("Path not found: qx://alice@%1/files/depot/none.txt").arg(server()));
  EXPECT_EQ(reply->readAll(), QByteArray());
}

TEST_F(QxSchemeOnQxdTest, AFileIsStreamedAndReadBuffersAreReleased) {
  QByteArray big(3 * 1024 * 1024, Qt::Uninitialized);
  // Random bytes take in zeros and line ends, so a transfer that stopped at a zero or converted
  // line ends would not compare equal.
  for (char& c : big) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
  // The literal is split before "e" because "e" is a hex digit and would otherwise be read as part
  // of the \x9f escape.
  const QByteArray text = "gr\xc3\xbc\xc3\x9f" "e\nline two\n";
  ASSERT_NO_FATAL_FAILURE(write("big.bin", big));
  ASSERT_NO_FATAL_FAILURE(write("a@b%.txt", text));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "-t", "binary", "big.bin"}));
  // The name goes in as spelled here, while the URL below has to write "@" as %40 and "%" as %25.
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "-f", "a@b%.txt"}));
  ASSERT_NO_FATAL_FAILURE(submit());

  const struct {
    const char* url;
    QByteArray content;
  } cases[] = {{"qx:///files/depot/big.bin", big}, {"qx:///files/depot/a%40b%25.txt", text}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::unique_ptr<QNetworkReply> reply(get(c.url));
    // Relies on the reply keeping its read buffer as a QBuffer child that exists as soon as get()
    // returns.
    auto* buffer = reply->findChild<QBuffer*>();
    ASSERT_NE(buffer, nullptr);
    QByteArray received;
    int chunks = 0;
    bool released = true;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] {
      ++chunks;
      received += reply->read(reply->bytesAvailable());
      // Once all available bytes are read, the buffer must be empty and rewound, or a large file
      // would pile up in memory. One chunk that breaks this leaves released false for good.
      released = released && buffer->size() == 0 && buffer->pos() == 0;
    });
    ASSERT_TRUE(QxTest::WaitUntil([&] { return reply->isFinished(); }, 30000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    // Picks up whatever was left unread when the reply finished.
    received += reply->readAll();
    // Compared inside EXPECT_TRUE so that a mismatch prints two sizes instead of megabytes of
    // bytes.
    EXPECT_TRUE(received == c.content) << received.size() << " bytes of " << c.content.size();
    EXPECT_TRUE(released);
    // Only the 3 MB file has to come in several chunks; the short text may fit in one.
    if (c.content.size() > 1024 * 1024) {
      EXPECT_GT(chunks, 1);
    }
  }
}

TEST_F(QxSchemeOnQxdTest, AnAbortBeforeTheFirstChunkCancelsThePrint) {
  ASSERT_NO_FATAL_FAILURE(write("big.bin", QByteArray(8 * 1024 * 1024, 'x')));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "-t", "binary", "big.bin"}));
  ASSERT_NO_FATAL_FAILURE(submit());

  std::unique_ptr<QNetworkReply> reply(get("qx:///files/depot/big.bin"));
  // Fetched before the abort, so that the test can wait for the print itself to end after the
  // reply has finished. The context is the reply's child, so the reply must outlive that wait.
  auto* printContext = reply->findChild<Op::Context*>();
  ASSERT_NE(printContext, nullptr);
  int finished = 0, readyRead = 0;
  QStringList errors;
  QObject::connect(reply.get(), &QNetworkReply::finished, [&] { ++finished; });
  QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { ++readyRead; });
  QObject::connect(reply.get(), &QNetworkReply::errorOccurred, [&](QNetworkReply::NetworkError e) { errors << QString::number(e); });
  // No event loop has run since get(), so no chunk can have been delivered yet. The checks that
  // follow also come before any event processing: abort() must emit finished before it returns.
  reply->abort();
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(reply->isFinished());
  EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
  EXPECT_EQ(QXNetworkAccessManager::networkErrorToString(reply.get(), reply->error()), "");
  // The print ends early and says no more.
  ASSERT_TRUE(printContext->wait(30000));
  // Delivers what the ending print may have queued; a late signal would raise the counts checked
  // next.
  QCoreApplication::processEvents();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(readyRead, 0);
  EXPECT_EQ(errors, QStringList(QString::number(QNetworkReply::OperationCanceledError)));
  EXPECT_EQ(reply->bytesAvailable(), 0);
  EXPECT_EQ(reply->readAll(), QByteArray());
}

TEST_F(QxSchemeOnQxdTest, EachFileGetsAContentTypeFromItsServerType) {
  // Every file gets this same HTML, so the expected types can't come from the content. The name
  // and the server type decide: "a.html" as text is text/html, "x.html" as binary is
  // application/octet-stream.
  const QByteArray script = "<html><body><script>window.ran = typeof QXJsApi;</script>page</body></html>";
  const struct {
    const char* name;
    const char* type;  // the server type
    const char* content;
  } cases[] = {
      {"a.html", "text", "text/html"},        {"b.HTM", "text", "text/html"},
      {"notes.txt", "text", "text/plain"},    {"notes", "text", "text/plain"},
      {"u.html", "text+x", "text/html"},      {"k.txt", "ktext", "text/plain"},
      {"x.html", "binary", "application/octet-stream"}, {"d.bin", "binary", "application/octet-stream"},
      {"i.png", "binary", "image/png"},       {"s.css", "text", "text/css"},
      {"j.js", "text", "application/javascript"}, {"p.svg", "text", "text/plain"},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(write(QString("t/") + c.name, script));
    ASSERT_NO_FATAL_FAILURE(Ok({"add", "-t", c.type, std::string("t/") + c.name}));
  }
  ASSERT_NO_FATAL_FAILURE(submit());
  for (const auto& c : cases) {
    std::unique_ptr<QNetworkReply> reply(get(QString("qx:///files/depot/t/") + c.name));
    QString atFirstData;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] {
      // The header must be there by the first data, when a reader decides how to treat it. Without
      // any readyRead the string stays empty and the check fails.
      if (atFirstData.isEmpty()) atFirstData = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    });
    ASSERT_TRUE(QxTest::WaitUntil([&] { return reply->isFinished(); }, 20000)) << c.name;
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << c.name;
    EXPECT_EQ(atFirstData, c.content) << c.name;
    EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString(), c.content) << c.name;
  }

  // An applet that links to a text file holding script.
  QXWebPage page;
  page.setNetworkAccessManager(ws->networkAccessManager());
  AppletsTest::OfferJsApi(&page, new StrongBox(ws.get(), StrongBox::APPLET_PANE, &page));
  // One page visits all three in turn, so "a.html" at the end also shows that the API comes back
  // after pages that were denied it.
  for (const char* name : {"notes.txt", "notes", "a.html"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(AppletsTest::Load(&page, QUrl(QString("qx:///files/depot/t/") + name)));
    const bool html = QString(name) == "a.html";
    // "object" means the script ran and found the API; "undefined" means no script got hold of it.
    EXPECT_EQ(Eval(&page, "String(window.ran)").toString(), html ? "object" : "undefined");
    EXPECT_EQ(Eval(&page, "typeof QXJsApi").toString(), html ? "object" : "undefined");
  }
}

// Two servers, each with alice's workspace and the same page, which reads
// what a page of its origin stored and left in cookies before it stores its
// own.
class PagesOfTwoServersOnQxdTest : public AppletsTest::InstalledOnQxd {
 protected:
  void SetUp() override {
    OnQxd::SetUp();
    // A fatal failure in the base SetUp() returns only from there, so it has to be checked before
    // going on.
    if (HasFatalFailure()) return;
    const std::string own = port;
    other = StartOtherServer(Path("root2"));
    ASSERT_FALSE(other.empty());
    for (const std::string& server : {own, other}) {
      // The helpers below work on the server that port names, so it is switched for each round and
      // set back after the loop.
      port = server;
      if (server == other) {
        ASSERT_TRUE(MakeClient("ws1"));
      }
      ASSERT_NO_FATAL_FAILURE(write("p.html", kPage));
      ASSERT_NO_FATAL_FAILURE(Ok({"add", "p.html"}));
      ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "the page"}));
    }
    port = own;
    QWebSettings* global = QWebSettings::globalSettings();
    global->setAttribute(QWebSettings::LocalStorageEnabled, true);
    global->setLocalStoragePath(settings.path() + "/storage");
  }
  void TearDown() override {
    // Contexts are shut down and workspaces destroyed while the servers still run; the base
    // TearDown() comes last.
    for (auto& w : workspaces)
      if (Op::Context* c = w->context()) c->shutdown(20000);
    workspaces.clear();
    InstalledOnQxd::TearDown();
  }
  // Alice's workspace ws1 on the server of the port text, connected.
  Shell::Workspace* open(const QString& portText) {
    Op::Configuration c = Config();
    c.setPort(portText);
    const Shell::WorkspaceScopeName scope(c);
    EXPECT_TRUE(scope);
    workspaces.emplace_back(new Shell::Workspace(scope, nullptr));
    Shell::Workspace* w = workspaces.back().get();
    EXPECT_EQ(w->init(c, false), Op::CCS_Ok);
    EXPECT_TRUE(w->context()->wait(20000));
    return w;
  }
  // What the workspace's page found: "stored|cookies", and its URL.
  QString visit(Shell::Workspace* w, QString* url = nullptr) {
    QXWebPage page;
    page.setNetworkAccessManager(w->networkAccessManager());
    EXPECT_TRUE(AppletsTest::Load(&page, QUrl("qx:///files/depot/p.html")));
    if (url) *url = Eval(&page, "document.URL").toString();
    return Eval(&page, "window.found").toString();
  }
  static QString Number(const std::string& address) {
    return QString::fromStdString(address).section(':', -1);
  }

  static const char kPage[];
  std::string other;
  std::vector<std::unique_ptr<Shell::Workspace>> workspaces;
};

// Reads before it writes, so a visit reports what earlier ones left. On port 1777 the first visit
// finds "null|" and the next "from 1777|".
const char PagesOfTwoServersOnQxdTest::kPage[] =
    "<html><body><script>\n"
    "var stored; try { stored = localStorage.getItem('k'); localStorage.setItem('k', 'from ' + location.port); }"
    " catch (e) { stored = 'no storage: ' + e; }\n"
    "var cookies = document.cookie; document.cookie = 's=from ' + location.port + '; path=/';\n"
    "window.found = stored + '|' + cookies;\n"
    "</script></body></html>";

TEST_F(PagesOfTwoServersOnQxdTest, EachServerIsAnOriginOfItsOwnWithoutAPlainHost) {
  // In the second round both hosts are localhost, so only the port keeps the origins apart. It
  // also gives b a host it did not have in the first round, hence storage that is still empty.
  const struct {
    QString a, b, hostA, hostB;
  } spellings[] = {
      {Number(port), "tcp:" + QString::fromStdString(other), "localhost", "127.0.0.1"},
      {":" + Number(port), Number(other), "localhost", "localhost"},
  };
  for (const auto& s : spellings) {
    SCOPED_TRACE((s.a + " and " + s.b).toStdString());
    Shell::Workspace* a = open(s.a);
    Shell::Workspace* b = open(s.b);
    QString urlA, urlB;
    // The result is not checked, because a has the same origin in both rounds and finds its own
    // entry in the second.
    visit(a, &urlA);
    const QString firstB = visit(b, &urlB);
    EXPECT_EQ(urlA, "qx://alice@" + s.hostA + ":" + Number(port) + "/files/depot/p.html");
    EXPECT_EQ(urlB, "qx://alice@" + s.hostB + ":" + Number(other) + "/files/depot/p.html");
    EXPECT_EQ(firstB.section('|', 0, 0), "null") << "nothing of the other server's page";
    // Each finds what its own server's page stored.
    EXPECT_TRUE(visit(a).startsWith("from " + Number(port) + "|"));
    EXPECT_TRUE(visit(b).startsWith("from " + Number(other) + "|"));
    // Ends this round's workspaces; a and b must not be used after it.
    workspaces.clear();
  }
}

TEST_F(PagesOfTwoServersOnQxdTest, QxPagesShareNoCookiesWithEachOtherOrTheWeb) {
  Shell::Workspace* a = open(QString::fromStdString(port));
  Shell::Workspace* b = open(QString::fromStdString(other));
  visit(a);
  const QString seenByB = visit(b);
  // An empty part after "|" means that document.cookie was empty.
  EXPECT_TRUE(seenByB.endsWith("|")) << seenByB.toStdString();
  EXPECT_TRUE(visit(a).endsWith("|")) << "none, its own neither: pages keep web storage";

  AppletsTest::HttpResponder http;
  http.serve("/w.html", "<html><body><script>window.found = document.cookie;</script></body></html>");
  QXWebPage web;
  // Uses the manager that served a's qx pages, so a cookie they had left in its jar could show up
  // here.
  web.setNetworkAccessManager(a->networkAccessManager());
  ASSERT_TRUE(AppletsTest::Load(&web, http.url("/w.html")));
  EXPECT_EQ(Eval(&web, "window.found").toString(), "");
  EXPECT_TRUE(a->networkAccessManager()->cookieJar()->cookiesForUrl(http.url("/")).isEmpty())
      << "nothing goes with the web page's requests";
  // The web page's own cookies still work.
  Eval(&web, "document.cookie = 'w=1; path=/'");
  // Shows that the empty results above don't come from cookies being switched off altogether.
  EXPECT_EQ(Eval(&web, "document.cookie").toString(), "w=1");
}

}  // namespace
