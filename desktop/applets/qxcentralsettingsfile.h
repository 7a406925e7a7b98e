// The central settings file of one shell workspace, the applets' side of
// the panes' CentralSettingsFile: where it was found and what it holds, the
// startup lines the diagnostics show, the resolution of the locations it
// names, and its entry points, each the value of the whole script evaluated
// afresh in a throw-away page with the key set. It also writes the
// "QXVOverrides" settings into the workspace's preferences.
//
// A load (init) asks the permissions table for the file, else takes the
// default file of the preferences, fetches it through the workspace's
// network manager (qx and https locations only; a local file only as the
// user's own default; each within the connection's wait bound), follows a
// bounded chain of redirects, and accepts
// the file only where the trust gate lets applets run: the program mode,
// the applets feature or super permission, the preferences, and the
// server's trust, asked once in the administration mode. It ends with one
// loaded(bool); a later init starts a new load and drops the replies of
// the old one. An accepted file gets a settings page holding its own
// QXJsApi object. A QObject child of its workspace, made with it. GUI
// thread only.

#ifndef QX_DESKTOP_APPLETS_QXCENTRALSETTINGSFILE_H
#define QX_DESKTOP_APPLETS_QXCENTRALSETTINGSFILE_H

#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantHash>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/gui/panes/centralsettingsfile.h"

class QWebPage;

namespace Shell {
class Workspace;
}

// A script array as its strings, a non-empty string as one; anything else
// (an empty string, a number, an object, undefined) as none.
QStringList VariantToList(const QVariant& value);

class QXCentralSettingsFile : public CentralSettingsFile {
  Q_OBJECT
 public:
  explicit QXCentralSettingsFile(Shell::Workspace* workspace);
  ~QXCentralSettingsFile() override;

  // The workspace's settings object when it is one of these; else null.
  static QXCentralSettingsFile* Of(const Shell::Workspace* workspace);

  // A load has ended and a file was accepted (its text is not empty).
  bool isLoaded() const override;
  // The accepted file's location and text; empty while none is.
  QString path() const { return mPath; }
  QString contents() const { return mContents; }
  Shell::Workspace* workspace() const { return mWorkspace; }

  void addStartupInfo(const QString& line) const { mStartupInfo << line; }
  void clearStartupInfo() { mStartupInfo.clear(); }
  QStringList startupInfo() const { return mStartupInfo; }
  // The startup lines, each escaped for HTML (they hold URLs, server texts
  // and script messages), joined with "<br>".
  QString diagnosticMessage() const;

  // A depot path as its qx address; a share (\\srv\x) with slashes; a qx,
  // file or http URL as it is (prefixes case-sensitive); anything else
  // resolved against the file accepted last.
  QUrl ensureAbsolutePath(const QString& location) const;

  // The script's value for the key; invalid until a file is accepted.
  QVariant entryPoints(const QString& key) const;
  QStringList entryPointsAsStrings(const QString& key) const override;
  // The evaluation whatever the loaded state (the redirect step asks before
  // the load has ended).
  QVariant entryPointsInternal(const QString& key) const;

  // The member of overrides named by the preference's part after ":", when
  // it has exactly the type; invalid otherwise.
  static QVariant readPrefValue(const QVariantHash& overrides, const char* prefName, QVariant::Type type);
  // Makes that value the override of the workspace's preference.
  void setOverride(const QVariantHash& overrides, const char* prefName, QVariant::Type type);
  // The "QXVOverrides" object: the connection limits, and the jobs column
  // switch kept for the end of the load.
  void applyOverrides(const QVariantHash& overrides);

  // What a load that accepted a file sets, and the end of every load.
  void acceptFile(const QString& text, const QString& location);
  void setLoaded(bool ok);

  // Starts a load; what an earlier one still awaits is dropped.
  void init();

  // The trust gate's steps; appletsTrustedForServer may ask the user.
  bool customizationsAllowed();
  bool appletsAllowedForServer(const QString& server);
  bool appletsTrustedForServer(const QString& server);
  bool appletsRefusedForServer(const QString& server);

  // The customisations for the diagnostics, entries escaped for HTML.
  QStringList customizationsList(const QString& indent) const;
  // message: the startup lines and the listing; the listing's line count.
  int customizationsMessage(QString& message) const;

  // The accepted file's page and its object; null before.
  QXWebPage* settingsPage() const { return mSettingsPage; }
  StrongBox* jsApi() const { return mJsApi; }
  bool usingDefaultFile() const { return mUsingDefaultFile; }

  // A chain of redirects ends after this many in one load.
  static const int kMaxRedirects = 10;
  // A larger file is refused as it arrives: a file of settings is a few
  // kilobytes, and every entry point query evaluates it whole.
  static const qint64 kMaxFileBytes = 4 * 1024 * 1024;

 signals:
  // The throw-away page of one evaluation, ready and about to run the
  // script; it is gone once the evaluation returns.
  void evaluating(QWebPage* page) const;

 private:
  void onPathFound(const QString& path, int line);
  // Whether the location may be read; if not, ends the load.
  bool mayRead(const QUrl& url);
  void loadFile(const QUrl& url);
  // A redirect within the bound; ends the load (false) beyond it.
  bool followRedirect(const QUrl& url);
  void fileRequestFinished(QNetworkReply* reply, int generation);
  void fileRequestError(QNetworkReply* reply, QNetworkReply::NetworkError code, int generation);
  void onLoaded(const QString& text, const QString& location);
  // False when a redirect was followed; location is the file's own.
  bool parseJson(const QString& json, const QString& location);
  bool redirected();
  void setCentralSettingsFile(const QString& text, const QString& location);
  bool passesGate();
  void replaceSettingsPage();
  void handleJavaScriptWindowObjectCleared();

  Shell::Workspace* const mWorkspace;
  bool mLoadDone = false;
  QString mPath;
  QString mContents;
  // Evaluations add script messages from const entry point calls.
  mutable QStringList mStartupInfo;
  mutable bool mConsoleErrorReported = false;
  QVariant mDisableJobsColumn = false;
  bool mUsingDefaultFile = false;
  bool mServerCheckDone = false;
  // The only file: URL a load may read, the user's own default file.
  QUrl mDefaultFileUrl;
  // Every init counts one; replies carry the count they were made under.
  int mGeneration = 0;
  int mRedirects = 0;
  QSet<QUrl> mVisited;
  QPointer<QXWebPage> mSettingsPage;
  QPointer<StrongBox> mJsApi;
};

#endif
