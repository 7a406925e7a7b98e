// Application-wide settings read through typed operations: the consent to
// run applets and the web engine's cookie, storage and proxy settings; the
// log, fixed-pitch and application fonts; and the merge tool's cached
// path. All live in "ApplicationSettings.xml". AppletPermissions is a plain
// value; nothing here keeps state between calls. GUI thread only.

#ifndef QX_DESKTOP_SHELL_APPLETPERMISSIONS_H
#define QX_DESKTOP_SHELL_APPLETPERMISSIONS_H

#include <QFont>
#include <QString>
#include <QStringList>

namespace Shell {

extern const char* const ALLOW_APPLETS;
extern const char* const TRUSTED_SERVERS;
extern const char* const REFUSED_SERVERS;
extern const char* const SAVE_COOKIES;
extern const char* const COOKIES_LOCATION;
extern const char* const DATABASE_ENABLED;
extern const char* const DATABASE_LOCATION;
extern const char* const PROXY_SERVER;
extern const char* const PROXY_PORT;
extern const char* const PROXY_ENABLED;
extern const char* const CACHED_INTERNAL_MERGE_PATH;

class AppletPermissions {
 public:
  AppletPermissions() = default;

  // The default locations lie in the application object's settings folder.
  void restore();
  // The proxy switch goes last: its listener then finds server and port.
  void save() const;

  bool appletsAllowed() const { return mAppletsAllowed; }
  void setAppletsAllowed(bool on) { mAppletsAllowed = on; }
  QStringList trustedServers() const { return mTrusted; }
  QStringList refusedServers() const { return mRefused; }
  // A server in both lists (saved so earlier) counts as refused only.
  bool isTrustedServer(const QString& server) const;
  bool isRefusedServer(const QString& server) const { return mRefused.contains(server); }
  void setTrustedServers(const QStringList& servers) { mTrusted = servers; }
  void setRefusedServers(const QStringList& servers) { mRefused = servers; }
  // Exact comparison; the server leaves the other list.
  void addTrustedServer(const QString& server);
  void addRefusedServer(const QString& server);
  bool saveCookiesEnabled() const { return mSaveCookies; }
  void setSaveCookies(bool on) { mSaveCookies = on; }
  QString cookiesLocation() const { return mCookiesLocation; }
  bool databaseEnabled() const { return mDatabaseEnabled; }
  void setDatabaseEnabled(bool on) { mDatabaseEnabled = on; }
  QString databaseLocation() const { return mDatabaseLocation; }
  bool proxyEnabled() const { return mProxyEnabled; }
  void setProxyEnabled(bool on) { mProxyEnabled = on; }
  QString proxyServer() const { return mProxyServer; }
  void setProxyServer(const QString& server) { mProxyServer = server; }
  QString proxyPort() const { return mProxyPort; }
  void setProxyPort(const QString& port) { mProxyPort = port; }

 private:
  bool mAppletsAllowed = false;
  QStringList mTrusted;
  QStringList mRefused;
  bool mSaveCookies = true;
  QString mCookiesLocation;
  bool mDatabaseEnabled = true;
  QString mDatabaseLocation;
  bool mProxyEnabled = false;
  QString mProxyServer;
  QString mProxyPort;
};

namespace Fonts {

extern const char* const LOG_FONT;
extern const char* const FIXED_FONT;
extern const char* const APPLICATION_FONT;

// QFont::ForceIntegerMetrics, which Qt 5.15 still honours but names
// deprecated: the log's columns line up only with whole-pixel advances.
constexpr QFont::StyleStrategy kIntegerMetrics = static_cast<QFont::StyleStrategy>(0x0400);

// Stored, else the application's font; with integer metrics either way.
QFont logFont();
void setLogFont(const QFont& font);
void removeLogFont();
// Stored, else the platform's fixed-pitch family at 9 points.
QFont fixedFont();
void setFixedFont(const QFont& font);
QFont applicationFont();
void setApplicationFont(const QFont& font);

}  // namespace Fonts

namespace ResourcePathFinder {
// The platform's answer; the cached path is stored back in any case.
QString qxMergePath();
}  // namespace ResourcePathFinder

}  // namespace Shell

#endif
