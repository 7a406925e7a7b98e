/*
 * Builds paths from their escaped forms and splits a trailing revision limit off text before the
 * base is parsed. The plain factories hand their text on whole, while the two that take a limit go
 * through WithLimit(), which parses what is left with the matching plain factory and keeps the
 * limit apart. The list helpers write limits out with each path but do not split them off again
 * when reading.
 */
#include "desktop/op/qxpath.h"

#include <QRegularExpression>

#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"

namespace Op {

QXPath QXPath::FromEscapedPath(const Core::EscapedPath& p) {
  QXPath out;
  out.path = p;
  return out;
}

QXPath QXPath::FromUnescapedPath(const QString& p) {
  return FromEscapedPath(Core::EscapedPath::FromUnescaped(p));
}

QXPath QXPath::FromQXvEscapedPath(const QString& p) {
  return FromEscapedPath(Core::EscapedPath::FromQXvEscaped(p));
}

QXPath QXPath::FromQXEscapedPath(const QString& p) {
  return FromEscapedPath(Core::EscapedPath::FromQXEscaped(p));
}

// The last '#' is tried first, then the last '@'. A marker at index 0 is not split, so the base is
// never empty. "a#3" gives "a" with limit "3"; "a#b" is neither a number nor "head" and falls
// through to the '@' search.
QString QXPath::CheckForRevision(QString text, QString& limit, LimitType* type) {
  *type = NoLimit;
  QString result = text;
  int hash = result.lastIndexOf(QLatin1Char('#'));
  if (hash >= 1) {
    const QString cand = result.mid(hash + 1);
    bool ok = false;
    cand.toInt(&ok, 10);
    if (ok) {
      limit = cand;
      *type = RevisionLimit;
      return result.left(hash);
    }
    if (cand == QLatin1String("head")) {
      *type = HeadLimit;
      return result.left(hash);
    }
  }
  int at = result.lastIndexOf(QLatin1Char('@'));
  if (at >= 1) {
    // Only the digit pattern is tested, with or without a time. A plain number has already been
    // taken as a change, and whatever fits neither becomes a label.
    static const QRegularExpression date(
        QStringLiteral("\\A\\d{4}/\\d{2}/\\d{2}(:\\d{2}:\\d{2}:\\d{2})?\\z"));
    const QString cand = result.mid(at + 1);
    bool ok = false;
    cand.toInt(&ok, 10);
    if (ok)
      *type = ChangeLimit;
    else if (date.match(cand).hasMatch())
      *type = DateLimit;
    else
      *type = LabelLimit;
    limit = cand;
    result = result.left(at);
  }
  return result;
}

QXPath QXPath::WithLimit(const QString& text, QXPath (*make)(const QString&)) {
  if (Core::Path::HasTrailingDelimiter(text)) return make(text);
  QString limitText;
  LimitType type = NoLimit;
  QString base = CheckForRevision(text, limitText, &type);
  FileSpecLimit limit;
  // "#head" leaves limitText null, so a path ending in it alone carries no limit; in a range the
  // null limit is turned back into Head below.
  if (!limitText.isNull()) limit = FileSpecLimit(type, limitText, OperatorNone);
  // A range "path@12,@20" (or "#3,#head"): the text before the comma ends
  // in the range's first revision; without one the comma is part of the name.
  if (type != NoLimit && base.endsWith(QLatin1Char(','))) {
    QString firstText;
    LimitType firstType = NoLimit;
    // For "path@12,@20" the first split left "path@12," and "20"; without the comma this one gives
    // "path" and "12".
    const QString head = CheckForRevision(base.left(base.length() - 1), firstText, &firstType);
    if (!firstText.isNull()) {
      FileSpecLimit range(firstType, firstText, OperatorNone);
      range.addRange(limit.isNull() ? FileSpecLimit::Head : limit, 0);
      limit = range;
      base = head;
    }
  }
  // Only the base reaches the parser, so the limit's own marker is never escaped.
  QXPath out = make(base);
  out.limit = limit;
  return out;
}

QXPath QXPath::FromUnescapedPathWithLimit(const QString& p) { return WithLimit(p, &FromUnescapedPath); }

QXPath QXPath::FromQXEscapedPathWithLimit(const QString& p) { return WithLimit(p, &FromQXEscapedPath); }

QString QXPath::appendLimit(const QString& base) const {
  return limit.isNull() ? base : base + limit.toString();
}

bool QXPath::isEmpty() const {
  return path.unescaped().isEmpty() && path.qxEscaped().isEmpty() && path.qxvEscaped().isEmpty();
}

// The limit text is tested as well, since qxEscapedPath() appends it.
bool QXPath::containsWildcard() const { return Core::Wildcard::ContainsWildcard(qxEscapedPath()); }

bool QXPath::isDepotPath() const { return Core::Path::IsDepotPath(path.qxEscaped()); }

bool QXPath::isDepotRoot() const { return Core::Path::IsDepotRootPath(path.qxEscaped()); }

QStringList QXPathList::unescaped() const {
  QStringList out;
  for (const QXPath& p : *this) out.append(p.unescapedPath());
  return out;
}

QStringList QXPathList::qxEscaped() const {
  QStringList out;
  for (const QXPath& p : *this) out.append(p.qxEscapedPath());
  return out;
}

QXPathList QXPathList::FromUnescaped(const QStringList& paths) {
  QXPathList out;
  for (const QString& s : paths) out.append(QXPath::FromUnescapedPath(s));
  return out;
}

QXPathList QXPathList::FromQXEscaped(const QStringList& paths) {
  QXPathList out;
  for (const QString& s : paths) out.append(QXPath::FromQXEscapedPath(s));
  return out;
}

}  // namespace Op
