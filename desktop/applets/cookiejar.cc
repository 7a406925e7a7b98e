#include "desktop/applets/cookiejar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkCookie>
#include <QPointer>
#include <QSaveFile>

#include "desktop/core/util/debuglog.h"

namespace {

const char kCategory[] = "QXNetworkAccessManager";
DebugLog::Category* const gCategory = DebugLog::GetCategory(kCategory);
const char kFileName[] = "cookies.txt";

QPointer<QXNetworkCookieJar> gJar;

const int kMaxCookieBytes = 4096;
const int kMaxPerHost = 50;
const int kMaxCookies = 3000;

bool TooBig(const QNetworkCookie& cookie) { return cookie.name().size() + cookie.value().size() > kMaxCookieBytes; }

QString HostOf(const QNetworkCookie& cookie) {
  QString host = cookie.domain().toLower();
  if (host.startsWith(QLatin1Char('.'))) host.remove(0, 1);
  return host;
}

// Drops what is too big, then all but the newest (the last) of each host and
// of the jar; whether anything went.
bool Bound(QList<QNetworkCookie>& cookies) {
  QHash<QString, int> perHost;
  QList<QNetworkCookie> kept;
  for (int i = cookies.size() - 1; i >= 0 && kept.size() < kMaxCookies; --i) {
    const QNetworkCookie& cookie = cookies.at(i);
    int& count = perHost[HostOf(cookie)];
    if (TooBig(cookie) || count >= kMaxPerHost) continue;
    ++count;
    kept.prepend(cookie);
  }
  if (kept.size() == cookies.size()) return false;
  cookies = kept;
  return true;
}

// Only the path goes to the log, never a cookie.
void LogFailure(const QString& path, const char* what) {
  if (gCategory->passes(1))
    DebugLog::Write(1, kCategory, QStringLiteral("failed to open cookie file ") + path + QLatin1String(what));
}

}  // namespace

QXNetworkCookieJar::QXNetworkCookieJar() : QNetworkCookieJar(nullptr) { loadCookies(); }

QXNetworkCookieJar::~QXNetworkCookieJar() { saveCookies(); }

QXNetworkCookieJar* QXNetworkCookieJar::getCookieJar() {
  if (!gJar) gJar = new QXNetworkCookieJar;
  return gJar;
}

QString QXNetworkCookieJar::cookieFilePath() const {
  return QDir(permissions.cookiesLocation()).absoluteFilePath(QLatin1String(kFileName));
}

void QXNetworkCookieJar::loadCookies() {
  QList<QNetworkCookie> cookies;
  permissions.restore();
  if (!permissions.saveCookiesEnabled()) {
    setAllCookies(cookies);
    return;
  }
  const QString path = cookieFilePath();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    LogFailure(path, ", no cookies loaded");
    setAllCookies(cookies);
    return;
  }
  while (!file.atEnd()) {
    const QByteArray line = file.readLine();
    if (!line.isEmpty()) cookies += QNetworkCookie::parseCookies(line);
  }
  Bound(cookies);
  setAllCookies(cookies);
}

bool QXNetworkCookieJar::insertCookie(const QNetworkCookie& cookie) {
  if (TooBig(cookie) || !QNetworkCookieJar::insertCookie(cookie)) return false;
  QList<QNetworkCookie> cookies = allCookies();
  const QString host = HostOf(cookie);
  int ofHost = 0;
  for (const QNetworkCookie& c : cookies) ofHost += c.domain().endsWith(host, Qt::CaseInsensitive) && HostOf(c) == host;
  if ((cookies.size() > kMaxCookies || ofHost > kMaxPerHost) && Bound(cookies)) setAllCookies(cookies);
  return true;
}

void QXNetworkCookieJar::saveCookies() {
  const QList<QNetworkCookie> cookies = allCookies();
  if (cookies.isEmpty() || !permissions.saveCookiesEnabled()) return;
  const QString path = cookieFilePath();
  const QString folder = QFileInfo(path).absolutePath();
  if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // Written beside the old file and renamed over it: a crash or a full disk
  // keeps the old cookies.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    LogFailure(path, ", no cookies saved");
    return;
  }
  for (const QNetworkCookie& cookie : cookies) {
    file.write(cookie.toRawForm(QNetworkCookie::Full));
    file.write("\n");
  }
  if (!file.commit()) LogFailure(path, ", no cookies saved");
}
