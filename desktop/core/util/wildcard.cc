#include "desktop/core/util/wildcard.h"

#include <vector>

#include "desktop/core/util/escapedpath.h"

namespace Core {

namespace {

// "..." stands as this one character in the working pattern of the matcher.
const QChar kRecurseMarker(0x0007);

bool IsSeparator(QChar c) { return c == QChar('/') || c == QChar('\\'); }

bool SameChar(QChar a, QChar b, Qt::CaseSensitivity cs) {
  return a == b || (cs == Qt::CaseInsensitive && a.toCaseFolded() == b.toCaseFolded());
}

}  // namespace

const QString& Wildcard::Star() {
  static const QString star = QStringLiteral("*");
  return star;
}

const QString& Wildcard::Recurse() {
  static const QString recurse = QStringLiteral("...");
  return recurse;
}

QString Wildcard::TypeToString(Type type) {
  switch (type) {
    case StarWildcard: return Star();
    case RecurseWildcard: return Recurse();
    default: return QString();
  }
}

bool Wildcard::ContainsWildcard(const QString& s) {
  if (s.contains(Star()) || s.contains(Recurse())) return true;
  // A positional wildcard: "%%" and a digit 1 to 9.
  for (int i = s.indexOf(QLatin1String("%%")); i >= 0; i = s.indexOf(QLatin1String("%%"), i + 1)) {
    if (i + 2 < s.length() && s[i + 2] >= QChar('1') && s[i + 2] <= QChar('9')) return true;
  }
  return false;
}

bool Wildcard::HasTrailingWildcard(const QString& s) {
  return s.endsWith(Star()) || s.endsWith(Recurse());
}

QString Wildcard::StripTrailingWildcard(const QString& s) {
  if (s.endsWith(Star())) return s.left(s.length() - 1);
  if (s.length() <= 2) return s;
  if (s.endsWith(Recurse())) return s.left(s.length() - 3);
  int n = s.length();
  QChar last = s[n - 1];
  if (last >= QChar('1') && last <= QChar('9') && s[n - 2] == QChar('%') && s[n - 3] == QChar('%'))
    return s.left(n - 3);
  return s;
}

QString Wildcard::ConvertToDepotFilter(const QString& s) {
  QString filter = EscapedPath::QXvEscapedToQXEscaped(s);
  int lead = 0;
  while (lead < filter.length() && filter[lead] == QChar('*')) ++lead;
  return filter.mid(lead);
}

// The set of name positions that the pattern read so far can end at, carried
// through the pattern one character at a time: time O(name x pattern), no
// backtracking, so no pattern can make it slow or hit a limit.
bool Wildcard::WildcardMatch(const QString& name, const QString& pattern, int start,
                             Qt::CaseSensitivity cs) {
  if (start < 0) start = 0;
  if (start > name.length() || start > pattern.length()) return false;
  QString pat = pattern.mid(start);
  pat.replace(Recurse(), QString(kRecurseMarker));
  const QChar* text = name.constData() + start;
  const int n = name.length() - start;

  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  reach[0] = 1;
  for (QChar pc : pat) {
    bool any = false;
    if (pc == QChar('*') || pc == kRecurseMarker) {
      bool open = false;
      for (int t = 0; t <= n; ++t) {
        if (reach[t]) open = true;
        next[t] = open;
        any = any || open;
        if (pc == QChar('*') && t < n && IsSeparator(text[t])) open = false;
      }
    } else {
      next[0] = 0;
      for (int t = 0; t < n; ++t) {
        next[t + 1] = reach[t] && SameChar(text[t], pc, cs);
        any = any || next[t + 1];
      }
    }
    if (!any) return false;
    reach.swap(next);
  }
  return reach[n] != 0;
}

bool Wildcard::PathMatch(const QString& path, const QString& filter, Qt::CaseSensitivity cs) {
  if (path.isEmpty() || filter.isEmpty()) return false;

  QString f = filter;
  if (f.startsWith(QChar('"'))) {
    f.remove(0, 1);
    if (f.endsWith(QChar('"'))) f.chop(1);
  }
  if (f.startsWith(QChar('-'))) f.remove(0, 1);

  // A literal "*" of the path meets the "%2A" of the filter.
  const QString e = EscapedPath::UnescapedToQXEscaped(path);

  int r = f.indexOf(Recurse());
  int s = f.indexOf(Star());
  if (r < 0) r = f.length();
  if (s < 0) s = f.length();
  const int cut = qMin(r, s);
  const QStringRef prefix = f.leftRef(cut);
  const QStringRef rest = f.midRef(cut);

  if (e.length() < prefix.length()) return false;
  if (rest.isEmpty() && e.length() != prefix.length()) return false;
  if (rest == Recurse()) return e.startsWith(prefix, cs);
  if (rest == Star() && (e.endsWith(QChar('/')) || e.endsWith(QChar('\\'))) && e == prefix)
    return true;

  // With no prefix (a filter that starts with a wildcard), leftRef(-1) is
  // the whole text: such a filter matches only a path equal to it.
  const int k = prefix.length() - 1;
  if (f.leftRef(k).compare(e.leftRef(k), cs) != 0) return false;
  return WildcardMatch(e, f, k, cs);
}

}  // namespace Core
