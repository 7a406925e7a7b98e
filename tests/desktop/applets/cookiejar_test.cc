// The applets' cookie jar kept in cookies.txt (switched off, missing,
// private, junk lines, an empty jar, a failed save, a page's session cookie
// across a restart) and the prompt when a proxy asks for credentials (Ok
// and Cancel against a proxy answering 407, and the prompt on screen).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAuthenticator>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkCookie>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>

#include "desktop/applets/cookiejar.h"
#include "desktop/applets/proxyprompt.h"
#include "desktop/applets/qxnetwork.h"
#include "desktop/applets/qxwebpage.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appletpermissions.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/core/testing/qttest.h"
#include "desktop/core/util/debuglog.h"

namespace {

// The debug log of the category at level 1 into a file while it lives (the
// operations tests' capture cannot share a file with the settings store).
class LogCapture {
 public:
  // Output file and level are set before logging is switched on, so the capture holds lines from
  // its first moment. With the empty prefix a line is the bare message, and tests can compare
  // whole lines.
  explicit LogCapture(const char* category) : category(category) {
    path = dir.filePath("debug.log");
    DebugLog::SetPrefixFormat("");
    DebugLog::SetOutputFile(path);
    DebugLog::GetCategory(category)->setLevel(1);
    DebugLog::Enable(true);
  }
  // Runs before the members are destroyed, so the log has left the file by the time dir removes
  // its folder.
  ~LogCapture() {
    DebugLog::Enable(false);
    DebugLog::GetCategory(category)->setLevel(0);
    DebugLog::SetOutputFile("-");
  }
  // Reads the file afresh at each call, so a test can look while the capture is still running.
  QStringList lines() const {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

 private:
  // Only the pointer is kept, so the name must outlive the capture; the tests pass string
  // literals.
  const char* category;
  QTemporaryDir dir;
  QString path;
};

// Answers each request (its head) with what answer makes of it, and keeps
// the heads.
class ScriptedHttp : public QObject {
 public:
  // Port 0 lets the system choose a free port, which port() then reports, so tests running side by
  // side do not collide.
  explicit ScriptedHttp(std::function<QByteArray(const QByteArray& head)> answer) : answer(std::move(answer)) {
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, this, [this] {
      // One signal may stand for several waiting connections, so the loop takes them until none is
      // left.
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
      }
    });
  }
  quint16 port() const { return server.serverPort(); }
  QList<QByteArray> heads;

 private:
  void read(QTcpSocket* socket) {
    // TCP may cut a head in two or deliver two at once. What is left without its blank line waits
    // in the socket's property: after "GET / HT" nothing is answered until the rest arrives. A
    // request body would be taken for the start of the next head, so this serves only requests
    // without one.
    QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
    int end;
    while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
      // The 4 bytes of the blank line stay in the head, so its last header also ends in \r\n and a
      // search for a whole header line finds it in any position.
      const QByteArray head = pending.left(end + 4);
      pending.remove(0, end + 4);
      heads << head;
      socket->write(answer(head));
    }
    socket->setProperty("pending", pending);
  }

  std::function<QByteArray(const QByteArray&)> answer;
  QTcpServer server;
};

// Each line in headers must bring its own \r\n, since Content-Type follows directly. The length
// tells the client where the body ends while the connection stays open: "through" gives 7.
QByteArray Answer(const QByteArray& status, const QByteArray& headers, const QByteArray& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Type: text/html\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A file that cannot be opened gives a marker instead of empty bytes, so a comparison tells a
// missing file from an empty one.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A failed ASSERT here leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop the test too.
void WriteFile(const QString& path, const QByteArray& bytes) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// The permission bits alone: a plain file's 0100600 gives 0600. A path that cannot be examined
// gives -1, which equals no mode.
int Mode(const QString& path) {
  struct stat st;
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// insertCookie stores a cookie as it is given, so domain and path are filled in here; without them
// the jar could not match it to kExample.
QNetworkCookie Cookie(const char* name, const char* value) {
  QNetworkCookie c(name, value);
  c.setDomain(QStringLiteral("example.org"));
  c.setPath(QStringLiteral("/"));
  return c;
}

const QUrl kExample(QStringLiteral("http://example.org/"));

class CookieJarTest : public AppletsTest::Fixture {
 protected:
  // The folder is only named, not made: a test that needs a file there calls WriteFile, which
  // creates the folders on the way.
  void SetUp() override {
    AppletsTest::Fixture::SetUp();
    ASSERT_TRUE(scratch.isValid());
    setLocation(scratch.filePath("private/Cookies"));
  }
  // Setting and file change together, so the checks look where a jar made afterwards keeps its
  // cookies. Call it before making the jar.
  void setLocation(const QString& folder) {
    Prefs::SetValue<QString>(Prefs::FQ(Shell::COOKIES_LOCATION), folder);
    file = QDir(folder).absoluteFilePath("cookies.txt");
  }
  void setSaving(bool on) { Prefs::SetValue<bool>(Prefs::FQ(Shell::SAVE_COOKIES), on); }
  static QStringList Names(const QList<QNetworkCookie>& cookies) {
    QStringList names;
    for (const QNetworkCookie& c : cookies) names << QString::fromUtf8(c.name() + "=" + c.value());
    return names;
  }

  QTemporaryDir scratch;
  QString file;
};

TEST_F(CookieJarTest, SavingOffReadsNothingAndWritesNothing) {
  const QByteArray old = "kept=1; domain=example.org; path=/\n";
  ASSERT_NO_FATAL_FAILURE(WriteFile(file, old));
  {
    QFile f(file);
    // Append opens the file for writing without emptying it, which setting its time requires.
    ASSERT_TRUE(f.open(QIODevice::Append));
    // A time far in the past gives away a save that writes the very same bytes, which comparing
    // the contents alone would miss.
    ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime));
  }
  setSaving(false);
  {
    // The block ends the jar before the file is checked, so a save on destruction would be noticed
    // as well as the explicit one.
    QXNetworkCookieJar jar;
    EXPECT_EQ(jar.cookieFilePath(), file);
    EXPECT_TRUE(jar.cookiesForUrl(kExample).isEmpty());
    // With a cookie in it the jar is not empty, so the untouched file is due to the setting and
    // not to the rule that an empty jar writes nothing.
    ASSERT_TRUE(jar.insertCookie(Cookie("set", "2")));
    jar.saveCookies();
  }
  EXPECT_EQ(ReadAll(file), old);
  EXPECT_EQ(QFileInfo(file).lastModified().toSecsSinceEpoch(), 1000000000);
}

TEST_F(CookieJarTest, TheFirstSaveMakesAPrivateFolderAndFile) {
  // None of the three folders exists yet, so the save has to make them all.
  setLocation(scratch.filePath("new/deeper/Cookies"));
  {
    LogCapture log("QXNetworkAccessManager");
    QXNetworkCookieJar jar;
    EXPECT_TRUE(jar.cookiesForUrl(kExample).isEmpty());
    EXPECT_TRUE(log.lines().contains("failed to open cookie file " + file + ", no cookies loaded"))
        << log.lines().join('\n').toStdString();
    // No call to saveCookies follows: the file checked below is written when the jar is destroyed,
    // with the cookies in the order they were inserted.
    ASSERT_TRUE(jar.insertCookie(Cookie("a", "1")));
    ASSERT_TRUE(jar.insertCookie(Cookie("b", "2")));
  }
  EXPECT_EQ(Mode(QFileInfo(file).absolutePath()), 0700);
  EXPECT_EQ(Mode(file), 0600);
  EXPECT_EQ(ReadAll(file), Cookie("a", "1").toRawForm() + "\n" + Cookie("b", "2").toRawForm() + "\n");
  // Nothing of the save is left beside the file.
  EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList("cookies.txt"));
}

TEST_F(CookieJarTest, LinesWithoutACookieAddNothingAndAnEmptyJarKeepsTheFile) {
  const QByteArray withCookies =
      "\n\n" + Cookie("a", "1").toRawForm() + "\n\n   \n" + Cookie("b", "2").toRawForm() + "\n\n";
  const QByteArray withoutCookies = "\n\n  \n\n";
  {
    ASSERT_NO_FATAL_FAILURE(WriteFile(file, withCookies));
    QXNetworkCookieJar jar;
    EXPECT_EQ(Names(jar.cookiesForUrl(kExample)), QStringList({"a=1", "b=2"}));
  }
  {
    // Writing replaces the previous contents, including what the first jar saved when it went.
    ASSERT_NO_FATAL_FAILURE(WriteFile(file, withoutCookies));
    QXNetworkCookieJar jar;
    EXPECT_TRUE(jar.cookiesForUrl(kExample).isEmpty());
    jar.saveCookies();
    // Checked here after the explicit save and once more after the block, when the jar's
    // destructor has had its turn.
    EXPECT_EQ(ReadAll(file), withoutCookies);
  }
  EXPECT_EQ(ReadAll(file), withoutCookies);
}

TEST_F(CookieJarTest, AFailedSaveKeepsWhatWasThereAndSaysSo) {
  // Runs as any user: a plain file where the folder should be, and a folder
  // where the file should be.
  ASSERT_NO_FATAL_FAILURE(WriteFile(scratch.filePath("plain"), "not a folder"));
  ASSERT_TRUE(QDir().mkpath(scratch.filePath("taken/cookies.txt")));
  // In the first case the folder cannot be made because its parent is a plain file; in the second
  // the file cannot be put in place because a folder has its name. Neither depends on permission
  // bits, which do not stop root.
  for (const QString& folder : {scratch.filePath("plain/Cookies"), scratch.filePath("taken")}) {
    SCOPED_TRACE(folder.toStdString());
    setLocation(folder);
    // Declared outside the jar's block so that it still listens when the jar's destructor tries to
    // save.
    LogCapture log("QXNetworkAccessManager");
    {
      QXNetworkCookieJar jar;
      ASSERT_TRUE(jar.insertCookie(Cookie("a", "1")));
    }
    EXPECT_TRUE(log.lines().contains("failed to open cookie file " + file + ", no cookies saved"))
        << log.lines().join('\n').toStdString();
    // The message may name the file, but no cookie's name and value may get into the log.
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains("a=1")) << line.toStdString();
  }
  EXPECT_EQ(ReadAll(scratch.filePath("plain")), "not a folder");
  EXPECT_TRUE(QFileInfo(scratch.filePath("taken/cookies.txt")).isDir());
  // A save that fails at its last step must not leave a partly written file of another name in the
  // folder.
  EXPECT_EQ(QDir(scratch.filePath("taken")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList("cookies.txt"));
}

TEST_F(CookieJarTest, APagesSessionCookieSurvivesARestart) {
  // The cookie has neither Expires nor Max-Age, which makes it a session cookie; the jar is
  // expected to write it to the file nonetheless.
  ScriptedHttp http([](const QByteArray&) {
    return Answer("200 OK", "Set-Cookie: session=s3cret; Path=/\r\n", "<html><body>hello</body></html>");
  });
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(http.port()));
  {
    // Made before the page, so destroyed after it: the page never holds a manager that is gone,
    // and the file is written by the end of the block.
    QXNetworkAccessManager manager(ws.get(), nullptr);
    // A jar of this test's settings; the manager owns it and saves it when
    // it goes.
    manager.setCookieJar(new QXNetworkCookieJar);
    QXWebPage page;
    page.setNetworkAccessManager(&manager);
    ASSERT_TRUE(AppletsTest::Load(&page, url));
    EXPECT_EQ(Names(manager.cookieJar()->cookiesForUrl(url)), QStringList("session=s3cret"));
  }
  EXPECT_TRUE(ReadAll(file).contains("session=s3cret"));
  EXPECT_EQ(Mode(file), 0600);
  QXNetworkCookieJar restarted;
  // A new jar that has seen no request can know the cookie only from the file.
  EXPECT_EQ(Names(restarted.cookiesForUrl(url)), QStringList("session=s3cret"));
}

// The jar with its whole list in reach.
struct OpenJar : QXNetworkCookieJar {
  using QXNetworkCookieJar::allCookies;
};

// A cookie of the host with a value of size bytes.
QNetworkCookie Sized(const QString& host, int n, int size = 1) {
  QNetworkCookie c(QStringLiteral("c%1").arg(n).toUtf8(), QByteArray(size, 'v'));
  c.setDomain(host);
  c.setPath(QStringLiteral("/"));
  return c;
}

TEST_F(CookieJarTest, ACookieAHostAndTheJarAreBoundedOnReceiptAndOnLoad) {
  // The jar may hold a host with or without a leading dot: setCookiesFromUrl stores one.example as
  // .one.example. Both spellings count as the same host.
  const auto hostCount = [](const QList<QNetworkCookie>& all, const QString& host) {
    return std::count_if(all.begin(), all.end(),
                         [&](const QNetworkCookie& c) { return c.domain() == host || c.domain() == "." + host; });
  };
  {
    OpenJar jar;
    // What a server sends.
    const QUrl one("http://one.example/");
    EXPECT_FALSE(jar.setCookiesFromUrl({Sized("one.example", 0, 8 * 1024 * 1024)}, one));
    // The bound of 4096 bytes covers name and value together: c0 with 4097 bytes makes 4099 and is
    // refused, while c1 below makes 4002 and is taken.
    EXPECT_FALSE(jar.setCookiesFromUrl({Sized("one.example", 0, 4097)}, one));
    EXPECT_TRUE(jar.setCookiesFromUrl({Sized("one.example", 1, 4000)}, one));
    QList<QNetworkCookie> many;
    // With c1 from above these are 69 cookies, c1 to c69. The host may keep 50, so the 19 oldest
    // go and c20 to c69 remain.
    for (int i = 2; i < 70; ++i) many << Sized("one.example", i);
    jar.setCookiesFromUrl(many, one);
    const QList<QNetworkCookie> all = jar.cookiesForUrl(one);
    EXPECT_EQ(all.size(), 50);
    EXPECT_EQ(all.last().name(), "c69") << "the newest stay";
    for (const QNetworkCookie& c : all) EXPECT_LE(c.name().size() + c.value().size(), 4096);
    // 70 hosts of 50 cookies and the 50 of one.example make 3550, which is 550 over the bound of
    // 3000. The oldest leave first: all of one.example, then those of h0 to h9.
    for (int h = 0; h < 70; ++h) {
      QList<QNetworkCookie> host;
      const QString name = QStringLiteral("h%1.example").arg(h);
      for (int i = 0; i < 50; ++i) host << Sized(name, i);
      jar.setCookiesFromUrl(host, QUrl("http://" + name + "/"));
    }
    EXPECT_EQ(jar.allCookies().size(), 3000);
    EXPECT_EQ(hostCount(jar.allCookies(), "h69.example"), 50);
    EXPECT_EQ(hostCount(jar.allCookies(), "one.example"), 0) << "the oldest go first";
    // The jar saves again when the block ends, which is before WriteFile below puts the other file
    // in its place. Without the block that last save would come after it.
    jar.saveCookies();
  }
  // A file written by hand, or by a program without the bounds.
  QByteArray lines;
  lines += Sized("big.example", 0, 8 * 1024 * 1024).toRawForm() + "\n";
  for (int i = 0; i < 80; ++i) lines += Sized("one.example", i).toRawForm() + "\n";
  // 3100 lines spread over 100 hosts give each 31. Only the last 3000 fit in the jar, so the lines
  // with i from 0 to 99 drop out, one for each host, and m99.example is left with 30.
  for (int i = 0; i < 3100; ++i) lines += Sized(QStringLiteral("m%1.example").arg(i % 100), i).toRawForm() + "\n";
  ASSERT_NO_FATAL_FAILURE(WriteFile(file, lines));
  OpenJar loaded;
  const QList<QNetworkCookie> all = loaded.allCookies();
  EXPECT_EQ(all.size(), 3000);
  EXPECT_EQ(hostCount(all, "big.example"), 0);
  EXPECT_LE(hostCount(all, "one.example"), 50);
  EXPECT_EQ(hostCount(all, "m99.example"), 30) << "the file's last lines are its newest";
}

// Pages may send cookies of ever new hosts, or one cookie again and again:
// the jar answers each on the GUI thread.
TEST_F(CookieJarTest, ManyHostsAndManyUpdatesAreQuick) {
  // If each answer walked through a full jar of 3000 cookies, the two loops together would make
  // some 600 million visits, enough to show in the time.
  const int n = 100000;
  OpenJar jar;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < n; ++i) {
    const QString host = QStringLiteral("h%1.example").arg(i);
    jar.setCookiesFromUrl({Sized(host, i)}, QUrl("http://" + host + "/"));
  }
  const QList<QNetworkCookie> one = jar.cookiesForUrl(QUrl("http://h99999.example/"));
  const QNetworkCookie tick = Sized("one.example", 0);
  // Name, domain and path stay the same, so each round replaces the one cookie instead of adding
  // another, and the last value is 99999.
  for (int i = 0; i < n; ++i) {
    QNetworkCookie c = tick;
    c.setValue(QByteArray::number(i));
    jar.setCookiesFromUrl({c}, QUrl("http://one.example/"));
  }
  const qint64 ms = timer.elapsed();
  // The limit covers both loops and is wide, so that a slow machine passes and only a cost that
  // grows with the jar fails.
  EXPECT_LT(ms, 15000) << "each answer takes a time that grows with the jar";
  EXPECT_EQ(Names(one), QStringList("c99999=v"));
  EXPECT_TRUE(jar.cookiesForUrl(QUrl("http://h0.example/")).isEmpty()) << "the oldest go first";
  EXPECT_EQ(Names(jar.cookiesForUrl(QUrl("http://one.example/"))), QStringList("c0=99999"));
  const QList<QNetworkCookie> all = jar.allCookies();
  ASSERT_EQ(all.size(), 3000);
  // The first loop leaves h97000 to h99999, which fills the jar. The first one.example cookie
  // pushes out h97000; the later updates add nothing, so nothing more is pushed out.
  EXPECT_EQ(all.first().domain(), ".h97001.example");
  EXPECT_EQ(all.last().domain(), ".one.example");
}

class ProxyPromptTest : public AppletsTest::Fixture {};

// Lets a request through only with the expected header line. Any other gets the 407 and its
// challenge, which makes Qt emit proxyAuthenticationRequired and so opens the prompt.
QByteArray ProxyAnswer(const QByteArray& head) {
  if (head.contains("\r\nProxy-Authorization: Basic dTpw\r\n")) return Answer("200 OK", "", "through");
  return Answer("407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"R\"\r\n", "denied");
}

TEST_F(ProxyPromptTest, OkRepeatsTheRequestWithTheCredentialsAndCancelFailsIt) {
  // With ok the proxy sees two requests, the refused one and its repeat with the credentials. With
  // cancel there is no repeat: the reply ends with the error and the body of the 407.
  const struct {
    const char* button;
    QNetworkReply::NetworkError error;
    QByteArray body;
    QString userAfter;
    int requests;
  } cases[] = {
      {"ok", QNetworkReply::NoError, "through", "u", 2},
      {"cancel", QNetworkReply::ProxyAuthenticationRequiredError, "denied", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // Made anew for each case, so heads counts that case alone, and before the manager and the
    // reply, so it outlives both.
    ScriptedHttp proxy(&ProxyAnswer);
    // A manager of its own: Qt keeps the credentials a manager was given.
    QXNetworkAccessManager manager(ws.get(), nullptr);
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    // A value the slot cannot deliver: after cancel both must be empty, and "unset" would show
    // that the slot never ran.
    QString userAfter = "unset", passwordAfter = "unset";
    // Connected after the manager's own slot, so it sees what the prompt left.
    QObject::connect(&manager, &QNetworkAccessManager::proxyAuthenticationRequired,
                     [&](const QNetworkProxy&, QAuthenticator* auth) {
                       userAfter = auth->user();
                       passwordAfter = auth->password();
                     });
    QString message;
    // The watch has to be in place before the request, because the modal prompt holds up the code
    // that opened it. The function fills in the fields before either button is clicked, so the
    // cancel case shows that typed text is dropped.
    GuiTest::ModalWatch watch(GuiTest::ClickButton(c.button, [&](QWidget* prompt) {
      message = GuiTest::TextOf(prompt, "message");
      prompt->findChild<QLineEdit*>("user")->setText("u");
      prompt->findChild<QLineEdit*>("password")->setText("p");
    }));
    // A name under .invalid never resolves, but behind an HTTP proxy the client need not look it
    // up: it sends the proxy the full address, as the heads checked below show.
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl("http://proxied.invalid/x"))));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return reply->isFinished(); }, 20000));
    // A second prompt would mean that the credentials from the first were not used.
    EXPECT_EQ(watch.seen(), 1);
    EXPECT_EQ(message, QStringLiteral("The server 127.0.0.1:%1 at R requires a username and password.")
                           .arg(proxy.port()));
    EXPECT_EQ(reply->error(), c.error) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), c.body);
    EXPECT_EQ(userAfter, c.userAfter);
    EXPECT_EQ(passwordAfter, c.userAfter.isEmpty() ? "" : "p");
    EXPECT_EQ(proxy.heads.size(), c.requests);
    for (const QByteArray& head : proxy.heads) EXPECT_TRUE(head.startsWith("GET http://proxied.invalid/x "));
  }
}

TEST_F(ProxyPromptTest, OnScreenThePromptNamesTheProxyAndTheRealm) {
  // A realm is only ever set by Qt: take one from a real 407.
  ScriptedHttp proxy(&ProxyAnswer);
  // Qt's own class, not the application's, so no prompt opens here. The slot only copies the
  // authenticator and leaves it unfilled, and the request ends with the refusal.
  QNetworkAccessManager plain;
  plain.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
  QAuthenticator fromProxy;
  QObject::connect(&plain, &QNetworkAccessManager::proxyAuthenticationRequired,
                   [&](const QNetworkProxy&, QAuthenticator* auth) { fromProxy = *auth; });
  std::unique_ptr<QNetworkReply> reply(plain.get(QNetworkRequest(QUrl("http://proxied.invalid/x"))));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return reply->isFinished(); }, 20000));
  ASSERT_EQ(fromProxy.realm(), "R");

  // The proxy differs from the one that was asked, so the message below shows that host and port
  // come from the first argument while the realm R comes from the authenticator.
  QXProxyPromptDialog prompt(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxyhost"), 80), &fromProxy,
                             nullptr);
  prompt.show();
  // Sizes and positions are final only once the window is laid out and on screen, so the
  // measurements below wait for it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
  const QImage shot = prompt.grab().toImage();
  EXPECT_FALSE(GuiTest::SaveGrab(&prompt).isEmpty());
  // The image is counted in device pixels and the widget in logical ones: at a ratio of 2 a prompt
  // of 400 by 200 gives 800 by 400.
  EXPECT_EQ(shot.size(), prompt.size() * prompt.devicePixelRatioF());

  EXPECT_EQ(prompt.windowTitle(), "Authentication Required");
  auto* message = prompt.findChild<QLabel*>("message");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), "The server proxyhost:80 at R requires a username and password.");
  EXPECT_TRUE(message->isVisible());
  EXPECT_TRUE(message->wordWrap());
  // Nothing of the message is cut off.
  EXPECT_GE(message->height(), message->heightForWidth(message->width()));
  // Keeps the message to four lines at most, so a prompt squeezed narrow fails even though its
  // whole text is visible.
  EXPECT_LE(message->heightForWidth(message->width()), 4 * message->fontMetrics().lineSpacing());
  auto* user = prompt.findChild<QLineEdit*>("user");
  auto* password = prompt.findChild<QLineEdit*>("password");
  ASSERT_NE(user, nullptr);
  ASSERT_NE(password, nullptr);
  EXPECT_TRUE(user->isVisible());
  EXPECT_TRUE(password->isVisible());
  EXPECT_EQ(user->text(), "");
  EXPECT_EQ(password->text(), "");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  auto* ok = prompt.findChild<QPushButton*>("ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_TRUE(ok->isDefault());
  EXPECT_NE(prompt.findChild<QPushButton*>("cancel"), nullptr);
  // The fields sit below the message, the buttons below the fields.
  EXPECT_LT(message->geometry().bottom(), user->mapTo(&prompt, QPoint(0, 0)).y());
  // Positions are mapped to the prompt because a field or button may sit in a container, where its
  // own y would count from the container's edge.
  EXPECT_LT(password->mapTo(&prompt, QPoint(0, 0)).y(), ok->mapTo(&prompt, QPoint(0, 0)).y());

  // Typed text is what the prompt hands on.
  QTest::keyClicks(user, "u");
  QTest::keyClicks(password, "p");
  EXPECT_EQ(prompt.user(), "u");
  EXPECT_EQ(prompt.password(), "p");
}

}  // namespace
