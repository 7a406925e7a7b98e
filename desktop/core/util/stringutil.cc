/*
 * Shortens, quotes, joins and escapes strings for display and for paths, building results as new
 * strings and leaving the caller's text untouched. Cut text and dropped lines are marked with the
 * same "..." that Core::Wildcard uses for path recursion, while Abbreviate has its own shorter
 * "..".
 */
#include "desktop/core/util/stringutil.h"

#include <algorithm>

#include "desktop/core/util/wildcard.h"

namespace {

const QChar& DoubleQuote() {
  static const QChar quote('"');
  return quote;
}

}  // namespace

QString CoreStringUtil::Longest(const QStringList& list) {
  if (list.isEmpty()) return QString();
  return *std::max_element(list.begin(), list.end(), &StringLengthLess);
}

int CoreStringUtil::TouchingSubstrPos(const QString& text, const QString& needle, int position) {
  // A match touching position starts no earlier than one needle length before it, so the search
  // begins there: in "abcabc" with "abc" and position 5 it begins at 2 and finds 3. The clamp
  // matters because QString::indexOf counts a negative start from the end.
  int from = position - needle.length();
  if (from < 1) from = 0;
  int index = text.indexOf(needle, from);
  return index >= 0 && index <= position ? index : -1;
}

QString CoreStringUtil::Dequote(const QString& text) {
  // The length check keeps a lone quote, which both starts and ends the text, from being taken for
  // a pair.
  if (text.length() >= 2 && text.startsWith(DoubleQuote()) && text.endsWith(DoubleQuote()))
    return text.mid(1, text.length() - 2);
  return text;
}

bool CoreStringUtil::EndsWithColon(const QString& text) {
  // A colon followed only by white space (Unicode spaces count).
  int i = text.length() - 1;
  while (i >= 0 && text[i].isSpace()) --i;
  return i >= 0 && text[i] == QChar(':');
}

QString CoreStringUtil::EnsureColon(const QString& text) {
  return EndsWithColon(text) ? text : text + QChar(':');
}

QString CoreStringUtil::EnquoteIf(const QString& text) {
  if (!text.contains(QChar(' '))) return text;
  return QStringLiteral("\"%1\"").arg(text);
}

QString CoreStringUtil::Join(const QString& separator, const QString& first, const QString& second) {
  // The separator goes in only between two parts that both have text.
  if (first.isEmpty()) return second;
  if (second.isEmpty()) return first;
  return first + separator + second;
}

QString CoreStringUtil::Plural(int count, const QString& singular, const QString& plural) {
  QString s = count == 1 ? singular : plural;
  return s.replace(QLatin1String("%n"), QString::number(count));
}

QString CoreStringUtil::Truncate(const QString& text, int maxLength) {
  if (maxLength < 0) maxLength = 0;
  if (text.length() <= maxLength) return text;
  // Trimming comes after the cut, so the kept piece can be shorter than maxLength; the three dots
  // come on top of the limit.
  return TrimNonPrinting(text.left(maxLength)) + Core::Wildcard::Recurse();
}

QString CoreStringUtil::Abbreviate(QString text, int maxLength) {
  if (maxLength < 10 || text.length() <= maxLength) return text;
  // Two dots and the last four characters take six places, the start gets the rest: with 10,
  // "abcdefghijkl" becomes "abcd..ijkl".
  return text.left(maxLength - 6) + QLatin1String("..") + text.right(4);
}

// A negative limit is read as 0: the first line that is not empty.
QString CoreStringUtil::TruncLinesMiddle(const QString& text, int maxLines) {
  QStringList lines = text.split(QChar('\n'));
  if (lines.size() <= maxLines) return text;
  while (!lines.isEmpty() && lines.first().isEmpty()) lines.removeFirst();
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (lines.size() <= maxLines) return lines.join(QChar('\n'));

  // A limit of 5 over 9 lines gives head 2 and tail 2 around the dots line; 2 gives the first line
  // and the dots; 1 gives the first line alone.
  const int head = maxLines > 2 ? maxLines / 2 : 1;
  QStringList out = lines.mid(0, head);
  if (head < maxLines) {
    const int tail = maxLines - head - 1;
    out << Core::Wildcard::Recurse();
    out << lines.mid(lines.size() - tail);
  }
  return out.join(QChar('\n'));
}

QString CoreStringUtil::EnsureTrailingSlash(QString path) {
  const QChar sep = path.contains(QChar('/')) ? QChar('/') : QChar('\\');
  // A path ending in "..." already reaches across elements, so it gets no separator.
  if (path.endsWith(sep) || path.endsWith(Core::Wildcard::Recurse())) return path;
  return path + sep;
}

CoreStringUtil::HTMLEntity CoreStringUtil::he(const char* character, const char* entity) {
  return HTMLEntity{QString::fromLatin1(character), QString::fromLatin1(entity)};
}

const QList<CoreStringUtil::HTMLEntity>& CoreStringUtil::HTMLEntityList() {
  // "&" first, so the "&" of the other entities is never escaped again.
  static const QList<HTMLEntity> list = {he("&", "&amp;"), he("<", "&lt;"), he(">", "&gt;")};
  return list;
}

QString CoreStringUtil::HTMLEscape(const QString& text) {
  QString s = text;
  for (const HTMLEntity& e : HTMLEntityList()) s.replace(e.character, e.entity);
  return s;
}

QString CoreStringUtil::HTMLUnescape(const QString& text) {
  QString s = text;
  for (const HTMLEntity& e : HTMLEntityList()) s.replace(e.entity, e.character);
  return s;
}
