// Small path and character-set helpers of the folder comparison; no state,
// every function takes and returns values.

#ifndef QX_DESKTOP_WINDOWS_DIFF_FOLDERDIFFUTIL_H
#define QX_DESKTOP_WINDOWS_DIFF_FOLDERDIFFUTIL_H

#include <QString>

namespace Obj {
class Stash;
}

class FolderDiffUtil {
 public:
  // The path with one "/" at its end ("" becomes "/").
  static QString ForceTrailingDelimiter(const QString& path);
  static QString DOSToFDPath(const QString& path);
  // The character set of the stash's connection; null for a null stash.
  static QString Charset(const Obj::Stash* stash);
  // The first n characters lower-cased, the rest unchanged.
  static QString MonocaseLeft(const QString& text, int n);
};

#endif
