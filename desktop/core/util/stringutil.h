// Small stateless text functions of the desktop program over Qt strings:
// case flags, trimming, shortening for display, plurals, quotes, colons,
// trailing separators and the three HTML special characters. All static;
// safe from any thread (the entity list is built once, then only read).

#ifndef QX_DESKTOP_CORE_UTIL_STRINGUTIL_H
#define QX_DESKTOP_CORE_UTIL_STRINGUTIL_H

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

class CoreStringUtil {
 public:
  struct HTMLEntity {
    QString character;
    QString entity;
  };

  // Compares two strings with one case sensitivity; for the standard
  // algorithms.
  class StringMatches {
   public:
    explicit StringMatches(Qt::CaseSensitivity cs) : cs(cs) {}
    bool operator()(const QString& a, const QString& b) const {
      return QString::compare(a, b, cs) == 0;
    }

   private:
    Qt::CaseSensitivity cs;
  };

  static Qt::CaseSensitivity ToCaseSensitivity(bool caseSensitive) {
    return caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  }
  static bool IsNonPrinting(QChar c) { return !c.isPrint(); }

  // text without the leading and trailing runs of characters for which
  // pred holds.
  template <typename Pred>
  static QString Trim_if(const QString& text, Pred pred) {
    if (text.isEmpty()) return text;
    int first = 0;
    const int n = text.length();
    while (first < n && pred(text[first])) ++first;
    if (first == n) return QString();
    int last = n - 1;
    while (last > first && pred(text[last])) --last;
    if (first == 0 && last == n - 1) return text;
    return text.mid(first, last - first + 1);
  }
  static QString TrimNonPrinting(const QString& text) { return Trim_if(text, &IsNonPrinting); }

  // The hook through which tool arguments pass; nothing to escape here.
  static QString EscapeWin32Arg(QString arg) { return arg; }

  static bool StringLengthLess(const QString& a, const QString& b) { return a.length() < b.length(); }
  // The first of the longest; null for an empty list.
  static QString Longest(const QStringList& list);

  // Start of an occurrence of needle that ends at, spans or starts at
  // position; -1 when there is none.
  static int TouchingSubstrPos(const QString& text, const QString& needle, int position);

  static QString Dequote(const QString& text);
  static bool EndsWithColon(const QString& text);
  static QString EnsureColon(const QString& text);
  static QString EnquoteIf(const QString& text);
  static QString Join(const QString& separator, const QString& first, const QString& second);
  // singular for a count of 1, else plural; "%n" becomes the count.
  static QString Plural(int count, const QString& singular, const QString& plural);

  // At most maxLength characters, then "...".
  static QString Truncate(const QString& text, int maxLength);
  // Exactly maxLength characters with ".." in the middle (maxLength >= 10).
  static QString Abbreviate(QString text, int maxLength);
  // At most maxLines lines, the middle ones replaced by one "..." line.
  static QString TruncLinesMiddle(const QString& text, int maxLines);
  static QString EnsureTrailingSlash(QString path);

  static HTMLEntity he(const char* character, const char* entity);
  static const QList<HTMLEntity>& HTMLEntityList();
  static QString HTMLEscape(const QString& text);
  static QString HTMLUnescape(const QString& text);
};

#endif
