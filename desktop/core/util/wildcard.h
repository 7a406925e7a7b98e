// The wildcards of the server's path syntax as the desktop program sees
// them: "*" matches within one path element, "..." across elements, and
// "%%1" to "%%9" are recognised but never matched. All functions are static
// and reentrant.

#ifndef QX_DESKTOP_CORE_UTIL_WILDCARD_H
#define QX_DESKTOP_CORE_UTIL_WILDCARD_H

#include <QString>

namespace Core {

class Wildcard {
 public:
  enum Type { NoWildcard = 0, StarWildcard = 1, RecurseWildcard = 2 };

  static const QString& Star();
  static const QString& Recurse();
  static QString TypeToString(Type type);

  static bool ContainsWildcard(const QString& s);
  static bool HasTrailingWildcard(const QString& s);
  // Removes one trailing "*", "..." or "%%N".
  static QString StripTrailingWildcard(const QString& s);

  // A filter in the desktop-escaped form as a server filter: literal
  // asterisks escaped, leading wildcards dropped.
  static QString ConvertToDepotFilter(const QString& s);

  // Whether name matches pattern from index start on in both (the caller
  // has compared what comes before). "*" never absorbs "/" or "\".
  static bool WildcardMatch(const QString& name, const QString& pattern, int start = 0,
                            Qt::CaseSensitivity cs = Qt::CaseSensitive);

  // An unescaped path against a filter in the server-escaped form; the
  // filter may be quoted and may carry an exclusion "-".
  static bool PathMatch(const QString& path, const QString& filter,
                        Qt::CaseSensitivity cs = Qt::CaseSensitive);
};

}  // namespace Core

#endif
