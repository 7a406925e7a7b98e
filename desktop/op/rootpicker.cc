/*
 * Walks the given root and then the alternatives, and settles on one directory during
 * construction. An existing directory ends the walk at once, while a path that merely could exist
 * is held as a tentative choice that a later existing one replaces. The static tests ask the
 * platform and the file system at run time.
 */
#include "desktop/op/rootpicker.h"

#include <QDir>
#include <QFileInfo>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"

namespace Op {

namespace {

const char kCategory[] = "Op.RootUtil";
DebugLog::Category* const rootLog = DebugLog::GetCategory(kCategory);

void log(int level, const QString& text) {
  if (rootLog->passes(level)) DebugLog::Write(level, kCategory, text);
}

bool onWindows() { return Platform::ID() == Platform::WindowsID; }

// By the rules of the machine the program runs as, not the one it was
// built for: a Windows path is absolute with a drive or a share.
bool isRelative(const QString& path) {
  // On Windows "C:/work" is absolute, but "C:work" has no slash at index 2 and counts as relative.
  if (!onWindows()) return QDir::isRelativePath(path);
  const QString p = Platform::FromNativeSeparators(path);
  if (p.startsWith(QLatin1String("//"))) return false;
  return !(p.length() >= 3 && p.at(0).isLetter() && p.at(1) == QLatin1Char(':') &&
           p.at(2) == QLatin1Char('/'));
}

}  // namespace

RootPicker::RootPicker(const QString& root, const QStringList& altRoots)
    : given(root), alternatives(altRoots) {
  pickRoot();
}

void RootPicker::pickRoot() {
  const QStringList candidates = QStringList(given) + alternatives;
  log(1, QStringLiteral("pickRoot from: \n\t") + candidates.join(QStringLiteral("\n\t")));
  DebugLog::Indent indent;
  // This exit leaves altRoot false and skips the clean-up, so the local root path is kept as it
  // was given.
  if (pickWindowsNullRoot()) return;
  for (const QString& candidate : candidates)
    if (pickRoot(candidate)) break;
  // Compared before the clean-up, which may change the drive letter or drop a separator and would
  // make the given root look like an alternative.
  altRoot = !selected.isEmpty() && selected != given;
  cleanSelectedRoot();
  log(1, QStringLiteral("final selection, cleaned up: ") + selected);
}

bool RootPicker::pickWindowsNullRoot() {
  // With alternatives present, "null" takes the ordinary walk and is skipped there as a relative
  // path.
  if (!onWindows() || !alternatives.isEmpty() || given != QLatin1String("null")) return false;
  log(1, QStringLiteral("windows null root, selecting '\\'"));
  selected = Core::Path::LocalRootPath();
  exists = true;
  return true;
}

bool RootPicker::pickRoot(const QString& candidate) {
  if (onWindows() && candidate.startsWith(QLatin1Char('/'))) {
    log(1, QStringLiteral("skipping '/' on windows"));
    return false;
  }
  if (isRelative(candidate)) {
    log(1, QStringLiteral("skipping '/' relative path"));
    return false;
  }
  if (DirExists(candidate)) {
    selected = candidate;
    exists = true;
    log(1, QStringLiteral("root exists, selected: ") + candidate);
    return true;
  }
  log(1, QStringLiteral("root doesn't exist: ") + candidate);
  // Only the first path that could exist is kept. With "/a" and "/b" missing and "/c" present,
  // "/a" is held, "/b" is passed over and "/c" wins.
  if (tentative) return false;
  if (CouldDirExist(candidate)) {
    selected = candidate;
    tentative = true;
    log(1, QStringLiteral("root doesn't exist but could, tentatively selected: ") + candidate);
  }
  return false;
}

void RootPicker::cleanSelectedRoot() {
  selected = Platform::ConvertDriveLetter(selected);
  const QChar separator = Platform::Separator();
  // The length test keeps a lone separator whole: "/work/" becomes "/work", but "/" stays.
  if (selected.length() > 1 && selected.endsWith(separator)) selected.chop(1);
}

bool RootPicker::DirExists(const QString& path) {
  if (path.isEmpty()) return false;
  return QFileInfo(path).isDir();
}

bool RootPicker::CouldDirExist(const QString& path) {
  // Tested here and not left to log(), so the message is built only when level 2 is on.
  if (rootLog->passes(2)) DebugLog::Write(2, kCategory, QStringLiteral("couldDirExist: ") + path);
  DebugLog::Indent indent;
  if (onWindows()) return IsWindowsNetworkPath(path) || StartsWithWindowsDriveLetter(path);
  if (path.startsWith(QLatin1Char('/'))) {
    log(2, QStringLiteral("not windows, has leading '/', accepted"));
    return true;
  }
  log(2, QStringLiteral("dir could not exist"));
  return false;
}

bool RootPicker::IsWindowsNetworkPath(const QString& path) {
  // The third character must not be a separator: "\\server" passes, a bare "\\" does not.
  if (path.startsWith(QLatin1String("\\\\")) && path.length() > 2 &&
      path.at(2) != Platform::Separator()) {
    log(2, QStringLiteral("network path starting with '\\\\', accepted"));
    return true;
  }
  return false;
}

bool RootPicker::StartsWithWindowsDriveLetter(const QString& path) {
  // Brought to the form of the drive list: "c:\work" becomes "C:/WORK", which starts with "C:/".
  const QString upper = QDir::fromNativeSeparators(path).toUpper();
  for (const QFileInfo& drive : QDir::drives()) {
    log(3, QStringLiteral("checking drive ") + drive.path());
    DebugLog::Indent indent;
    if (!drive.isWritable()) {
      log(3, QStringLiteral("not writable, skipped"));
      continue;
    }
    if (upper.startsWith(drive.path())) {
      log(2, QStringLiteral("path starts with drive ") + drive.path() + QStringLiteral(", accepted"));
      return true;
    }
  }
  return false;
}

}  // namespace Op
