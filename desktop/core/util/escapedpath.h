// One depot or local path in three forms: unescaped (as the user and the
// file system see it), server-escaped ("@", "#", "%", "*" as "%40", "%23",
// "%25", "%2A", so a bare "*" is a wildcard) and desktop-escaped (a literal
// "*" as "**%"). An object holds the form it was given and converts the
// others lazily into mutable caches, so one object is used by one thread at
// a time; copies may go to other threads. The static conversions and tests
// are reentrant.

#ifndef QX_DESKTOP_CORE_UTIL_ESCAPEDPATH_H
#define QX_DESKTOP_CORE_UTIL_ESCAPEDPATH_H

#include <QString>

namespace Core {

class EscapedPath {
 public:
  EscapedPath() = default;

  static EscapedPath FromQXEscaped(const QString& path);
  static EscapedPath FromQXvEscaped(const QString& path);
  static EscapedPath FromUnescaped(const QString& path);

  const QString& qxEscaped() const;
  const QString& unescaped() const;
  const QString& qxvEscaped() const;
  // The server form for a depot path, the unescaped form otherwise.
  const QString& better() const;

  bool isEmpty() const;
  bool isDepot() const;
  // For debugging: the three caches as they stand.
  QString toString() const;
  // Equal when the server forms are.
  bool operator==(const EscapedPath& other) const;
  bool operator!=(const EscapedPath& other) const { return !(*this == other); }

  // Conversions; the server-escape ones end at a U+0000 character.
  static QString UnescapedToQXEscaped(const QString& s);
  static QString QXEscapedToUnescaped(const QString& s);
  static QString UnescapedToQXvEscaped(const QString& s);
  static QString QXvEscapedToUnescaped(const QString& s);
  static QString QXvEscapedToQXEscaped(const QString& s);
  static QString QXEscapedToQXvEscaped(const QString& s);

  // "%" and two hexadecimal digits somewhere.
  static bool ContainsQXEscaped(const QString& s);
  // "#", "*", "@", or a "%" without two hexadecimal digits behind it.
  static bool ContainsUnescaped(const QString& s);
  static bool IsUnescapedDepot(const QString& s);
  // An escape escaped once more, as "%252A".
  static bool IsDoubleQXEscaped(const QString& s);

  // Diagnostics for where a path must have one form: they write a Qt
  // warning with the caller's file and line and never stop the program.
  static void CheckQXEscaped(const QString& path, const char* file, int line);
  static void CheckUnescaped(const QString& path, const char* file, int line);

 private:
  mutable QString qxEsc;
  mutable QString qxvEsc;
  mutable QString unesc;
};

}  // namespace Core

#endif
