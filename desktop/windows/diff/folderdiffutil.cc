/*
 * Stateless string helpers that normalise path separators and letter case, and read a stash's
 * charset, tolerating a null stash.
 */
#include "desktop/windows/diff/folderdiffutil.h"

#include "desktop/obj/stash.h"

namespace {
const QChar kBackslash('\\');
const QChar kSlash('/');
}  // namespace

// An empty path comes back as "/", not empty.
QString FolderDiffUtil::ForceTrailingDelimiter(const QString& path) {
  return path.endsWith(kSlash) ? path : path + kSlash;
}

QString FolderDiffUtil::DOSToFDPath(const QString& path) {
  QString p = path;
  return p.replace(kBackslash, kSlash);
}

QString FolderDiffUtil::Charset(const Obj::Stash* stash) {
  return stash ? stash->configuration().charset() : QString();
}

// Lowercases only the first n characters: "C:/Foo" with n = 2 gives "c:/Foo".
QString FolderDiffUtil::MonocaseLeft(const QString& text, int n) {
  if (n < 1) return text;
  if (n >= text.length()) return text.toLower();
  return text.left(n).toLower() + text.mid(n);
}
