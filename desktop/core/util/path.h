// Path syntax of the desktop program for paths held in QStrings: depot
// paths ("//depot/..."), workspace paths ("//workspace/...") and local
// paths, with parents, elements, joins, common prefixes and the mapping
// between a workspace and its local root. Depot and workspace paths use "/"
// everywhere; local ones the platform's separator. All functions are static
// and reentrant.

#ifndef QX_DESKTOP_CORE_UTIL_PATH_H
#define QX_DESKTOP_CORE_UTIL_PATH_H

#include <QChar>
#include <QString>
#include <QStringList>

namespace Core {

enum PathSyntax { DepotPathSyntax = 1, ClientPathSyntax = 2, LocalPathSyntax = 3 };

class Path {
 public:
  // Delimiters and roots.
  static QChar VostrellDelimiter() { return QChar('/'); }
  static QChar LocalDelimiter();
  static bool IsLocalDelimiterWin();
  static QChar Delimiter(bool server);
  static QChar Delimiter(const QString& path);
  static QChar Delimiter(const char*) = delete;  // a literal would pick the bool form
  static const QString& DepotRootPath();
  static QString LocalRootPath();
  static bool IsDirSeparator(QChar c) { return c == QChar('/') || c == QChar('\\'); }
  static QString ToLocalSeparators(const QString& path);
  static QString ToVostrellSeparators(const QString& path);

  // Classification.
  static bool IsDepotPath(const QString& path);
  static bool IsLocalPath(const QString& path);
  static bool IsDepotRootPath(const QString& path);
  static bool IsLocalRootPath(const QString& path);
  static bool IsWindowsNullRootPath(const QString& path);
  static bool IsDriveLetter(const QString& path);
  static bool StartsWithDriveLetter(const QString& path);
  static bool IsLocalAbsolutePath(const QString& path);
  static bool IsClientPath(const QString& path, const QString& clientRoot);
  static bool IsClientRootPath(const QString& path, const QString& clientRoot);
  static bool IsStreamPath(const QString& path);
  static PathSyntax Syntax(const QString& path, const QString& clientRoot);

  // Trailing delimiters ("//" and paths ending in "//" have none).
  static bool HasTrailingDelimiter(const QString& path);
  static QString StripTrailingDelimiter(const QString& path);
  static QString ForceTrailingDelimiter(const QString& path, QChar d);
  static QString ForceTrailingDelimiter(const QString& path);
  static QString ForceTrailingLocalDelimiter(const QString& path);
  static QString ForceTrailingVostrellDelimiter(const QString& path);

  // Parents, elements and names; a part that does not exist is null.
  static QString ToParent(const QString& path);
  static QString ToParentDepotPath(const QString& path);
  static QString ToParentLocalPath(const QString& path);
  static QString LastElement(const QString& path, QChar d);
  static QStringList DepotPathToElementList(const QString& path);
  static QStringList LocalPathToElementList(const QString& path);
  static QString ToDepotName(const QString& path);
  static QString ToStreamName(const QString& path);
  // "//depot/main/dir/a.c" and "//depot/main/" lie in "//depot/main".
  static QString ToStreamPath(const QString& path);
  static int FindExtensionPosition(const QString& path);
  // Drops a trailing "#N"; "#head", "@..." stay.
  static QString StripRevisionSpecifier(const QString& path);

  // Joining and comparing.
  static QString PathConcat(const QString& a, const QString& b, const QChar& d);
  static QString LocalPathConcat(const QString& a, const QString& b);
  static QString DepotPathConcat(const QString& a, const QString& b);
  static QString CommonPath(const QString& a, const QString& b);
  static QString CommonPath(const QStringList& paths);
  static QString StripCommonPath(const QString& a, const QString& b, QChar d,
                                 Qt::CaseSensitivity cs);
  static bool UnderPath(const QString& path, const QString& root);
  static Qt::CaseSensitivity LocalFilesystemCaseSensitivity();
  static int CompareLocal(const QString& a, const QString& b);
  static QString LocalForceParent(const QString& parent, const QString& path);

  // Workspace mapping: workspace client has its files under the local root.
  static QString ClientRootPath(const QString& client);
  static QString LocalToClientPath(const QString& local, const QString& client, const QString& root);
  static QString ClientToLocalPath(const QString& clientPath, const QString& client,
                                   const QString& root);

  // A free-form name made usable as a workspace or folder name.
  static QString NameToFolder(QString name);
};

}  // namespace Core

#endif
