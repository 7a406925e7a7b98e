// The one cookie jar of every applet page in the process, kept across runs
// in "cookies.txt" (one cookie a line, in full Set-Cookie form) in the
// folder the applet settings name, when they allow saving. Session cookies
// are kept too, so the folder is private (0700) and the file 0600; a save
// replaces the file whole or not at all. Whether to save and where are
// read once, when the jar loads. As web engines do, it keeps no cookie
// past 4 KB, at most 50 a host and 3,000 in all, the newest first; a file
// holding more loads as much. GUI thread only.

#ifndef QX_DESKTOP_APPLETS_COOKIEJAR_H
#define QX_DESKTOP_APPLETS_COOKIEJAR_H

#include <QNetworkCookieJar>
#include <QString>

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

  // A cookie past the size refused; the oldest of its host or of the jar
  // dropped to make room.
  bool insertCookie(const QNetworkCookie& cookie) override;

 private:
  Shell::AppletPermissions permissions;
};

#endif
