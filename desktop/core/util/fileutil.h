// File helpers of the desktop program: line-end tests, cutting a log file
// back to its newest lines, and a path spelled in the letter case the file
// system stores. Static and stateless.

#ifndef QX_DESKTOP_CORE_UTIL_FILEUTIL_H
#define QX_DESKTOP_CORE_UTIL_FILEUTIL_H

#include <QFile>
#include <QString>

class CoreFileUtil {
 public:
  static bool isCRLF(char c) { return c == '\r' || c == '\n'; }
  static bool notCRLF(char c) { return !isCRLF(c); }

  // Keeps at most the last maxSize bytes of file, starting at a line start
  // (the partial first line is always dropped); 0 leaves it alone. The file
  // may be open or closed and is left in the mode it had. Returns
  // QFile::NoError or the error of the step that failed; when a step fails
  // the file keeps its contents (unless the rewrite itself failed midway)
  // and is reopened as it was where possible.
  static int TruncateLog(QFile& file, qint64 maxSize);

  // path with each element spelled as the directory lists it; unchanged
  // when it does not exist.
  static QString CaseCorrectedFilePath(const QString& path);
};

#endif
