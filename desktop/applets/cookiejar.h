// The one cookie jar of every applet page in the process, kept across runs
// in "cookies.txt" (one cookie a line, in full Set-Cookie form) in the
// folder the applet settings name, when they allow saving. Session cookies
// are kept too, so the folder is private (0700) and the file 0600; a save
// replaces the file whole or not at all. Whether to save and where are
// read once, when the jar loads. As web engines do, it keeps no cookie
// past 4 KB, at most 50 a host and 3,000 in all, the oldest going first; a
// file holding more loads as much. qx URLs get no cookies and keep none: a
// cookie goes by host alone, so a depot page's would reach every other
// server's pages and the web pages of its host (depot pages keep their
// state in web storage, which is per server). GUI thread only.

#ifndef QX_DESKTOP_APPLETS_COOKIEJAR_H
#define QX_DESKTOP_APPLETS_COOKIEJAR_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QString>
#include <QVector>
#include <map>

#include "desktop/shell/appletpermissions.h"

class QXNetworkCookieJar : public QNetworkCookieJar {
  Q_OBJECT
 public:
  // Loads the saved cookies.
  QXNetworkCookieJar();
  // Saves them.
  ~QXNetworkCookieJar() override;

  // The process's jar, made on the first call; whoever installs it gives it
  // a parent that outlives the managers.
  static QXNetworkCookieJar* getCookieJar();

  // Replaces the jar's cookies with the file's; none when saving is off or
  // the file cannot be read.
  void loadCookies();
  // Writes every cookie; an empty jar, or saving off, leaves the file alone.
  void saveCookies();

  // Where the cookies are kept, as the settings read at load give it.
  QString cookieFilePath() const;

  // None for a qx URL.
  QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
  // Refused for a qx URL.
  bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;
  // A cookie past the size refused; the oldest of its host or of the jar
  // dropped to make room. Quick whatever the jar holds.
  bool insertCookie(const QNetworkCookie& cookie) override;
  bool deleteCookie(const QNetworkCookie& cookie) override;

 protected:
  // Every cookie, the oldest first (the base's list is brought up to date
  // only when a URL's cookies are asked for).
  QList<QNetworkCookie> allCookies() const;

 private:
  // What names a cookie: a cookie of the same replaces it.
  struct Identity {
    QByteArray name;
    QString domain;
    QString path;
    bool operator==(const Identity& o) const { return name == o.name && domain == o.domain && path == o.path; }
  };
  friend uint qHash(const Identity& id, uint seed) { return qHash(id.name, seed) ^ qHash(id.domain, seed) ^ qHash(id.path, seed); }
  static Identity IdentityOf(const QNetworkCookie& cookie);

  // Keeps the cookie as the newest, in place of one of the same identity,
  // within the bounds of its host and the jar.
  void store(const QNetworkCookie& cookie);
  void drop(quint64 arrival);
  void clear();

  Shell::AppletPermissions permissions;
  // By arrival, the oldest first.
  std::map<quint64, QNetworkCookie> byArrival;
  QHash<Identity, quint64> arrivalOf;
  // The arrivals of each host's cookies, the oldest first.
  QHash<QString, QVector<quint64>> ofHost;
  quint64 nextArrival = 0;
  // The base's list lags behind.
  mutable bool stale = false;
};

#endif
