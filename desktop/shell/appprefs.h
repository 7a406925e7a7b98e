// Two display preferences that file views read for every row (show file
// types, show file revisions), cached and kept current through change
// notices; whether an open workspace is reused for a repeated connection;
// and the five most recent connections, newest first. GUI thread only.

#ifndef QX_DESKTOP_SHELL_APPPREFS_H
#define QX_DESKTOP_SHELL_APPPREFS_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Prefs {
class Manager;
class Path;
}

namespace Gui {

class Workspace;

extern const char* const SHOW_FILE_TYPES;
extern const char* const SHOW_FILE_REVISIONS;
extern const char* const REASSOCIATE_WS;
extern const char* const RECENT_CONNECTIONS;
// Minutes, per connection; 0 is off.
extern const char* const REFRESH_RATE;
extern const char* const USE_SERVER_TIMEZONE;
// Whether file icons mark a workspace file that differs from its revision.
extern const char* const USE_DISTINCT_ICON_FOR_MODIFIED_FILES;

class AppPrefs : public QObject {
  Q_OBJECT
 public:
  // Also after the preferences manager was replaced: the switches are read
  // again from the current one and followed there.
  static void Init();
  static bool ShowFileTypes();
  static bool ShowFileRevisions();
  // The workspace must have its store.
  static bool ReuseWorkspace(Workspace* workspace);

 private slots:
  void prefChanged(const Prefs::Path* path, const QVariant& oldValue, const QVariant& newValue);

 private:
  AppPrefs();

  QPointer<Prefs::Manager> mManager;
};

// Serialized connection configurations, newest first.
QStringList GetRecentConnections();
// At the head, once, keeping at most five; an empty text changes nothing.
void AddRecentConnection(const QString& connection);

}  // namespace Gui

#endif
