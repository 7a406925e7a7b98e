#include "desktop/applets/cookiejar.h"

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

QPointer<QXNetworkCookieJar> gJar;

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
  setAllCookies(cookies);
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
