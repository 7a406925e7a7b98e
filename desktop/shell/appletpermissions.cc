/*
 * Maps typed calls onto reads and writes of stored settings. For permissions the path is
 * restore(), then changes to the copy in memory through the setters and add methods, then save();
 * until save() the store keeps its old values. The fonts and the merge path have no such copy:
 * their functions go to the store on each call, so a change shows at the next read.
 */
#include "desktop/shell/appletpermissions.h"

#include <QApplication>

#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/application.h"

namespace Shell {

const char* const ALLOW_APPLETS = "ApplicationSettings.xml:CustomizationsServer/AllowAllVostrellApplets";
const char* const TRUSTED_SERVERS = "ApplicationSettings.xml:CustomizationsServer/TrustedServers";
const char* const REFUSED_SERVERS = "ApplicationSettings.xml:CustomizationsServer/RefusedServers";
const char* const SAVE_COOKIES = "ApplicationSettings.xml:CustomizationsServer/SaveCookies";
const char* const COOKIES_LOCATION = "ApplicationSettings.xml:CustomizationsServer/CookiesLocation";
const char* const DATABASE_ENABLED = "ApplicationSettings.xml:CustomizationsServer/DatabaseEnabled";
const char* const DATABASE_LOCATION = "ApplicationSettings.xml:CustomizationsServer/DatabaseLocation";
const char* const PROXY_SERVER = "ApplicationSettings.xml:CustomizationsServer/Proxy/Server";
const char* const PROXY_PORT = "ApplicationSettings.xml:CustomizationsServer/Proxy/Port";
const char* const PROXY_ENABLED = "ApplicationSettings.xml:CustomizationsServer/Proxy/Enabled";
const char* const CACHED_INTERNAL_MERGE_PATH = "ApplicationSettings.xml:CachedInternalMergePath";

namespace {

// The folder comes from the application object when there is one and from the platform otherwise,
// so default locations can be worked out without that object. The name is only joined to the
// folder; the join creates nothing on disk.
QString InSettingsFolder(const char* name) {
  const QDir dir = Application::dApp ? Application::dApp->getConfigDir() : Platform::ConfigDir();
  return dir.absoluteFilePath(QLatin1String(name));
}

constexpr int kFixedPointSize = 9;

}  // namespace

// Replaces every field. The defaults equal the member initialisers except for the two locations,
// which are empty in a fresh object and become folder paths here.
void AppletPermissions::restore() {
  using Prefs::FQ;
  mAppletsAllowed = Prefs::Value<bool>(FQ(ALLOW_APPLETS), false);
  mTrusted = Prefs::Value<QStringList>(FQ(TRUSTED_SERVERS), QStringList());
  mRefused = Prefs::Value<QStringList>(FQ(REFUSED_SERVERS), QStringList());
  mSaveCookies = Prefs::Value<bool>(FQ(SAVE_COOKIES), true);
  mCookiesLocation = Prefs::Value<QString>(FQ(COOKIES_LOCATION), InSettingsFolder("Cookies"));
  mDatabaseEnabled = Prefs::Value<bool>(FQ(DATABASE_ENABLED), true);
  mDatabaseLocation = Prefs::Value<QString>(FQ(DATABASE_LOCATION), InSettingsFolder("OfflineStorage"));
  mProxyServer = Prefs::Value<QString>(FQ(PROXY_SERVER), QString());
  mProxyPort = Prefs::Value<QString>(FQ(PROXY_PORT), QString());
  mProxyEnabled = Prefs::Value<bool>(FQ(PROXY_ENABLED), false);
}

// Writes all ten fields, changed or not. Call restore() first: a fresh object saved directly would
// replace the stored server lists with empty ones and both locations with empty paths.
void AppletPermissions::save() const {
  using Prefs::FQ;
  Prefs::SetValue<bool>(FQ(ALLOW_APPLETS), mAppletsAllowed);
  Prefs::SetValue<QStringList>(FQ(TRUSTED_SERVERS), mTrusted);
  Prefs::SetValue<QStringList>(FQ(REFUSED_SERVERS), mRefused);
  Prefs::SetValue<bool>(FQ(SAVE_COOKIES), mSaveCookies);
  Prefs::SetValue<QString>(FQ(COOKIES_LOCATION), mCookiesLocation);
  Prefs::SetValue<bool>(FQ(DATABASE_ENABLED), mDatabaseEnabled);
  Prefs::SetValue<QString>(FQ(DATABASE_LOCATION), mDatabaseLocation);
  Prefs::SetValue<QString>(FQ(PROXY_SERVER), mProxyServer);
  Prefs::SetValue<QString>(FQ(PROXY_PORT), mProxyPort);
  Prefs::SetValue<bool>(FQ(PROXY_ENABLED), mProxyEnabled);
}

// A server in neither list is neither trusted nor refused, so a false result here does not mean
// refusal; ask isRefusedServer() for that.
bool AppletPermissions::isTrustedServer(const QString& server) const {
  return mTrusted.contains(server) && !mRefused.contains(server);
}

// The check keeps a repeated call from adding a second entry. removeAll() is used because
// setRefusedServers() takes a list as it is, possibly with duplicates: adding "a" with refused {a,
// b, a} leaves {b}.
void AppletPermissions::addTrustedServer(const QString& server) {
  if (!mTrusted.contains(server)) mTrusted.append(server);
  mRefused.removeAll(server);
}

void AppletPermissions::addRefusedServer(const QString& server) {
  if (!mRefused.contains(server)) mRefused.append(server);
  mTrusted.removeAll(server);
}

namespace Fonts {

const char* const LOG_FONT = "ApplicationSettings.xml:Fonts/LogFont";
const char* const FIXED_FONT = "ApplicationSettings.xml:Fonts/FixedFont";
const char* const APPLICATION_FONT = "ApplicationSettings.xml:Fonts/ApplicationFont";

QFont logFont() {
  QFont font = Prefs::Value<QFont>(Prefs::FQ(LOG_FONT), QApplication::font());
  // Set after the lookup because a stored font need not carry the strategy; setLogFont() stores
  // its font as given.
  font.setStyleStrategy(kIntegerMetrics);
  return font;
}
void setLogFont(const QFont& font) { Prefs::SetValue<QFont>(Prefs::FQ(LOG_FONT), font); }
// With nothing stored, logFont() follows QApplication::font() again.
void removeLogFont() { Prefs::RemoveVariant(Prefs::FQ(LOG_FONT)); }

QFont fixedFont() {
  // Only the family is taken from the platform's font; its own size, weight and slant are dropped.
  QFont fallback(Platform::DefaultFixedPitchFont().family(), kFixedPointSize, QFont::Normal, false);
  return Prefs::Value<QFont>(Prefs::FQ(FIXED_FONT), fallback);
}
void setFixedFont(const QFont& font) { Prefs::SetValue<QFont>(Prefs::FQ(FIXED_FONT), font); }

// The default QFont() is Qt's current application font.
QFont applicationFont() { return Prefs::Value<QFont>(Prefs::FQ(APPLICATION_FONT), QFont()); }
void setApplicationFont(const QFont& font) { Prefs::SetValue<QFont>(Prefs::FQ(APPLICATION_FONT), font); }

}  // namespace Fonts

namespace ResourcePathFinder {

QString qxMergePath() {
  QString cached = Prefs::Value<QString>(Prefs::FQ(CACHED_INTERNAL_MERGE_PATH), QString());
  // The platform call gets the cached path by address and may change it, which is why the variable
  // is written back afterwards rather than the returned path.
  const QString path = Platform::QXMergePath(&cached);
  Prefs::SetValue<QString>(Prefs::FQ(CACHED_INTERNAL_MERGE_PATH), cached);
  return path;
}

}  // namespace ResourcePathFinder

}  // namespace Shell
