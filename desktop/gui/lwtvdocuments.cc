/*
 * Maps line-and-column positions to text for two storage forms. The string document keeps one
 * buffer with a reference per line, so a range becomes one cut from the buffer; the list document
 * joins lines on demand and supplies the breaks. Both setters end by notifying the views, after
 * the new content is in place.
 */
#include "desktop/gui/lwtvdocuments.h"

LWTVStringDocument::LWTVStringDocument(const QString& text) { setText(text); }

void LWTVStringDocument::setText(const QString& text) {
  // The references point into contents, so they go before it is replaced. "a\nb" becomes "a\n" and
  // "b"; "a\n" becomes "a\n" and an empty last line.
  lineRefs.clear();
  contents = text;
  int start = 0;
  for (int k = contents.indexOf(QLatin1Char('\n')); k >= 0; k = contents.indexOf(QLatin1Char('\n'), start)) {
    lineRefs.append(QStringRef(&contents, start, k - start + 1));
    start = k + 1;
  }
  lineRefs.append(QStringRef(&contents, start, contents.length() - start));
  notifyViewsDocumentChanged(TextChanged);
}

CursorPos LWTVStringDocument::lastPosition() const {
  if (lineRefs.isEmpty()) return CursorPos();
  return CursorPos(lineRefs.size() - 1, lineRefs.last().length());
}

QString LWTVStringDocument::text(const CursorPos& from, const CursorPos& to) const {
  const QStringRef& s = lineRefs.at(from.line);
  const QStringRef& e = lineRefs.at(to.line);
  // Columns past the line's end are clamped, so they cannot reach into the next line.
  const int begin = s.position() + qMin(from.column, s.length());
  const int end = e.position() + qMin(to.column, e.length());
  return contents.mid(begin, end - begin);
}

LWTVStringListDocument::LWTVStringListDocument(const QStringList& lines) { setLines(lines); }

void LWTVStringListDocument::setLines(const QStringList& list) {
  lines = list;
  // -1 marks the length as unknown until length() next counts it.
  cachedLength = -1;
  notifyViewsDocumentChanged(TextChanged);
}

int LWTVStringListDocument::length() const {
  if (cachedLength == -1) {
    int n = 0;
    for (const QString& line : lines) n += line.length() + 1;
    cachedLength = n;
  }
  return cachedLength;
}

CursorPos LWTVStringListDocument::lastPosition() const {
  if (lines.isEmpty()) return CursorPos();
  return CursorPos(lines.size(), 0);
}

QString LWTVStringListDocument::text(const CursorPos& from, const CursorPos& to) const {
  const QChar br(QLatin1Char('\n'));
  if (from.line == to.line) {
    if (from.line >= lines.size()) return QString(QLatin1String(""));
    const QString& line = lines.at(from.line);
    QString out = line.mid(from.column, to.column - from.column);
    // A column beyond the line stands for its break: on "ab", columns 0 to 3 give "ab\n".
    if (to.column > line.length()) out += br;
    return out;
  }
  QString out = lines.at(from.line).mid(from.column);
  out += br;
  for (int i = from.line + 1; i < to.line; ++i) {
    out += lines.at(i);
    out += br;
  }
  if (to.line < lines.size()) {
    const QString& last = lines.at(to.line);
    out += last.left(to.column);
    if (to.column > last.length()) out += br;
  }
  return out;
}
