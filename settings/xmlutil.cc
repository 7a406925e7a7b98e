/*
 * Writes settings values as DOM elements and reads them back. The createElement overloads build
 * compound values from named child elements, down to plain text, and return an element that the
 * caller still has to insert. Reading runs the other way: readValue finds the child by its tag
 * and, for compound types, passes it to readElement, which reads the parts through readValue
 * again. Both directions share tag names and defaults, so a change on one side needs its
 * counterpart on the other. A missing element travels as a null QDomElement, in which every lookup
 * fails, so the defaults apply.
 */
#include "settings/xmlutil.h"

#include "core/util/stringutil.h"

namespace {

struct WeightWord {
  int weight;
  const char* word;
};

// Used in both directions, so changing a word here makes fonts already stored with the old word
// read as Normal.
const WeightWord kWeights[] = {{QFont::Light, "Light"},
                               {QFont::Normal, "Normal"},
                               {QFont::DemiBold, "DemiBold"},
                               {QFont::Bold, "Bold"},
                               {QFont::Black, "Black"}};

}  // namespace

// Weights between the listed ones, such as QFont::Medium, have no word and give a null string.
QString XMLUtil::fontWeightWord(int weight) {
  for (const WeightWord& w : kWeights)
    if (w.weight == weight) return QString::fromLatin1(w.word);
  return QString();
}

// The comparison is case-sensitive: "Bold" is found, "bold" ends at Normal.
int XMLUtil::fontWeight(const QString& word) {
  // "Normal" is the fall-back anyway.
  for (const WeightWord& w : kWeights)
    if (word == QLatin1String(w.word)) return w.weight;
  return QFont::Normal;
}

// The other overloads end here for their text. An empty value adds no text node, so the element is
// present but has no children.
QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QString& value) {
  QDomElement element = document.createElement(tag);
  if (!value.isEmpty()) element.appendChild(document.createTextNode(value));
  return element;
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, bool value) {
  // The conversion to QString is essential: a bare char pointer converts to bool before it
  // converts to QString, so the call would pick this same overload and never end.
  return createElement(document, tag, QString::fromLatin1(value ? "true" : "false"));
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, int value) {
  return createElement(document, tag, QString::number(value));
}

// The parts go through the int overload, which makes x and y child elements rather than
// attributes.
QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QPoint& value) {
  QDomElement element = document.createElement(tag);
  element.appendChild(createElement(document, QStringLiteral("x"), value.x()));
  element.appendChild(createElement(document, QStringLiteral("y"), value.y()));
  return element;
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QSize& value) {
  QDomElement element = document.createElement(tag);
  element.appendChild(createElement(document, QStringLiteral("width"), value.width()));
  element.appendChild(createElement(document, QStringLiteral("height"), value.height()));
  return element;
}

// Stores the two corners, not the size. QRect counts the last pixel as inside, so a 100 by 50
// rectangle at 10,20 is written with bottomRight 109,69.
QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QRect& value) {
  QDomElement element = document.createElement(tag);
  element.appendChild(createElement(document, QStringLiteral("topLeft"), value.topLeft()));
  element.appendChild(createElement(document, QStringLiteral("bottomRight"), value.bottomRight()));
  return element;
}

// Alpha is not stored; the reader makes every colour opaque.
QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QColor& value) {
  QDomElement element = document.createElement(tag);
  element.appendChild(createElement(document, QStringLiteral("red"), value.red()));
  element.appendChild(createElement(document, QStringLiteral("green"), value.green()));
  element.appendChild(createElement(document, QStringLiteral("blue"), value.blue()));
  return element;
}

// An invalid date has zero for all three parts and reads back as invalid.
QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QDate& value) {
  QDomElement element = document.createElement(tag);
  element.appendChild(createElement(document, QStringLiteral("year"), value.year()));
  element.appendChild(createElement(document, QStringLiteral("month"), value.month()));
  element.appendChild(createElement(document, QStringLiteral("day"), value.day()));
  return element;
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QTime& value) {
  QDomElement element = document.createElement(tag);
  element.appendChild(createElement(document, QStringLiteral("hour"), value.hour()));
  element.appendChild(createElement(document, QStringLiteral("minute"), value.minute()));
  // Seconds and milliseconds are written only when they are not zero, and the reader takes 0 for a
  // missing one. 09:30 exactly needs just hour and minute.
  if (value.second() != 0)
    element.appendChild(createElement(document, QStringLiteral("second"), value.second()));
  if (value.msec() != 0)
    element.appendChild(createElement(document, QStringLiteral("msec"), value.msec()));
  return element;
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QFont& value) {
  QDomElement element = document.createElement(tag);
  element.appendChild(createElement(document, QStringLiteral("family"), value.family()));
  element.appendChild(createElement(document, QStringLiteral("pointSize"), value.pointSize()));
  const QString weight = fontWeightWord(value.weight());
  // A weight without a word is left out, and the font then reads back as Normal.
  if (!weight.isEmpty()) element.appendChild(createElement(document, QStringLiteral("weight"), weight));
  // Oblique counts as italic here, so it comes back as italic.
  element.appendChild(
      createElement(document, QStringLiteral("italic"), value.style() != QFont::StyleNormal));
  return element;
}

// Of the pattern syntax only wildcard or not is kept. Anything other than QRegExp::Wildcard reads
// back as QRegExp::RegExp.
QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QRegExp& value) {
  QDomElement element = document.createElement(tag);
  element.appendChild(createElement(document, QStringLiteral("pattern"), value.pattern()));
  element.appendChild(createElement(document, QStringLiteral("caseSensitive"),
                                    value.caseSensitivity() == Qt::CaseSensitive));
  element.appendChild(
      createElement(document, QStringLiteral("wildcard"), value.patternSyntax() == QRegExp::Wildcard));
  return element;
}

// Writes one child per entry, in order. An empty string still gets its element, so the number of
// entries survives the round trip.
QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag,
                                   const QStringList& value) {
  QDomElement element = document.createElement(tag);
  for (const QString& item : value)
    element.appendChild(createElement(document, QStringLiteral("item"), item));
  return element;
}

// Never returns null, so a caller that passes a null default to the string readValue can tell a
// missing element from one without text.
QString XMLUtil::text(const QDomElement& element) {
  const QString t = element.text();
  return t.isNull() ? QString(QLatin1String("")) : t;
}

// The default covers only a missing element. Text other than exactly "true", such as "1" or
// "TRUE", reads as false.
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, bool& out, bool defaultValue) {
  const QDomElement child = childElementForTagName(parent, tag);
  out = child.isNull() ? defaultValue : child.text() == QLatin1String("true");
}

// Text that is not a decimal number gives 0, not defaultValue, which applies only when the element
// is missing.
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, int& out, int defaultValue) {
  const QDomElement child = childElementForTagName(parent, tag);
  out = child.isNull() ? defaultValue : child.text().toInt(nullptr, 10);
}

void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QString& out,
                        const QString& defaultValue) {
  const QDomElement child = childElementForTagName(parent, tag);
  out = child.isNull() ? defaultValue : text(child);
}

// This and the compound overloads below take no default. When the child is missing, readElement
// still runs on a null element and overwrites out, so a caller cannot preset a fallback in it.
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QPoint& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QSize& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QRect& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QColor& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QDate& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QTime& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QFont& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QRegExp& out) {
  readElement(childElementForTagName(parent, tag), out);
}

void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QStringList& out) {
  // Needed because appendChildTexts only adds. A missing element therefore gives an empty list.
  out.clear();
  appendChildTexts(childElementForTagName(parent, tag), out);
}

void XMLUtil::readElement(const QDomElement& element, QPoint& out) {
  // Left uninitialised on purpose of the readValue contract: it assigns its output on every path,
  // here and in the readers below.
  int x, y;
  readValue(element, QStringLiteral("x"), x, 0);
  readValue(element, QStringLiteral("y"), y, 0);
  out = QPoint(x, y);
}

// A missing element gives 0 by 0, which differs from a default QSize, whose sides are -1.
void XMLUtil::readElement(const QDomElement& element, QSize& out) {
  int width, height;
  readValue(element, QStringLiteral("width"), width, 0);
  readValue(element, QStringLiteral("height"), height, 0);
  out = QSize(width, height);
}

// With both corners missing they are both 0,0, and the result is a 1 by 1 rectangle rather than a
// null one.
void XMLUtil::readElement(const QDomElement& element, QRect& out) {
  QPoint topLeft, bottomRight;
  readValue(element, QStringLiteral("topLeft"), topLeft);
  readValue(element, QStringLiteral("bottomRight"), bottomRight);
  out = QRect(topLeft, bottomRight);
}

void XMLUtil::readElement(const QDomElement& element, QColor& out) {
  int red, green, blue;
  readValue(element, QStringLiteral("red"), red, 0);
  readValue(element, QStringLiteral("green"), green, 0);
  readValue(element, QStringLiteral("blue"), blue, 0);
  out = QColor(red, green, blue, 255);
}

// Missing parts are 0, and as no month or day is 0 the result is then an invalid date.
void XMLUtil::readElement(const QDomElement& element, QDate& out) {
  int year, month, day;
  readValue(element, QStringLiteral("year"), year, 0);
  readValue(element, QStringLiteral("month"), month, 0);
  readValue(element, QStringLiteral("day"), day, 0);
  out = QDate(year, month, day);
}

// Unlike a date, a time with all parts missing is valid: it is midnight.
void XMLUtil::readElement(const QDomElement& element, QTime& out) {
  int hour, minute, second, msec;
  readValue(element, QStringLiteral("hour"), hour, 0);
  readValue(element, QStringLiteral("minute"), minute, 0);
  readValue(element, QStringLiteral("second"), second, 0);
  readValue(element, QStringLiteral("msec"), msec, 0);
  out = QTime(hour, minute, second, msec);
}

void XMLUtil::readElement(const QDomElement& element, QFont& out) {
  QString family, weight;
  int pointSize;
  bool italic;
  readValue(element, QStringLiteral("family"), family, QString());
  readValue(element, QStringLiteral("pointSize"), pointSize, 0);
  readValue(element, QStringLiteral("weight"), weight, QString());
  readValue(element, QStringLiteral("italic"), italic, false);
  // A point size of 0, the value for a missing element, makes QFont choose its default size. An
  // empty weight becomes Normal through fontWeight.
  out = QFont(family, pointSize, fontWeight(weight), italic);
}

// Changes out in place instead of replacing it. Pattern, case and syntax are all set, but other
// options of out, such as minimal matching, stay as they were.
void XMLUtil::readElement(const QDomElement& element, QRegExp& out) {
  QString pattern;
  bool caseSensitive, wildcard;
  readValue(element, QStringLiteral("pattern"), pattern, QString());
  readValue(element, QStringLiteral("caseSensitive"), caseSensitive, false);
  readValue(element, QStringLiteral("wildcard"), wildcard, false);
  out.setPattern(pattern);
  out.setCaseSensitivity(CoreStringUtil::ToCaseSensitivity(caseSensitive));
  out.setPatternSyntax(wildcard ? QRegExp::Wildcard : QRegExp::RegExp);
}

// Takes every child element whatever its tag, so "item" matters only to the writer. Comments and
// bare text between the elements are skipped.
void XMLUtil::appendChildTexts(const QDomElement& element, QStringList& out) {
  for (QDomElement child = element.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement())
    out.append(text(child));
}

// Looks at direct children only and returns the first match, or a null element when there is none
// or the parent is null.
QDomElement XMLUtil::childElementForTagName(const QDomElement& parent, const QString& tag) {
  // Qt takes an empty tag for "any"; no element has an empty tag.
  return tag.isEmpty() ? QDomElement() : parent.firstChildElement(tag);
}

void XMLUtil::findNode(const QDomElement& parent, const QString& tag, QDomElement& out) {
  out = childElementForTagName(parent, tag);
}

// Tests presence only; an element without content counts.
bool XMLUtil::containsProperty(const QDomElement& parent, const QString& tag) {
  return !childElementForTagName(parent, tag).isNull();
}

// Gives the matches in document order. The elements are handles to the document's nodes, so
// changing one changes the document. For an empty tag the loop ends before it starts.
QList<QDomElement> XMLUtil::immediateChildElementsByTagName(const QDomElement& parent,
                                                            const QString& tag) {
  QList<QDomElement> list;
  for (QDomElement child = childElementForTagName(parent, tag); !child.isNull();
       child = child.nextSiblingElement(tag))
    list.append(child);
  return list;
}

// Removes only the first match and does nothing when there is none, so repeated tags need repeated
// calls.
void XMLUtil::removeElement(QDomElement& parent, const QString& tag) {
  const QDomElement child = childElementForTagName(parent, tag);
  if (!child.isNull()) parent.removeChild(child);
}
