#include "desktop/core/util/path.h"

#include <algorithm>

#include "desktop/core/util/platform.h"
#include "desktop/core/util/stringutil.h"

namespace Core {

namespace {

// The index of the last d at or before from; -1 when from is negative
// (QString would count a negative start from the end).
int LastIndexBefore(const QString& path, QChar d, int from) {
  return from < 0 ? -1 : path.lastIndexOf(d, from);
}

// Where the backward search of the parent functions starts: before the last
// character, or one further back past a trailing delimiter.
int ParentSearchStart(const QString& path) {
  return path.length() - (Path::HasTrailingDelimiter(path) ? 3 : 2);
}

}  // namespace

QChar Path::LocalDelimiter() { return Platform::Separator(); }

bool Path::IsLocalDelimiterWin() { return LocalDelimiter() == QChar('\\'); }

QChar Path::Delimiter(bool server) { return server ? VostrellDelimiter() : LocalDelimiter(); }

QChar Path::Delimiter(const QString& path) { return Delimiter(IsDepotPath(path)); }

const QString& Path::DepotRootPath() {
  static const QString root = QStringLiteral("//");
  return root;
}

QString Path::LocalRootPath() { return QString(LocalDelimiter()); }

QString Path::ToLocalSeparators(const QString& path) { return Platform::ToNativeSeparators(path); }

QString Path::ToVostrellSeparators(const QString& path) {
  return Platform::FromNativeSeparators(path);
}

bool Path::IsDepotPath(const QString& path) { return path.startsWith(DepotRootPath()); }

bool Path::IsLocalPath(const QString& path) { return !path.isEmpty() && !IsDepotPath(path); }

bool Path::IsDepotRootPath(const QString& path) { return path == DepotRootPath(); }

bool Path::IsLocalRootPath(const QString& path) { return path == LocalRootPath(); }

bool Path::IsWindowsNullRootPath(const QString& path) {
  return IsLocalDelimiterWin() && path == QLatin1String("\\");
}

bool Path::IsDriveLetter(const QString& path) {
  const int n = path.length();
  if (n != 2 && n != 3) return false;
  return path[0].isLetter() && path[1] == QChar(':') && (n == 2 || path[2] == QChar('\\'));
}

bool Path::StartsWithDriveLetter(const QString& path) { return IsDriveLetter(path.left(2)); }

bool Path::IsLocalAbsolutePath(const QString& path) {
  if (Platform::ID() != Platform::WindowsID) return path.startsWith(QChar('/'));
  // A single "\" (the level above the drives), or a letter, ":" and more.
  if (path == QLatin1String("\\")) return true;
  if (path.length() < 3 || path[1] != QChar(':')) return false;
  const ushort c = path[0].unicode();
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool Path::IsClientPath(const QString& path, const QString& clientRoot) {
  return !path.isEmpty() && !clientRoot.isEmpty() && path.startsWith(clientRoot);
}

bool Path::IsClientRootPath(const QString& path, const QString& clientRoot) {
  return ForceTrailingVostrellDelimiter(path) == clientRoot;
}

bool Path::IsStreamPath(const QString& path) { return path == ToStreamPath(path); }

PathSyntax Path::Syntax(const QString& path, const QString& clientRoot) {
  if (path.isEmpty()) return LocalPathSyntax;
  if (IsClientPath(path, clientRoot)) return ClientPathSyntax;
  if (IsDepotPath(path)) return DepotPathSyntax;
  return LocalPathSyntax;
}

bool Path::HasTrailingDelimiter(const QString& path) {
  if (path.isEmpty()) return false;
  if (path.endsWith(QChar('\\'))) return true;
  if (!path.endsWith(QChar('/'))) return false;
  return !path.endsWith(DepotRootPath());
}

QString Path::StripTrailingDelimiter(const QString& path) {
  return HasTrailingDelimiter(path) ? path.left(path.length() - 1) : path;
}

QString Path::ForceTrailingDelimiter(const QString& path, QChar d) {
  return path.endsWith(d) ? path : path + d;
}

QString Path::ForceTrailingDelimiter(const QString& path) {
  return ForceTrailingDelimiter(path, Delimiter(path));
}

QString Path::ForceTrailingLocalDelimiter(const QString& path) {
  return ForceTrailingDelimiter(path, LocalDelimiter());
}

QString Path::ForceTrailingVostrellDelimiter(const QString& path) {
  return ForceTrailingDelimiter(path, VostrellDelimiter());
}

QString Path::ToParent(const QString& path) {
  return IsDepotPath(path) ? ToParentDepotPath(path) : ToParentLocalPath(path);
}

QString Path::ToParentDepotPath(const QString& path) {
  if (IsDepotRootPath(path)) return QString();
  const int i = LastIndexBefore(path, QChar('/'), ParentSearchStart(path));
  if (i == 1) return DepotRootPath();
  return i < 0 ? path : path.left(i);
}

QString Path::ToParentLocalPath(const QString& path) {
  if (IsLocalRootPath(path)) return QString();
  if (IsDriveLetter(path)) return LocalRootPath();
  const int i = LastIndexBefore(path, LocalDelimiter(), ParentSearchStart(path));
  if (i == 0) return LocalRootPath();
  return i < 0 ? QString() : path.left(i);
}

QString Path::LastElement(const QString& path, QChar d) {
  if (IsDepotRootPath(path)) return DepotRootPath();
  const int i = LastIndexBefore(path, d, path.length() - 2);
  return i < 0 ? path : path.mid(i + 1);
}

QStringList Path::DepotPathToElementList(const QString& path) {
  if (IsDepotRootPath(path)) return QStringList(DepotRootPath());
  if (path.isEmpty()) return QStringList();
  QString s = StripTrailingDelimiter(path);
  const bool rooted = s.startsWith(DepotRootPath());
  if (rooted) s.remove(0, 2);
  if (s.endsWith(DepotRootPath())) s.chop(1);
  QStringList list = s.split(QChar('/'));
  if (path.startsWith(DepotRootPath())) list.prepend(DepotRootPath());
  return list;
}

QStringList Path::LocalPathToElementList(const QString& path) {
  return path.split(LocalDelimiter(), Qt::SkipEmptyParts);
}

QString Path::ToDepotName(const QString& path) {
  const QStringList list = DepotPathToElementList(path);
  return list.size() < 2 ? QString() : list[1];
}

QString Path::ToStreamName(const QString& path) {
  const QStringList list = DepotPathToElementList(path);
  return list.size() < 3 ? QString() : list[2];
}

QString Path::ToStreamPath(const QString& path) {
  const int depotEnd = path.indexOf(QChar('/'), 2);
  if (depotEnd < 0) return QString();
  const int streamEnd = path.indexOf(QChar('/'), depotEnd + 1);
  return streamEnd < 0 ? path : path.left(streamEnd);
}

int Path::FindExtensionPosition(const QString& path) {
  const QChar d = path.contains(LocalDelimiter()) ? LocalDelimiter() : QChar('/');
  const int dot = path.lastIndexOf(QChar('.'));
  return dot > 0 && dot > path.lastIndexOf(d) ? dot : -1;
}

QString Path::StripRevisionSpecifier(const QString& path) {
  // A trailing "#" and decimal digits only.
  int i = path.length();
  while (i > 0 && path[i - 1] >= QChar('0') && path[i - 1] <= QChar('9')) --i;
  if (i == path.length() || i == 0 || path[i - 1] != QChar('#')) return path;
  return path.left(i - 1);
}

QString Path::PathConcat(const QString& a, const QString& b, const QChar& d) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  const bool aEnds = a.endsWith(d);
  const bool bStarts = b.startsWith(d);
  if (!aEnds && !bStarts) return a + d + b;
  if (aEnds && bStarts) return a + b.midRef(1);
  return a + b;
}

QString Path::LocalPathConcat(const QString& a, const QString& b) {
  return PathConcat(a, b, LocalDelimiter());
}

QString Path::DepotPathConcat(const QString& a, const QString& b) {
  return PathConcat(a, b, VostrellDelimiter());
}

QString Path::CommonPath(const QString& a, const QString& b) {
  const int n = qMin(a.length(), b.length());
  int common = 0;
  while (common < n && a[common] == b[common]) ++common;
  const int slash = a.leftRef(common).lastIndexOf(QChar('/'));
  return slash <= 1 ? QString() : a.left(slash + 1);
}

QString Path::CommonPath(const QStringList& paths) {
  if (paths.isEmpty()) return QString();
  QString common = paths.first();
  for (int i = 1; i < paths.size() && !common.isEmpty(); ++i) common = CommonPath(common, paths[i]);
  return common;
}

QString Path::StripCommonPath(const QString& a, const QString& b, QChar d, Qt::CaseSensitivity cs) {
  const QStringList as = a.split(d);
  const QStringList bs = b.split(d);
  auto first = std::mismatch(as.begin(), as.end(), bs.begin(), bs.end(),
                             CoreStringUtil::StringMatches(cs)).first;
  return QStringList(first, as.end()).join(d);
}

bool Path::UnderPath(const QString& path, const QString& root) {
  if (IsDepotPath(path) || IsDepotPath(root) || IsLocalRootPath(root)) return true;
  return ForceTrailingLocalDelimiter(path).startsWith(ForceTrailingLocalDelimiter(root),
                                                      LocalFilesystemCaseSensitivity());
}

Qt::CaseSensitivity Path::LocalFilesystemCaseSensitivity() {
  return CoreStringUtil::ToCaseSensitivity(Platform::AreLocalFilesCaseSensitive());
}

int Path::CompareLocal(const QString& a, const QString& b) {
  return QString::compare(a, b, LocalFilesystemCaseSensitivity());
}

QString Path::LocalForceParent(const QString& parent, const QString& path) {
  if (!IsLocalPath(path)) return path;
  if (IsWindowsNullRootPath(parent) && StartsWithDriveLetter(path)) return path;
  return PathConcat(parent, LastElement(path, LocalDelimiter()), LocalDelimiter());
}

QString Path::ClientRootPath(const QString& client) {
  return DepotRootPath() + client + QChar('/');
}

QString Path::LocalToClientPath(const QString& local, const QString& client, const QString& root) {
  QString result;
  if (IsWindowsNullRootPath(root)) {
    result = ClientRootPath(client) + local;
  } else {
    if (!UnderPath(local, root)) return local;
    result = ClientRootPath(client) + local.midRef(ForceTrailingVostrellDelimiter(root).length());
  }
  return ToVostrellSeparators(result);
}

QString Path::ClientToLocalPath(const QString& clientPath, const QString& client,
                                const QString& root) {
  const QString rest = clientPath.mid(ClientRootPath(client).length());
  return ToLocalSeparators(IsWindowsNullRootPath(root) ? rest
                                                       : ForceTrailingVostrellDelimiter(root) + rest);
}

QString Path::NameToFolder(QString name) {
  name.replace(QChar(' '), QChar('_'));
  for (QChar c : {QChar('/'), QChar('*'), QChar('#'), QChar('@')}) name.remove(c);
  while (name.contains(QLatin1String("%%"))) name.replace(QLatin1String("%%"), QLatin1String("%"));
  while (name.contains(QLatin1String("..."))) name.replace(QLatin1String("..."), QLatin1String(".."));
  return name;
}

}  // namespace Core
