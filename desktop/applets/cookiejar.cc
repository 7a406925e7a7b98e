/*
 * Keeps the cookies under three linked indexes: arrival number, identity and host. store() and
 * drop() change all three together and mark the base class's list stale, and cookiesForUrl()
 * rebuilds that list only when a URL is next asked for, so a run of insertions costs no rebuild.
 * Loading comes first, at construction, because it restores the settings that decide whether and
 * where the destructor's save writes.
 */
#include "desktop/applets/cookiejar.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QPointer>
#include <QSaveFile>

#include "desktop/core/util/debuglog.h"

namespace {

const char kCategory[] = "QXNetworkAccessManager";
DebugLog::Category* const gCategory = DebugLog::GetCategory(kCategory);
const char kFileName[] = "cookies.txt";

// Goes null by itself when the jar's parent deletes it, so a later getCookieJar() makes a new jar
// that reads the file again instead of returning a dangling pointer.
QPointer<QXNetworkCookieJar> gJar;

const int kMaxCookieBytes = 4096;
const int kMaxPerHost = 50;
const int kMaxCookies = 3000;

const char kQxScheme[] = "qx";

// Counts name and value in bytes, not the attributes: a 96-byte name with a 4000-byte value makes
// 4096 and is kept, one byte more is refused.
bool TooBig(const QNetworkCookie& cookie) { return cookie.name().size() + cookie.value().size() > kMaxCookieBytes; }

// ".Example.com" and "example.com" both give "example.com", so they share one host's limit, though
// IdentityOf() keeps them apart as two cookies.
QString HostOf(const QNetworkCookie& cookie) {
  QString host = cookie.domain().toLower();
  if (host.startsWith(QLatin1Char('.'))) host.remove(0, 1);
  return host;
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

QXNetworkCookieJar::Identity QXNetworkCookieJar::IdentityOf(const QNetworkCookie& cookie) {
  return Identity{cookie.name(), cookie.domain(), cookie.path()};
}

void QXNetworkCookieJar::clear() {
  byArrival.clear();
  arrivalOf.clear();
  ofHost.clear();
  stale = true;
}

// Takes the cookie out of all three indexes; an unknown arrival changes nothing. The map entry is
// erased last, since its identity and host are read from it.
void QXNetworkCookieJar::drop(quint64 arrival) {
  const auto it = byArrival.find(arrival);
  if (it == byArrival.end()) return;
  arrivalOf.remove(IdentityOf(it->second));
  const QString host = HostOf(it->second);
  QVector<quint64>& arrivals = ofHost[host];
  arrivals.removeOne(arrival);
  if (arrivals.isEmpty()) ofHost.remove(host);
  byArrival.erase(it);
  stale = true;
}

// A replaced cookie is dropped first and gets a new arrival number, so rewriting a cookie makes it
// the newest and does not count twice against the limits.
void QXNetworkCookieJar::store(const QNetworkCookie& cookie) {
  const Identity id = IdentityOf(cookie);
  const auto same = arrivalOf.constFind(id);
  if (same != arrivalOf.constEnd()) drop(same.value());
  const quint64 arrival = nextArrival++;
  byArrival.emplace(arrival, cookie);
  arrivalOf.insert(id, arrival);
  // Looked up after the drop above, which may have removed this host's entry and would leave an
  // earlier reference dangling.
  QVector<quint64>& arrivals = ofHost[HostOf(cookie)];
  arrivals.append(arrival);
  if (arrivals.size() > kMaxPerHost) drop(arrivals.first());
  // Arrival numbers only grow, so the map's first entry is the jar's oldest: the 3001st cookie
  // pushes that one out, whatever its host.
  if (byArrival.size() > size_t(kMaxCookies)) drop(byArrival.begin()->first);
  stale = true;
}

QList<QNetworkCookie> QXNetworkCookieJar::allCookies() const {
  QList<QNetworkCookie> cookies;
  cookies.reserve(int(byArrival.size()));
  for (const auto& entry : byArrival) cookies.append(entry.second);
  return cookies;
}

void QXNetworkCookieJar::loadCookies() {
  clear();
  permissions.restore();
  if (!permissions.saveCookiesEnabled()) return;
  const QString path = cookieFilePath();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    LogFailure(path, ", no cookies loaded");
    return;
  }
  // The file's last lines are its newest; expired cookies load too.
  while (!file.atEnd()) {
    const QByteArray line = file.readLine();
    if (line.isEmpty()) continue;
    for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line))
      if (!TooBig(cookie)) store(cookie);
  }
}

QList<QNetworkCookie> QXNetworkCookieJar::cookiesForUrl(const QUrl& url) const {
  if (url.scheme() == QLatin1String(kQxScheme)) return QList<QNetworkCookie>();
  if (stale) {
    // The base's matching, over the base's list.
    const_cast<QXNetworkCookieJar*>(this)->setAllCookies(allCookies());
    stale = false;
  }
  return QNetworkCookieJar::cookiesForUrl(url);
}

bool QXNetworkCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) {
  if (url.scheme() == QLatin1String(kQxScheme)) return false;
  // The base builds on insertCookie() for each cookie it accepts, so the size and count limits
  // hold here too.
  return QNetworkCookieJar::setCookiesFromUrl(cookies, url);
}

bool QXNetworkCookieJar::insertCookie(const QNetworkCookie& cookie) {
  if (TooBig(cookie)) return false;
  // One already expired only deletes, as the base jar has it.
  if (!cookie.isSessionCookie() && cookie.expirationDate() < QDateTime::currentDateTimeUtc()) {
    deleteCookie(cookie);
    return false;
  }
  store(cookie);
  return true;
}

bool QXNetworkCookieJar::deleteCookie(const QNetworkCookie& cookie) {
  const auto it = arrivalOf.constFind(IdentityOf(cookie));
  if (it == arrivalOf.constEnd()) return false;
  drop(it.value());
  return true;
}

void QXNetworkCookieJar::saveCookies() {
  if (byArrival.empty() || !permissions.saveCookiesEnabled()) return;
  const QString path = cookieFilePath();
  const QString folder = QFileInfo(path).absolutePath();
  if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // Written beside the old file and renamed over it: a crash or a full disk
  // keeps the old cookies.
  QSaveFile file(path);
  // Permissions are narrowed before the first cookie is written.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    LogFailure(path, ", no cookies saved");
    return;
  }
  for (const auto& entry : byArrival) {
    file.write(entry.second.toRawForm(QNetworkCookie::Full));
    file.write("\n");
  }
  // commit() also fails if an earlier write did, which is why the writes above go unchecked.
  if (!file.commit()) LogFailure(path, ", no cookies saved");
}
