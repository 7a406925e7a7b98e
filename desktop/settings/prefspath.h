// Preference paths: which module file holds a setting ("ApplicationSettings.xml",
// or a file in a workspace folder "0123Clients/...") and its key ("a/b/c").
// Callers build them from literal texts with FQ, WS and RP; before a value
// is touched the path is checked against the fixed table of known modules,
// which also names the module's container (its top-level property list).
// A path that fails the check becomes an empty CheckedPath, which the
// preferences manager ignores. Values; the module table fills lazily
// without a lock, so paths are checked on the GUI thread.

#ifndef QX_DESKTOP_SETTINGS_PREFSPATH_H
#define QX_DESKTOP_SETTINGS_PREFSPATH_H

#include <QHash>
#include <QString>

#include "desktop/settings/propertylist.h"

namespace Prefs {

// Rewrites the key and file name of a "%:" path for a workspace scope.
typedef void (*WSKeyMaker)(const QString& scope, QString* key, QString* fileName);
extern WSKeyMaker sFnWSKeyMaker;

class Path {
 public:
  Path() = default;
  Path(const QString& filename, const QString& key) : file(filename), k(key) {}

  QString filename() const { return file; }
  QString key() const { return k; }
  bool isEmpty() const { return file.isEmpty() && k.isEmpty(); }
  // "file:key", the path's identity for hashing and listener matching.
  QString fullyQualifiedPath() const { return file + QLatin1Char(':') + k; }

  // "file:key"; anything after a second ":" is dropped.
  static Path FromFullyQualifiedPath(const char* text);
  // The argument fills the lowest-numbered "%N" after the text is split, so
  // a ":" in it stays where it is put.
  static Path FromFullyQualifiedPathWithArg(const char* text, const QString& arg);
  // "%:key" in the scope's workspace settings (the application settings
  // without a scope), or "%/file:key" in the scope's folder.
  static Path FromWorkspaceScopeAndPath(const QString& scope, const char* text);
  static Path FromWorkspaceScopeAndPathWithArg(const QString& scope, const char* text,
                                               const QString& arg);
  static Path FromRelative(const Path& base, const QString& relativeKey);
  static void SetWorkspaceKeyMaker(WSKeyMaker maker) { sFnWSKeyMaker = maker; }

 private:
  QString file;
  QString k;
};

bool operator==(const Path& a, const Path& b);
inline bool operator!=(const Path& a, const Path& b) { return !(a == b); }
uint qHash(const Path& path, uint seed = 0);

Path FQ(const char* text);
Path FQ(const char* text, const QString& arg);
Path WS(const QString& scope, const char* text);
Path WS(const QString& scope, const char* text, const QString& arg);
Path RP(const Path& base, const QString& relativeKey);
Path RP(const Path& base, const char* relativeKey);

class CheckedPath {
 public:
  CheckedPath() = default;
  // Checks the path; a rejected one is empty (with a debug line).
  CheckedPath(const Path& path);
  CheckedPath& operator=(const Path& path);

  bool empty() const { return file.isEmpty(); }
  const Path& path() const { return p; }
  QString key() const { return p.key(); }
  // The workspace folder ("0123Clients"), empty for the settings folder.
  QString subdir() const { return folder; }
  QString filename() const { return file; }
  QString containerName() const { return container; }

  // The key's top-level name ("%2F" read as "/") and the rest below it.
  GlobalPrefsKey ToGlobalPrefsKey() const;
  PrefsKey ToPrefsKey() const;

  // The container of a module file in a folder (empty: the settings
  // folder); empty when the table has no such module.
  static QString ContainerNameFor(const QString& subdir, const QString& filename);

 private:
  Path p;
  QString folder;
  QString file;
  QString container;
};

bool operator==(const CheckedPath& a, const CheckedPath& b);
inline bool operator!=(const CheckedPath& a, const CheckedPath& b) { return !(a == b); }
uint qHash(const CheckedPath& path, uint seed = 0);

}  // namespace Prefs

#endif
